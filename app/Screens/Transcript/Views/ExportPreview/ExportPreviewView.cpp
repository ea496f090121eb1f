#include "Screens/Transcript/Views/ExportPreview/ExportPreviewView.h"

#include "Processing/Export/Export.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/HTMLPreview.h"
#include "Views/Components/PDFPreview.h"
#include "Views/Styles/StyledButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sheetWidth = 1000;
constexpr int sheetHeight = 600;
// The options beside the preview keep their width; the preview gives way.
constexpr int optionsWidth = 400;
constexpr int smallestPreviewWidth = 360;
constexpr int smallestHeight = 420;
// Over its window the sheet leaves the window's own header uncovered (the
// job's title, the Transcript | Summary switch under it and the screen's
// tools) and a margin at the sides, so that it never looks like a part of the
// window cut in half. A host that does not say how tall its header is gets
// the band of the title and the switch, above and below the sheet alike.
constexpr int headerBand = 110;
constexpr int sideMargin = 40;
constexpr int bottomMargin = 40;

// The sheet's size over a window of `host` size whose header is `header`
// high, if known.
QSize fittingSize(const QSize& host, std::optional<int> header)
{
    const int below = header ? bottomMargin : headerBand;
    return {std::clamp(host.width() - 2 * sideMargin, optionsWidth + smallestPreviewWidth, sheetWidth),
        std::clamp(host.height() - header.value_or(headerBand) - below, smallestHeight, sheetHeight)};
}

QWidget* namedContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ExportPreviewContent"));
    return content;
}
// The slider works in tenths, so a stored limit keeps its fraction.
constexpr int sliderScale = 10;

using ExportSettings = SettingsSections::Export;

struct SwitchBinding {
    const char* name;
    bool (ExportSettings::*get)() const;
    void (ExportSettings::*set)(bool);
};

const SwitchBinding kSwitches[] = {
    {"Show project name", &ExportSettings::showProjectName, &ExportSettings::setShowProjectName},
    {"Show speakers", &ExportSettings::showSpeakerNames, &ExportSettings::setShowSpeakerNames},
    {"Show timestamps", &ExportSettings::showTimestamps, &ExportSettings::setShowTimestamps},
    {"Full timestamp", &ExportSettings::showFullTimestamps, &ExportSettings::setShowFullTimestamps},
    {"Add milliseconds", &ExportSettings::showMilliseconds, &ExportSettings::setShowMilliseconds},
    {"Text wrap", &ExportSettings::lineWrap, &ExportSettings::setLineWrap},
};

QColor blue(double opacity)
{
    return Styles::paint(Styles::PlatformColor::systemBlue, opacity)
        .resolve(Styles::Appearance::light, QApplication::palette());
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString formatChipText(Exporter::Format format)
{
    return Exporter::ext(format).toUpper();
}

} // namespace

// ---- chips ----

ExportChip::ExportChip(Kind kind, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont chipFont = font();
    chipFont.setPixelSize(13);
    chipFont.setWeight(QFont::Medium);
    setFont(chipFont);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ExportChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QColor ExportChip::labelColor() const
{
    QColor white(Qt::white);
    white.setAlphaF(0.9f);
    if (m_selected)
        return white;
    if (m_kind == Kind::format && Styles::appearanceOf(palette()) == Styles::Appearance::dark)
        return white;
    return blue(0.9);
}

QSize ExportChip::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    const int height = m_kind == Kind::type ? 28 : text.height() + 12;
    return {text.width() + 20, height};
}

void ExportChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, blue(m_selected ? 0.9 : 0.1));
    painter.setPen(labelColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- the wizard ----

ExportPreviewView::ExportPreviewView(ExportPreviewModel* model, QWidget* parent, std::optional<int> header)
    : Sheet(namedContent(), nullptr, true, QStringLiteral("Export"), parent)
    , m_model(model)
{
    m_model->setParent(this);
    const QSize size = fittingSize(
        parent ? parent->window()->size() : QSize(sheetWidth + 2 * sideMargin, sheetHeight + 2 * headerBand), header);
    setFixedSize(size);
    setUncoveredTop(header.value_or(0));
    // Below the sheet's title bar and its separator.
    int separator = 0;
    for (const QFrame* line : findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (line->frameShape() == QFrame::HLine)
            separator = line->sizeHint().height();
    }
    m_contentSize = QSize(size.width(), size.height() - Toolbar::barHeight - separator);

    // The sheet's content holds the two panes side by side.
    auto* content = findChild<QWidget*>(QStringLiteral("ExportPreviewContent"));
    content->setFixedSize(m_contentSize);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makePreviewPane(), 0, Qt::AlignTop);
    row->addWidget(makeOptionsPane(), 1);

    connect(m_model, &ExportPreviewModel::changed, this, &ExportPreviewView::refresh);
    connect(m_model, &ExportPreviewModel::pdfChanged, this, &ExportPreviewView::showPdf);
    connect(m_model, &ExportPreviewModel::copiedChanged, this,
        [this](bool copied) { m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy")); });
    connect(m_model->settings().transcript(), &SettingsSections::Transcript::fontSizeChanged, this,
        &ExportPreviewView::refreshPreview);
    rebuildFormatChips();
    refresh();
}

ExportPreviewView* ExportPreviewView::open(Model::TranscribeJob& job, Settings& settings, QWidget* parent,
    std::optional<ExportPreviewModel::ExportType> type, std::optional<int> header)
{
    Model::Transcript& transcript = *job.transcript();
    Model::JobName& name = *job.name();
    auto* model = new ExportPreviewModel(ExportPreviewModel::sourceOf(job.id(), transcript, name), settings, type);
    model->follow(transcript, name);
    auto* view = new ExportPreviewView(model, parent, header);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->QDialog::open();
    return view;
}

QWidget* ExportPreviewView::makePreviewPane()
{
    auto* pane = new QWidget;
    pane->setFixedSize(m_contentSize.width() - optionsWidth, m_contentSize.height());
    pane->setAutoFillBackground(true);
    QPalette colors = pane->palette();
    colors.setColor(QPalette::Window, colors.color(QPalette::Base));
    colors.setColor(QPalette::WindowText, colors.color(QPalette::Text));
    pane->setPalette(colors);

    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QLabel(QStringLiteral("Limited Preview"), pane);
    QFont caption = m_header->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_header->setFont(caption);
    m_header->setContentsMargins(12, 6, 12, 6);
    m_header->setAutoFillBackground(true);
    QPalette headerColors = m_header->palette();
    QColor secondary = headerColors.color(QPalette::PlaceholderText);
    headerColors.setColor(QPalette::WindowText, secondary);
    secondary.setAlphaF(0.1f);
    headerColors.setColor(QPalette::Window, secondary);
    m_header->setPalette(headerColors);
    column->addWidget(m_header);

    m_previews = new QStackedWidget(pane);
    m_text = new QPlainTextEdit(m_previews);
    m_text->setAccessibleName(QStringLiteral("Export preview"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_previews->addWidget(m_text);
    m_pdfMessage = new QLabel(QStringLiteral("Unable to generate PDF preview"), m_previews);
    m_pdfMessage->setAlignment(Qt::AlignCenter);
    m_pdfMessage->setForegroundRole(QPalette::PlaceholderText);
    m_previews->addWidget(m_pdfMessage);
    column->addWidget(m_previews, 1);
    return pane;
}

QWidget* ExportPreviewView::optionRow(const QString& text, const QString& switchName, QWidget** made)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    auto* label = new QLabel(text, row);
    layout->addWidget(label);
    layout->addStretch(1);
    auto* toggle = new QCheckBox(row);
    // A reader names the switch by the words beside it.
    label->setBuddy(toggle);
    toggle->setAccessibleName(switchName);
    toggle->setObjectName(switchName);
    layout->addWidget(toggle);
    m_switches.append(toggle);
    for (const SwitchBinding& binding : kSwitches) {
        if (switchName == QLatin1String(binding.name)) {
            connect(toggle, &QCheckBox::toggled, this, [this, binding](bool on) {
                ExportSettings& settings = *m_model->settings().exportSection();
                if ((settings.*binding.get)() != on)
                    (settings.*binding.set)(on);
            });
        }
    }
    if (made)
        *made = row;
    return row;
}

QWidget* ExportPreviewView::makeOptionsPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);

    auto* chooser = new QVBoxLayout;
    chooser->setSpacing(8);
    chooser->addWidget(headline(QStringLiteral("Type"), pane));
    auto* types = new QHBoxLayout;
    types->setSpacing(8);
    for (const ExportPreviewModel::ExportType type : ExportPreviewModel::allTypes()) {
        auto* chip = new ExportChip(ExportChip::Kind::type, ExportPreviewModel::rawValue(type), pane);
        connect(chip, &QAbstractButton::clicked, this, [this, type] {
            m_model->selectType(type);
            rebuildFormatChips();
            refresh();
        });
        m_typeChips.append(chip);
        types->addWidget(chip);
    }
    types->addSpacing(8);
    types->addStretch(1);
    chooser->addLayout(types);
    chooser->addWidget(headline(QStringLiteral("Format"), pane));
    m_formatRow = new QHBoxLayout;
    m_formatRow->setSpacing(8);
    chooser->addLayout(m_formatRow);
    column->addLayout(chooser);
    column->addSpacing(8);

    column->addWidget(headline(QStringLiteral("Settings"), pane));

    const auto group = [pane, column] {
        auto* box = new QGroupBox(pane);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(0);
        column->addWidget(box);
        return box;
    };

    m_projectNameGroup = group();
    m_projectNameGroup->layout()->addWidget(
        optionRow(QStringLiteral("Show project name"), QStringLiteral("Show project name")));

    m_speakersGroup = group();
    m_speakersGroup->layout()->addWidget(optionRow(QStringLiteral("Show speakers"), QStringLiteral("Show speakers")));

    m_timestampsGroup = group();
    m_timestampsGroup->layout()->addWidget(
        optionRow(QStringLiteral("Show timestamps"), QStringLiteral("Show timestamps")));
    m_timestampDetails = new QWidget(m_timestampsGroup);
    auto* details = new QVBoxLayout(m_timestampDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    details->addWidget(divider(m_timestampDetails));
    details->addWidget(optionRow(QStringLiteral("Full timestamp"), QStringLiteral("Full timestamp")));
    details->addWidget(divider(m_timestampDetails));
    details->addWidget(optionRow(QStringLiteral("Add milliseconds"), QStringLiteral("Add milliseconds")));
    m_timestampsGroup->layout()->addWidget(m_timestampDetails);

    m_textWrapGroup = group();
    QWidget* wrapRow = optionRow(QString(), QStringLiteral("Text wrap"));
    // The row's text is a title over an explanation.
    auto* wrapTexts = new QWidget(wrapRow);
    auto* wrapColumn = new QVBoxLayout(wrapTexts);
    wrapColumn->setContentsMargins(0, 0, 0, 0);
    wrapColumn->addWidget(new QLabel(QStringLiteral("Text wrap"), wrapTexts));
    auto* explanation = new QLabel(
        QStringLiteral("Automatically breaks long segments into multiple lines, preserving words where possible"),
        wrapTexts);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    QFont small = explanation->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    explanation->setFont(small);
    wrapColumn->addWidget(explanation);
    auto* wrapLayout = static_cast<QHBoxLayout*>(wrapRow->layout());
    QLayoutItem* emptyLabel = wrapLayout->takeAt(0);
    delete emptyLabel->widget();
    delete emptyLabel;
    wrapLayout->insertWidget(0, wrapTexts, 1);
    m_textWrapGroup->layout()->addWidget(wrapRow);

    m_characterLimitRow = new QWidget(m_textWrapGroup);
    auto* limitColumn = new QVBoxLayout(m_characterLimitRow);
    limitColumn->setContentsMargins(0, 0, 0, 0);
    limitColumn->setSpacing(0);
    limitColumn->addWidget(divider(m_characterLimitRow));
    auto* limitRow = new QHBoxLayout;
    limitRow->setContentsMargins(6, 4, 6, 4);
    m_characterLimitLabel = new QLabel(m_characterLimitRow);
    limitRow->addWidget(m_characterLimitLabel);
    limitRow->addStretch(1);
    m_characterLimitSlider = new QSlider(Qt::Horizontal, m_characterLimitRow);
    m_characterLimitSlider->setRange(10 * sliderScale, 600 * sliderScale);
    m_characterLimitSlider->setFixedWidth(150);
    m_characterLimitSlider->setAccessibleName(QStringLiteral("Max characters per line"));
    connect(m_characterLimitSlider, &QSlider::valueChanged, this, [this](int value) {
        ExportSettings& settings = *m_model->settings().exportSection();
        const double limit = double(value) / sliderScale;
        if (qRound(settings.maxCharactersPerLine() * sliderScale) != value)
            settings.setMaxCharactersPerLine(limit);
    });
    limitRow->addWidget(m_characterLimitSlider);
    limitColumn->addLayout(limitRow);
    m_textWrapGroup->layout()->addWidget(m_characterLimitRow);

    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_copy = new Styles::StyledButton(QStringLiteral("Copy"),
        Styles::CustomGrayButtonStyle{Styles::paint(Styles::PlatformColor::systemBlue), std::nullopt, 28.0}, pane);
    m_copy->setToolTip(QStringLiteral("Copy transcript to clipboard"));
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_model->copy(); });
    m_export = new Styles::StyledButton(
        QStringLiteral("Export file"), Styles::CustomBlueButtonStyle{false, std::nullopt, 28.0}, pane);
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model->save(); });
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    column->addLayout(buttons);
    return pane;
}

QWidget* ExportPreviewView::currentPreview() const
{
    return m_previews->currentWidget();
}

QList<ExportChip*> ExportPreviewView::formatChips() const
{
    QList<ExportChip*> chips;
    for (int i = 0; i < m_formatRow->count(); ++i) {
        if (auto* chip = qobject_cast<ExportChip*>(m_formatRow->itemAt(i)->widget()))
            chips.append(chip);
    }
    return chips;
}

void ExportPreviewView::rebuildFormatChips()
{
    while (QLayoutItem* item = m_formatRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Exporter::Format format : ExportPreviewModel::formats(m_model->selectedExportType())) {
        auto* chip = new ExportChip(ExportChip::Kind::format, formatChipText(format));
        connect(chip, &QAbstractButton::clicked, this, [this, format] { m_model->selectFormat(format); });
        m_formatRow->addWidget(chip);
    }
    m_formatRow->addStretch(1);
}

QCheckBox* ExportPreviewView::optionSwitch(const QString& name) const
{
    for (QCheckBox* toggle : m_switches) {
        if (toggle->accessibleName() == name)
            return toggle;
    }
    return nullptr;
}

void ExportPreviewView::refresh()
{
    for (int i = 0; i < m_typeChips.size(); ++i)
        m_typeChips.at(i)->setSelected(ExportPreviewModel::allTypes().at(i) == m_model->selectedExportType());
    const QList<Exporter::Format> formats = ExportPreviewModel::formats(m_model->selectedExportType());
    const QList<ExportChip*> chips = formatChips();
    if (chips.size() != formats.size())
        rebuildFormatChips();
    for (ExportChip* chip : formatChips())
        chip->setSelected(chip->text() == formatChipText(m_model->selectedFormat()));

    const ExportSettings& settings = *m_model->settings().exportSection();
    for (const SwitchBinding& binding : kSwitches) {
        if (QCheckBox* toggle = optionSwitch(QLatin1String(binding.name))) {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked((settings.*binding.get)());
        }
    }
    {
        const QSignalBlocker blocker(m_characterLimitSlider);
        m_characterLimitSlider->setValue(qRound(settings.maxCharactersPerLine() * sliderScale));
    }
    m_characterLimitLabel->setText(
        QStringLiteral("Max characters per line: %1").arg(qint64(settings.maxCharactersPerLine())));

    const ExportPreviewModel::OptionGroups groups = m_model->optionGroups();
    m_projectNameGroup->setVisible(groups.projectName);
    m_speakersGroup->setVisible(groups.speakers);
    m_timestampsGroup->setVisible(groups.timestamps);
    m_timestampDetails->setVisible(groups.timestampDetails);
    m_textWrapGroup->setVisible(groups.textWrap);
    m_characterLimitRow->setVisible(groups.characterLimit);

    refreshPreview();
}

QFont ExportPreviewView::textPreviewFont() const
{
    if (m_model->previewKind() == ExportPreviewModel::PreviewKind::monospacedText)
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double size = m_model->settings().transcript()->fontSize();
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("HelveticaNeue-Regular")))
        font.setFamily(QStringLiteral("HelveticaNeue-Regular"));
    font.setPointSizeF(size > 0 ? size : 18);
    return font;
}

void ExportPreviewView::refreshPreview()
{
    switch (m_model->previewKind()) {
    case ExportPreviewModel::PreviewKind::html:
        if (!m_html) {
            m_html = new HTMLPreview(m_previews);
            m_html->setAccessibleName(QStringLiteral("Export preview"));
            m_previews->addWidget(m_html);
        }
        m_html->setHtmlContent(m_model->previewTranscript());
        m_previews->setCurrentWidget(m_html);
        return;
    case ExportPreviewModel::PreviewKind::pdf:
        if (!m_pdf) {
            m_pdf = new PDFPreview(m_previews);
            m_pdf->setAccessibleName(QStringLiteral("Export preview"));
            m_previews->addWidget(m_pdf);
        }
        m_model->requestPdf();
        showPdf();
        return;
    case ExportPreviewModel::PreviewKind::monospacedText:
    case ExportPreviewModel::PreviewKind::text:
        break;
    }
    const bool replaced = m_shownTrigger != m_model->refreshTrigger();
    m_shownTrigger = m_model->refreshTrigger();
    const int scroll = m_text->verticalScrollBar()->value();
    m_text->setFont(textPreviewFont());
    // Plain text only: the transcript is never read as markup.
    m_text->setPlainText(m_model->previewTranscript());
    QTextCursor all(m_text->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(2.25, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    m_text->verticalScrollBar()->setValue(replaced ? 0 : scroll);
    m_previews->setCurrentWidget(m_text);
}

void ExportPreviewView::showPdf()
{
    if (!m_pdf || m_model->previewKind() != ExportPreviewModel::PreviewKind::pdf)
        return;
    switch (m_model->pdfState()) {
    case ExportPreviewModel::PdfState::none:
    case ExportPreviewModel::PdfState::failed:
        m_previews->setCurrentWidget(m_pdfMessage);
        return;
    case ExportPreviewModel::PdfState::building:
        // The last document stays until the new one arrives.
        m_previews->setCurrentWidget(m_pdf);
        return;
    case ExportPreviewModel::PdfState::ready:
        if (m_model->pdfData() != m_pdfShown) {
            m_pdfShown = m_model->pdfData();
            m_pdf->setPdfData(m_pdfShown);
        }
        m_previews->setCurrentWidget(m_pdf);
        return;
    }
}
