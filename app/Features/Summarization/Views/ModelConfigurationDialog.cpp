/*
 * Builds the form for one model configuration once, then keeps it in step with the state object.
 * User input goes straight to m_state; its changed signal runs refresh(), which reads the state
 * again and sets visibility, texts and status lines from it. The widgets hold no decisions of
 * their own. To keep a refresh from coming back as input, the handlers listen to signals that Qt
 * sends for user actions, and the helpers block signals while they write. makeSheet() joins state,
 * form and sheet, and starts the state last.
 */
#include "Features/Summarization/Views/ModelConfigurationDialog.h"

#include "Views/Components/Sheet.h"
#include "Views/Styles/Symbols.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace Summarization {

namespace {

using State = ModelConfigDialogState;
using Type = State::ConfigurationType;

// These are whole style sheet declarations, passed as they are to setStyleSheet(), not bare colour
// values.
const QString red = QStringLiteral("color: #ff3b30;");
const QString green = QStringLiteral("color: #34c759;");

// Plain text is forced because QLabel otherwise guesses the format, and a name or error message
// containing tags would be rendered as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The colour comes from a palette role, so it follows the theme. The size is relative to the
// label's own font: 10 pt becomes 9 pt.
QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}

// Each row has its own layout, so no grid lines the fields up; the shared fixed width of 100 does.
QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFixedWidth(100);
    return label;
}

// A range from 0 to 0 puts a QProgressBar into its busy mode, which shows activity without a
// percentage.
QProgressBar* spinner(QWidget* parent)
{
    auto* busy = new QProgressBar(parent);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(28, 12);
    return busy;
}

void clearLayout(QLayout* layout)
{
    // takeAt() hands over the item but not the widget inside it, so the two are released
    // separately. Widgets go through deleteLater() and live until control returns to the event
    // loop. For a nested layout the item is the layout itself, so it is emptied first and then
    // freed by the one delete below. Spacers have neither widget nor layout and are just deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// A symbol (or the spinner) beside a status text, in the status's colour.
QWidget* statusLine(const QString& symbol, const QString& text, const QString& colour, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("statusLine"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // An empty symbol means work in progress and selects the spinner.
    if (symbol.isEmpty()) {
        layout->addWidget(spinner(line), 0, Qt::AlignTop);
    } else {
        auto* mark = new QLabel(line);
        mark->setPixmap(Styles::symbolIcon(symbol, line->style()).pixmap(12, 12));
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    QLabel* words = secondary(text, line);
    words->setObjectName(QStringLiteral("statusText"));
    words->setWordWrap(true);
    // With no colour given, the text keeps the muted tone set by secondary().
    if (!colour.isEmpty())
        words->setStyleSheet(colour);
    layout->addWidget(words, 1);
    return line;
}

// The provider travels as an int in the item data. The choice handlers and showProvider() go by
// that data, not by the position or the displayed name.
void fillProviders(QComboBox* box, const QList<Karvex::Provider>& providers)
{
    for (const Karvex::Provider provider : providers)
        box->addItem(Karvex::displayName(provider), int(provider));
}

// Shows `provider`; one the menu does not offer (an on-device configuration
// being edited) is added for as long as it is chosen.
void showProvider(QComboBox* box, const QList<Karvex::Provider>& offered, Karvex::Provider provider)
{
    const QSignalBlocker blocker(box);
    // Entries past the offered ones were added by an earlier call and go first. With three
    // offered, a fourth entry is removed here; if the provider is still not among the three, it is
    // appended again at index 3. This relies on the box having been filled with the same offered
    // list.
    while (box->count() > offered.size())
        box->removeItem(box->count() - 1);
    int index = box->findData(int(provider));
    if (index < 0) {
        box->addItem(Karvex::displayName(provider), int(provider));
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

void showText(QLineEdit* field, const QString& text)
{
    // Writing the same text again would move the cursor to the end. While the user types in the
    // middle of a field, the edit goes to the state and comes back through refresh() unchanged, so
    // the field is left alone.
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

} // namespace

// Takes ownership of the state, which must therefore be allocated with new. An empty opener falls
// back to the desktop's browser. The widgets start as children of the dialog and move into the
// form whose layout receives them, so hiding a form hides its fields too.
ModelConfigurationDialog::ModelConfigurationDialog(ModelConfigDialogState* state, UrlOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_opener(opener ? std::move(opener) : UrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
    , m_typeRow(new QWidget(this))
    , m_types(new QButtonGroup(this))
    , m_cloudForm(new QWidget(this))
    , m_provider(new QComboBox(this))
    , m_key(new QLineEdit(this))
    , m_keyStatus(new QWidget(this))
    , m_localForm(new QWidget(this))
    , m_localProvider(new QComboBox(this))
    , m_url(new QLineEdit(this))
    , m_connectionStatus(new QWidget(this))
    , m_warning(secondary(State::unencryptedText(), this))
    , m_repositoryBox(new QWidget(this))
    , m_repository(new QLineEdit(this))
    , m_loading(spinner(this))
    , m_models(new QComboBox(this))
    , m_noModels(plainLabel(QStringLiteral("No models available"), this))
    , m_test(new QPushButton(QStringLiteral("Test"), this))
    , m_testing(spinner(this))
    , m_done(new QPushButton(QStringLiteral("Done"), this))
    , m_saveError(plainLabel(QString(), this))
{
    m_state->setParent(this);
    setObjectName(QStringLiteral("modelConfigurationDialog"));
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* form = new QVBoxLayout;
    form->setSpacing(16);
    column->addLayout(form);

    // Type, only when editing.
    auto* typeLayout = new QHBoxLayout(m_typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(8);
    typeLayout->addWidget(fieldLabel(QStringLiteral("Type"), m_typeRow));
    for (const Type type : {Type::cloud, Type::local}) {
        auto* radio = new QRadioButton(State::rawValue(type), m_typeRow);
        // The enum value doubles as the button id, so idClicked gives the type back and refresh()
        // can look the button up by it.
        m_types->addButton(radio, int(type));
        typeLayout->addWidget(radio);
    }
    typeLayout->addStretch();
    m_typeRow->setAccessibleName(QStringLiteral("Configuration Type"));
    form->addWidget(m_typeRow);

    // Cloud form.
    auto* cloud = new QVBoxLayout(m_cloudForm);
    cloud->setContentsMargins(0, 0, 0, 0);
    cloud->setSpacing(16);
    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(fieldLabel(QStringLiteral("Provider"), m_cloudForm));
    fillProviders(m_provider, State::cloudProviders());
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    m_provider->setMinimumWidth(250);
    providerRow->addWidget(m_provider, 1);
    cloud->addLayout(providerRow);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(fieldLabel(QStringLiteral("API key"), m_cloudForm), 0, Qt::AlignTop);
    auto* keyColumn = new QVBoxLayout;
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QStringLiteral("API key"));
    m_key->setAccessibleName(QStringLiteral("API key"));
    m_key->setMinimumWidth(200);
    keyColumn->addWidget(m_key);
    m_keyStatus->setObjectName(QStringLiteral("keyStatus"));
    // Keeps room for the status, so a short one-line result does not shrink the area below 40
    // pixels.
    m_keyStatus->setMinimumHeight(40);
    auto* keyStatusLayout = new QVBoxLayout(m_keyStatus);
    keyStatusLayout->setContentsMargins(4, 4, 4, 4);
    keyColumn->addWidget(m_keyStatus);
    keyRow->addLayout(keyColumn, 1);
    cloud->addLayout(keyRow);
    form->addWidget(m_cloudForm);

    // Local form.
    auto* local = new QVBoxLayout(m_localForm);
    local->setContentsMargins(0, 0, 0, 0);
    local->setSpacing(16);
    auto* localProviderRow = new QHBoxLayout;
    localProviderRow->addWidget(fieldLabel(QStringLiteral("Provider"), m_localForm));
    fillProviders(m_localProvider, State::localProviders());
    m_localProvider->setAccessibleName(QStringLiteral("Provider"));
    m_localProvider->setMinimumWidth(250);
    localProviderRow->addWidget(m_localProvider, 1);
    local->addLayout(localProviderRow);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(fieldLabel(QStringLiteral("URL"), m_localForm), 0, Qt::AlignTop);
    auto* urlColumn = new QVBoxLayout;
    urlColumn->setSpacing(4);
    m_url->setPlaceholderText(QStringLiteral("http://localhost:1234"));
    m_url->setAccessibleName(QStringLiteral("URL"));
    m_url->setMinimumWidth(180);
    urlColumn->addWidget(m_url);
    m_connectionStatus->setObjectName(QStringLiteral("connectionStatus"));
    auto* connectionLayout = new QVBoxLayout(m_connectionStatus);
    connectionLayout->setContentsMargins(0, 0, 0, 0);
    urlColumn->addWidget(m_connectionStatus);
    m_warning->setObjectName(QStringLiteral("addressWarning"));
    m_warning->setWordWrap(true);
    urlColumn->addWidget(m_warning);
    urlRow->addLayout(urlColumn, 1);
    local->addLayout(urlRow);
    form->addWidget(m_localForm);

    // Model row.
    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(fieldLabel(QStringLiteral("Model"), this));
    auto* repositoryColumn = new QVBoxLayout(m_repositoryBox);
    repositoryColumn->setContentsMargins(0, 0, 0, 0);
    repositoryColumn->setSpacing(4);
    m_repository->setPlaceholderText(QStringLiteral("Repository name"));
    m_repository->setAccessibleName(QStringLiteral("Repository name"));
    m_repository->setMinimumWidth(250);
    repositoryColumn->addWidget(m_repository);
    auto* caption = new QToolButton(m_repositoryBox);
    caption->setObjectName(QStringLiteral("exampleRepository"));
    caption->setAutoRaise(true);
    caption->setText(QStringLiteral("e.g. ") + State::exampleRepository());
    caption->setToolTip(QStringLiteral("Click to use this model"));
    caption->setCursor(Qt::PointingHandCursor);
    repositoryColumn->addWidget(caption, 0, Qt::AlignLeft);
    modelRow->addWidget(m_repositoryBox, 1);
    modelRow->addWidget(m_loading);
    m_models->setAccessibleName(QStringLiteral("Model"));
    m_models->setMinimumWidth(250);
    modelRow->addWidget(m_models, 1);
    m_noModels->setForegroundRole(QPalette::PlaceholderText);
    m_noModels->setMinimumWidth(250);
    modelRow->addWidget(m_noModels, 1);
    modelRow->addStretch();
    form->addLayout(modelRow);

    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setStyleSheet(red);
    column->addWidget(m_saveError);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    m_testing->setAccessibleName(QStringLiteral("Testing"));
    buttons->addWidget(m_testing);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(cancel);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    buttons->addWidget(m_done);
    column->addSpacing(8);
    column->addLayout(buttons);
    // Clicks the button instead of calling the state, so the key takes the same path as the mouse.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), cancel, [cancel] { cancel->click(); });
    // Return presses Done wherever the focus is, but only while it is enabled.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main Return key and the keypad's Enter as different keys, so each gets
        // its own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The default context would also fire while the focus is outside this widget but in the
        // same window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_done->isEnabled())
                m_done->click();
        });
    }

    connect(m_types, &QButtonGroup::idClicked, this, [this](int id) { m_state->chooseType(Type(id)); });
    // activated is sent when the user picks an entry, not when code calls setCurrentIndex(), so
    // the selection made by refresh() does not return as a choice. The other combo boxes use it
    // for the same reason.
    connect(m_provider, &QComboBox::activated, this,
        [this](int index) { m_state->chooseProvider(Karvex::Provider(m_provider->itemData(index).toInt())); });
    connect(m_localProvider, &QComboBox::activated, this, [this](int index) {
        m_state->chooseLocalProvider(Karvex::Provider(m_localProvider->itemData(index).toInt()));
    });
    // textEdited, unlike textChanged, stays silent on setText(), so text written by refresh() is
    // not sent back to the state.
    connect(m_key, &QLineEdit::textEdited, m_state, &State::setApiKey);
    connect(m_url, &QLineEdit::textEdited, m_state, &State::setBaseURLString);
    connect(m_repository, &QLineEdit::textEdited, m_state, &State::chooseModel);
    connect(caption, &QToolButton::clicked, m_state, &State::useExampleRepository);
    connect(m_models, &QComboBox::activated, this,
        [this](int index) { m_state->chooseModel(m_models->itemData(index).toString()); });
    connect(m_test, &QPushButton::clicked, m_state, &State::test);
    // Cancel and Done only call the state. Closing is left to its dismissed signal, which
    // makeSheet() connects to the sheet.
    connect(cancel, &QPushButton::clicked, m_state, &State::cancel);
    connect(m_done, &QPushButton::clicked, m_state, &State::save);
    connect(m_state, &State::changed, this, &ModelConfigurationDialog::refresh);
    // Fills the widgets before the first change arrives. Nobody can be connected to titleChanged
    // yet, which is why makeSheet() sets the first title itself.
    refresh();
}

// Runs once from the constructor and then on each change of the state. It sets everything again
// without working out what changed, so it has to stay free of calls that alter the state.
void ModelConfigurationDialog::refresh()
{
    const bool cloud = m_state->configurationType() == Type::cloud;
    m_typeRow->setVisible(m_state->hasTypeChoice());
    // button() returns null for an id without a radio button. setChecked() does not send
    // idClicked, so this does not choose the type again.
    if (QAbstractButton* chosen = m_types->button(int(m_state->configurationType())))
        chosen->setChecked(true);
    m_cloudForm->setVisible(cloud);
    m_localForm->setVisible(!cloud);
    // Both forms are brought up to date, the hidden one included, so switching the type shows
    // current values.
    showProvider(m_provider, State::cloudProviders(), m_state->selectedProvider());
    showProvider(m_localProvider, State::localProviders(), m_state->selectedLocalProvider());
    showText(m_key, m_state->apiKey());
    showText(m_url, m_state->baseURLString());
    // The label's text was fixed at construction; addressWarning() decides here only whether it
    // shows, and only for the local form.
    m_warning->setVisible(!cloud && !m_state->addressWarning().isEmpty());
    refreshKeyStatus();
    refreshConnectionStatus();
    refreshModelRow();

    // Each type has its own test status, so a cloud test still running does not hide the Test
    // button of the local form.
    const bool testing = cloud ? m_state->cloudTestStatus() == State::TestStatus::testing
                               : m_state->connectionStatus() == State::ConnectionStatus::testing;
    m_test->setVisible(!testing);
    m_testing->setVisible(testing);
    m_test->setEnabled(m_state->canTest());
    m_done->setEnabled(m_state->canSave());
    m_saveError->setText(m_state->saveError());
    m_saveError->setVisible(!m_state->saveError().isEmpty());
    // Sent on every refresh, even if the title is the same, so receivers must accept repeats.
    Q_EMIT titleChanged(m_state->title());
}

// Throws away the old status widgets and builds those for the current status. Nothing may keep a
// pointer to a widget in this area beyond the next refresh.
void ModelConfigurationDialog::refreshKeyStatus()
{
    QLayout* layout = m_keyStatus->layout();
    clearLayout(layout);
    switch (m_state->cloudTestStatus()) {
    case State::TestStatus::idle: {
        auto* link = new QToolButton(m_keyStatus);
        link->setObjectName(QStringLiteral("createKey"));
        link->setAutoRaise(true);
        link->setText(m_state->createKeyText());
        link->setCursor(Qt::PointingHandCursor);
        // The link keeps its own copy of the page as it was when built; a later refresh replaces
        // link and page together. Without a page a click does nothing.
        const std::optional<QUrl> page = m_state->keyPage();
        connect(link, &QToolButton::clicked, this, [this, page] {
            if (page)
                m_opener(*page);
        });
        layout->addWidget(link);
        layout->setAlignment(link, Qt::AlignLeft);
        QLabel* footnote = secondary(QStringLiteral("Keys are reused for summarization and dictation"), m_keyStatus);
        footnote->setWordWrap(true);
        layout->addWidget(footnote);
        break;
    }
    case State::TestStatus::testing:
        layout->addWidget(statusLine({}, QStringLiteral("Testing credentials\u2026"), {}, m_keyStatus));
        break;
    case State::TestStatus::success:
        layout->addWidget(statusLine(
            QStringLiteral("checkmark.circle.fill"), QStringLiteral("Credentials are valid"), green, m_keyStatus));
        break;
    case State::TestStatus::failed:
        layout->addWidget(
            statusLine(QStringLiteral("xmark.circle.fill"), m_state->testMessage(), red, m_keyStatus));
        break;
    }
    // The cast holds because the constructor gave this widget a QVBoxLayout. The stretch pushes
    // the status to the top, and clearLayout() removes it on the next pass, so stretches do not
    // pile up.
    static_cast<QVBoxLayout*>(layout)->addStretch();
}

void ModelConfigurationDialog::refreshConnectionStatus()
{
    QLayout* layout = m_connectionStatus->layout();
    clearLayout(layout);
    switch (m_state->connectionStatus()) {
    case State::ConnectionStatus::unknown:
        break;
    case State::ConnectionStatus::testing:
        layout->addWidget(statusLine({}, QStringLiteral("Testing connection\u2026"), {}, m_connectionStatus));
        break;
    case State::ConnectionStatus::connected:
        layout->addWidget(
            statusLine(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Connected"), green, m_connectionStatus));
        break;
    case State::ConnectionStatus::failed:
        layout->addWidget(
            statusLine(QStringLiteral("xmark.circle.fill"), m_state->connectionMessage(), red, m_connectionStatus));
        break;
    }
    // An unknown status leaves the layout empty, so the area is hidden and takes no space under
    // the address.
    m_connectionStatus->setVisible(m_state->connectionStatus() != State::ConnectionStatus::unknown);
}

void ModelConfigurationDialog::refreshModelRow()
{
    // Exactly one of the four widgets in the row is shown. A typed repository wins over loading,
    // loading over the list, and the "No models available" text appears when the list is empty.
    const bool repository = m_state->typesRepository();
    const bool loading = !repository && m_state->isLoadingModels();
    const QList<Karvex::Model>& models = m_state->availableModels();
    m_repositoryBox->setVisible(repository);
    m_loading->setVisible(loading);
    m_models->setVisible(!repository && !loading && !models.isEmpty());
    m_noModels->setVisible(!repository && !loading && models.isEmpty());
    showText(m_repository, m_state->selectedModelId());

    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from being announced.
    const QSignalBlocker blocker(m_models);
    m_models->clear();
    // A missing or empty display name falls back to the id. The id is also stored as data, and
    // that is what the choice handler passes on, not the visible name.
    for (const Karvex::Model& model : models)
        m_models->addItem(model.displayName && !model.displayName->isEmpty() ? *model.displayName : model.id, model.id);
    // Adding to an empty box selects its first entry. If the chosen id is not in the list,
    // findData() gives -1 and the box shows no selection instead of a model nobody picked.
    m_models->setCurrentIndex(m_models->findData(m_state->selectedModelId()));
}

Sheet* ModelConfigurationDialog::makeSheet(std::optional<ModelConfigDialogState::ConfigurationType> initialType,
    std::optional<ModelConfiguration> existing, ModelConfigDialogState::OnSave onSave, QWidget* parent,
    ModelConfigDialogState::Services services, UrlOpener opener)
{
    auto* state = new ModelConfigDialogState(initialType, std::move(existing), std::move(onSave), std::move(services));
    auto* content = new ModelConfigurationDialog(state, std::move(opener));
    auto* sheet = new Sheet(content, nullptr, true, state->title(), parent);
    sheet->setObjectName(QStringLiteral("modelConfigurationSheet"));
    sheet->setWindowTitle(state->title());
    // The returned pointer is valid only until the sheet closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissal closes the sheet through reject(), so a caller should not wait for accepted() to
    // learn of a save by this path.
    QObject::connect(state, &ModelConfigDialogState::dismissed, sheet, &QDialog::reject);
    QObject::connect(content, &ModelConfigurationDialog::titleChanged, sheet, [sheet](const QString& title) {
        // The toolbar may have no title label; the window title is set either way.
        if (QLabel* label = sheet->toolbar()->titleLabel())
            label->setText(title);
        sheet->setWindowTitle(title);
    });
    // Comes after the connections, so that signals sent while starting reach both the form and the
    // sheet.
    state->start();
    return sheet;
}

} // namespace Summarization
