#include "Features/VoiceConfig/Views/Sheets.h"

#include "Features/VoiceConfig/Models/CloudModelSheetModel.h"
#include "Features/VoiceConfig/Models/CustomModelSheetModel.h"
#include "Models/VoiceConfig/Settings.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/Symbols.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace VoiceConfig {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFixedWidth(100);
    return label;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

} // namespace

CloudModelSheetContent::CloudModelSheetContent(Settings& settings, ModelSettingsPtr existingModel, QWidget* parent)
    : QWidget(parent)
    , m_model(new CloudModelSheetModel(settings, std::move(existingModel), this))
    , m_provider(new QComboBox(this))
    , m_key(new QLineEdit(this))
    , m_status(new QWidget(this))
    , m_models(new QComboBox(this))
    , m_noModels(plainLabel(QStringLiteral("No models available"), this))
    , m_test(new QPushButton(QStringLiteral("Test"), this))
    , m_done(new QPushButton(QStringLiteral("Done"), this))
{
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(fieldLabel(QStringLiteral("Provider"), this));
    for (const Sonari::VoiceProvider provider : CloudModelSheetModel::providers())
        m_provider->addItem(CloudModelSheetModel::providerName(provider), int(provider.value()));
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    m_provider->setMinimumWidth(250);
    providerRow->addWidget(m_provider, 1);
    column->addLayout(providerRow);

    auto* keyRow = new QHBoxLayout;
    keyRow->setAlignment(Qt::AlignTop);
    keyRow->addWidget(fieldLabel(QStringLiteral("API Key"), this), 0, Qt::AlignTop);
    auto* keyColumn = new QVBoxLayout;
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QStringLiteral("API Key"));
    m_key->setAccessibleName(QStringLiteral("API Key"));
    m_key->setMinimumWidth(250);
    keyColumn->addWidget(m_key);
    m_status->setMinimumHeight(40);
    new QVBoxLayout(m_status);
    m_status->layout()->setContentsMargins(4, 4, 4, 4);
    keyColumn->addWidget(m_status);
    keyRow->addLayout(keyColumn, 1);
    column->addLayout(keyRow);

    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(fieldLabel(QStringLiteral("Model"), this));
    m_models->setAccessibleName(QStringLiteral("Model"));
    m_models->setMinimumWidth(250);
    modelRow->addWidget(m_models, 1);
    m_noModels->setForegroundRole(QPalette::PlaceholderText);
    modelRow->addWidget(m_noModels, 1);
    column->addLayout(modelRow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(m_done);
    column->addSpacing(8);
    column->addLayout(buttons);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_done, [this] { m_done->click(); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), cancel, [cancel] { cancel->click(); });

    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        m_model->setSelectedProvider(CloudModelSheetModel::providers().at(index));
        m_key->setText(m_model->currentAPIKey());
        refreshModels();
    });
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setCurrentAPIKey(text); });
    connect(m_models, &QComboBox::activated, this,
        [this](int index) { m_model->setSelectedModelID(m_models->itemData(index).toString()); });
    connect(m_test, &QPushButton::clicked, m_model, &CloudModelSheetModel::testAPIKey);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_model->settings().flushKeys();
        Q_EMIT cancelled();
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_model->save())
            Q_EMIT done();
    });
    connect(m_model, &CloudModelSheetModel::changed, this, &CloudModelSheetContent::refresh);
    // Queued: reading a key during a refresh may itself report the problem.
    connect(&m_model->settings(), &Settings::keyStoreProblemChanged, this, &CloudModelSheetContent::refresh,
        Qt::QueuedConnection);

    const qsizetype providerIndex = CloudModelSheetModel::providers().indexOf(m_model->selectedProvider());
    m_provider->setCurrentIndex(int(std::max<qsizetype>(providerIndex, 0)));
    m_key->setText(m_model->currentAPIKey());
    refreshModels();
    refresh();
}

void CloudModelSheetContent::refreshModels()
{
    const QList<ModelSettingsPtr> offered = m_model->modelsForProvider(m_model->selectedProvider());
    m_models->clear();
    m_models->addItem(QStringLiteral("Select a model..."), QString());
    for (const ModelSettingsPtr& entry : offered)
        m_models->addItem(entry->model().name(), entry->id());
    m_models->setVisible(!offered.isEmpty());
    m_noModels->setVisible(offered.isEmpty());
    m_models->setCurrentIndex(std::max(0, m_models->findData(m_model->selectedModelID())));
}

void CloudModelSheetContent::refresh()
{
    m_test->setEnabled(m_model->canTest());
    m_done->setEnabled(m_model->canSave());
    clearLayout(m_status->layout());
    auto* layout = static_cast<QVBoxLayout*>(m_status->layout());
    if (const std::optional<QString> problem = m_model->settings().keyStoreProblem()) {
        // The keyring's own words, as plain text.
        QLabel* warning = plainLabel(*problem, m_status);
        warning->setObjectName(QStringLiteral("keyStoreProblem"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color: #ff3b30;"));
        layout->addWidget(warning);
    }
    switch (m_model->testStatus()) {
    case CloudModelSheetModel::TestStatus::idle: {
        auto* link = new QToolButton(m_status);
        link->setAutoRaise(true);
        link->setText(m_model->createKeyText());
        link->setCursor(Qt::PointingHandCursor);
        const QUrl page = CloudModelSheetModel::providerKeyURL(m_model->selectedProvider());
        connect(link, &QToolButton::clicked, link, [page] { QDesktopServices::openUrl(page); });
        layout->addWidget(link);
        QLabel* hint = plainLabel(QStringLiteral("Keys are reused for transcription and dictation"), m_status);
        hint->setForegroundRole(QPalette::PlaceholderText);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        break;
    }
    case CloudModelSheetModel::TestStatus::testing:
        layout->addWidget(plainLabel(QStringLiteral("Testing credentials\u2026"), m_status));
        break;
    case CloudModelSheetModel::TestStatus::success: {
        QLabel* ok = plainLabel(QStringLiteral("\u2713 Credentials are valid"), m_status);
        ok->setStyleSheet(QStringLiteral("color: #34c759;"));
        layout->addWidget(ok);
        break;
    }
    case CloudModelSheetModel::TestStatus::failed: {
        // Server and error texts stay plain text.
        QLabel* failed = plainLabel(QStringLiteral("\u2717 ") + m_model->testMessage(), m_status);
        failed->setObjectName(QStringLiteral("testFailure"));
        failed->setWordWrap(true);
        failed->setStyleSheet(QStringLiteral("color: #ff3b30;"));
        layout->addWidget(failed);
        break;
    }
    }
    layout->addStretch();
}

Sheet* makeCloudModelSheet(Settings& settings, ModelSettingsPtr existingModel, QWidget* parent)
{
    auto* content = new CloudModelSheetContent(settings, std::move(existingModel));
    auto* sheet = new Sheet(content, nullptr, true, QStringLiteral("Cloud Voice Model"), parent);
    sheet->setObjectName(QStringLiteral("cloudModelSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(content, &CloudModelSheetContent::done, sheet, &QDialog::accept);
    QObject::connect(content, &CloudModelSheetContent::cancelled, sheet, &QDialog::reject);
    QObject::connect(sheet, &QDialog::finished, &settings, [&settings] { settings.flushKeys(); });
    return sheet;
}

CustomModelSheetContent::CustomModelSheetContent(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_model(new CustomModelSheetModel(settings, this))
    , m_fileBox(new QStackedWidget(this))
    , m_fileName(plainLabel(QString(), this))
    , m_details(new QWidget(this))
    , m_name(new QLineEdit(this))
    , m_language(new QComboBox(this))
    , m_error(plainLabel(QString(), this))
    , m_import(new QPushButton(QStringLiteral("Import"), this))
{
    setFixedWidth(460);
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* box = new QGroupBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    auto* empty = new QWidget(m_fileBox);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    QLabel* prompt = plainLabel(QStringLiteral("Add Whisper model file in GGML format (.bin)"), empty);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(prompt);
    auto* add = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), QStringLiteral("Add model"), empty);
    add->setToolTip(QStringLiteral("Add model"));
    emptyLayout->addWidget(add, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    empty->setMinimumHeight(80);
    m_fileBox->addWidget(empty);
    auto* chosen = new QWidget(m_fileBox);
    auto* chosenLayout = new QHBoxLayout(chosen);
    auto* document = new QLabel(chosen);
    document->setPixmap(Styles::symbolIcon(QStringLiteral("document"), style()).pixmap(14, 14));
    chosenLayout->addWidget(document);
    m_fileName->setTextInteractionFlags(Qt::NoTextInteraction);
    chosenLayout->addWidget(m_fileName, 1);
    auto* remove = new QToolButton(chosen);
    remove->setAutoRaise(true);
    remove->setIcon(Styles::symbolIcon(QStringLiteral("trash.fill"), style()));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAccessibleName(QStringLiteral("Remove"));
    chosenLayout->addWidget(remove);
    m_fileBox->addWidget(chosen);
    boxLayout->addWidget(m_fileBox);
    column->addWidget(box);

    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    details->addWidget(plainLabel(QStringLiteral("Model Name"), m_details));
    m_name->setPlaceholderText(QStringLiteral("e.g. Whisper Large v3 Turbo Fine-tuned"));
    m_name->setAccessibleName(QStringLiteral("Model Name"));
    details->addWidget(m_name);
    details->addWidget(plainLabel(QStringLiteral("Language"), m_details));
    m_language->addItem(QStringLiteral("Multi-language"), int(Sonari::VoiceLanguage::various));
    m_language->insertSeparator(1);
    for (const Sonari::VoiceLanguage language : CustomModelSheetModel::languages())
        m_language->addItem(language.rawValue(), int(language.value()));
    m_language->setAccessibleName(QStringLiteral("Language"));
    details->addWidget(m_language);
    column->addWidget(m_details);

    m_error->setObjectName(QStringLiteral("importError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(cancel);
    m_import->setDefault(true);
    buttons->addWidget(m_import);
    column->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &CustomModelSheetContent::choose);
    connect(remove, &QToolButton::clicked, m_model, &CustomModelSheetModel::clearFile);
    connect(m_name, &QLineEdit::textEdited, m_model, &CustomModelSheetModel::setModelName);
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        m_model->setSelectedLanguage(
            Sonari::VoiceLanguage(static_cast<Sonari::VoiceLanguage::Case>(m_language->itemData(index).toInt())));
    });
    connect(cancel, &QPushButton::clicked, this, &CustomModelSheetContent::cancelled);
    connect(m_import, &QPushButton::clicked, m_model, &CustomModelSheetModel::importModel);
    connect(m_model, &CustomModelSheetModel::changed, this, &CustomModelSheetContent::refresh);
    connect(m_model, &CustomModelSheetModel::imported, this, &CustomModelSheetContent::done);
    refresh();
}

void CustomModelSheetContent::choose()
{
    FilePanels::OpenOptions options;
    if (const std::optional<UTType> bin = UTType::fromFilenameExtension(QStringLiteral("bin"), UTType::data()))
        options.allowedTypes = {*bin};
    else
        options.allowedTypes = {UTType::data()};
    if (const std::optional<QUrl> url = FilePanels::shared()->runOpenPanel(options))
        m_model->handleFileSelection({url->toLocalFile()});
}

void CustomModelSheetContent::refresh()
{
    const bool hasFile = m_model->selectedFile().has_value();
    m_fileBox->setCurrentIndex(hasFile ? 1 : 0);
    if (hasFile)
        m_fileName->setText(QFileInfo(*m_model->selectedFile()).fileName());
    m_details->setVisible(hasFile);
    if (m_name->text() != m_model->modelName())
        m_name->setText(m_model->modelName());
    m_language->setCurrentIndex(std::max(0, m_language->findData(int(m_model->selectedLanguage().value()))));
    m_error->setVisible(m_model->errorMessage().has_value());
    m_error->setText(m_model->errorMessage().value_or(QString()));
    m_import->setEnabled(m_model->canImport() && !m_model->isImporting());
}

void CustomModelSheetContent::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CustomModelSheetContent::dropEvent(QDropEvent* event)
{
    if (m_model->handleDrop(*event->mimeData()))
        event->acceptProposedAction();
}

Sheet* makeCustomModelSheet(Settings& settings, QWidget* parent)
{
    auto* content = new CustomModelSheetContent(settings);
    auto* sheet = new Sheet(content, nullptr, true, QStringLiteral("Import Whisper Model"), parent);
    sheet->setObjectName(QStringLiteral("customModelSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(content, &CustomModelSheetContent::done, sheet, &QDialog::accept);
    QObject::connect(content, &CustomModelSheetContent::cancelled, sheet, &QDialog::reject);
    return sheet;
}

} // namespace VoiceConfig
