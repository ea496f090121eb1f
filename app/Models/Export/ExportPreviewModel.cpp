#include "Models/Export/ExportPreviewModel.h"

#include "Models/Document/Document.h"
#include "Models/Export/ExportFileName.h"
#include "Models/TrascribeJob/Transcript/ExportableSegments.h"
#include "Processing/Export/Export.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/JobName.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Files.h"

#include "Core/MainThread.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcExportPreview, "orvanta.ExportPreview")

namespace {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool sameSegment(const Exporter::ExportableSegment& a, const Exporter::ExportableSegment& b)
{
    return a.startTimeMillis == b.startTimeMillis && a.endTimeMillis == b.endTimeMillis && a.text == b.text
        && a.tag == b.tag && a.label == b.label;
}

bool sameOptions(const Exporter::Options& a, const Exporter::Options& b)
{
    return a.showProjectName == b.showProjectName && a.showSpeakerNames == b.showSpeakerNames
        && a.showLabels == b.showLabels && a.showTimestamps == b.showTimestamps
        && a.showFullTimestamps == b.showFullTimestamps && a.showMilliseconds == b.showMilliseconds
        && a.lineWrap == b.lineWrap && a.maxCharactersPerLine == b.maxCharactersPerLine;
}

// The document an exporter hands over, as the bytes of a file: text in
// UTF-8, a PDF as it is.
QByteArray bytesOf(const Exporter::ResultContent& content)
{
    if (const auto* text = std::get_if<QString>(&content))
        return text->toUtf8();
    return std::get<QByteArray>(content);
}

} // namespace

bool ExportPreviewModel::PdfKey::operator==(const PdfKey& other) const
{
    if (title != other.title || !sameOptions(options, other.options) || segments.size() != other.segments.size())
        return false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!sameSegment(segments.at(i), other.segments.at(i)))
            return false;
    }
    return true;
}

ExportPreviewModel::Services ExportPreviewModel::Services::desktop()
{
    Services services;
    services.buildPdf = [](const Segments& segments, const QString& title, const Exporter::Options& options) {
        QByteArray bytes;
        Exporter(segments, options)
            .usingFormat(Format::pdf)
            .withProjectName(title)
            .exportDocument([&](const Exporter::ResultContent& content, const QString&) { bytes = bytesOf(content); });
        if (bytes.isEmpty())
            throw Exporter::ExportError(QStringLiteral("The PDF could not be built."));
        return bytes;
    };
    services.reveal = &Document::revealInFileManager;
    services.showError = [](const QString& message) {
        ModalAlert alert;
        alert.style = ModalAlert::Style::Critical;
        alert.message = QStringLiteral("Unable to export the transcript");
        alert.informativeText = message;
        alert.button = QStringLiteral("Ok");
        ModalAlertPresenter::shared()->runModal(alert);
    };
    services.notify = [](const QString& title, const QString& body) {
        // Posting may wait for the desktop; the interface does not.
        (void)QtConcurrent::run(
            [title, body] { Notifications::shared().notify(title, body, Notifications::Category::copy, {}); });
    };
    return services;
}

ExportPreviewModel::ExportPreviewModel(
    Source source, Settings& settings, std::optional<ExportType> preselected, Services services, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_settings(settings)
    , m_services(std::move(services))
    , m_type(preselected.value_or(ExportType::segments))
{
    SettingsSections::Export* exportSettings = m_settings.exportSection();
    for (auto changed :
        {&SettingsSections::Export::showProjectNameChanged, &SettingsSections::Export::showSpeakerNamesChanged,
            &SettingsSections::Export::showLabelsChanged, &SettingsSections::Export::showTimestampsChanged,
            &SettingsSections::Export::showFullTimestampsChanged, &SettingsSections::Export::showMillisecondsChanged,
            &SettingsSections::Export::lineWrapChanged, &SettingsSections::Export::maxCharactersPerLineChanged})
        connect(exportSettings, changed, this, &ExportPreviewModel::optionChanged);
}

ExportPreviewModel::~ExportPreviewModel() = default;

ExportPreviewModel::Source ExportPreviewModel::sourceOf(
    const QString& jobId, Model::Transcript& transcript, Model::JobName& name)
{
    Source source;
    source.jobId = jobId;
    source.segments = [transcript = QPointer(&transcript)] {
        return transcript ? Model::exportable(transcript->visibleSegments()) : Segments{};
    };
    source.title = [name = QPointer(&name)] { return name ? name->title() : QString(); };
    return source;
}

void ExportPreviewModel::follow(Model::Transcript& transcript, Model::JobName& name)
{
    connect(&transcript, &Model::Transcript::visibleSegmentsChanged, this, &ExportPreviewModel::sourceChanged);
    connect(&transcript, &Model::Transcript::plainChanged, this, &ExportPreviewModel::sourceChanged);
    connect(&name, &Model::JobName::titleChanged, this, &ExportPreviewModel::sourceChanged);
}

// ---- tables ----

QList<ExportPreviewModel::ExportType> ExportPreviewModel::allTypes()
{
    return {ExportType::segments, ExportType::subtitles};
}

QString ExportPreviewModel::rawValue(ExportType type)
{
    return type == ExportType::segments ? QStringLiteral("Transcript") : QStringLiteral("Subtitles");
}

QList<Exporter::Format> ExportPreviewModel::formats(ExportType type)
{
    if (type == ExportType::subtitles)
        return {Format::srt, Format::vtt, Format::sbv};
    return {Format::txt, Format::md, Format::html, Format::pdf, Format::docx, Format::csv, Format::json};
}

ExportPreviewModel::PreviewKind ExportPreviewModel::previewKind(Format format)
{
    switch (format) {
    case Format::html:
    case Format::docx:
        return PreviewKind::html;
    case Format::pdf:
        return PreviewKind::pdf;
    case Format::json:
    case Format::csv:
        return PreviewKind::monospacedText;
    default:
        return PreviewKind::text;
    }
}

ExportPreviewModel::OptionGroups ExportPreviewModel::optionGroups(
    ExportType type, Format format, bool showTimestamps, bool lineWrap)
{
    OptionGroups groups;
    groups.projectName = format != Format::json && format != Format::csv;
    groups.speakers = true;
    groups.timestamps = type == ExportType::segments;
    groups.timestampDetails = groups.timestamps && showTimestamps;
    groups.textWrap = format == Format::txt || format == Format::md;
    groups.characterLimit = groups.textWrap && lineWrap;
    return groups;
}

ExportPreviewModel::Segments ExportPreviewModel::limitSegments(const Segments& segments, qsizetype limit)
{
    Segments kept;
    qsizetype total = 0;
    for (const Exporter::ExportableSegment& segment : segments) {
        total += graphemeCount(segment.text);
        if (total > limit)
            break;
        kept.append(segment);
    }
    return kept;
}

// ---- state ----

void ExportPreviewModel::selectType(ExportType type)
{
    m_type = type;
    m_format = formats(type).first();
    Q_EMIT changed();
}

void ExportPreviewModel::selectFormat(Format format)
{
    m_format = format;
    Q_EMIT changed();
}

ExportPreviewModel::OptionGroups ExportPreviewModel::optionGroups() const
{
    const SettingsSections::Export* exportSettings = m_settings.exportSection();
    return optionGroups(m_type, m_format, exportSettings->showTimestamps(), exportSettings->lineWrap());
}

void ExportPreviewModel::optionChanged()
{
    m_refreshTrigger = QUuid::createUuid();
    Q_EMIT refreshTriggerChanged();
    Q_EMIT changed();
}

void ExportPreviewModel::sourceChanged()
{
    Q_EMIT changed();
}

Exporter::Options ExportPreviewModel::options() const
{
    return Exporter::toConfig(*m_settings.exportSection());
}

// ---- texts ----

QString ExportPreviewModel::transcriptText(const Segments& segments) const
{
    const SettingsSections::Export& exportSettings = *m_settings.exportSection();
    const QString title = m_source.title();
    if (m_type == ExportType::segments) {
        switch (m_format) {
        case Format::txt:
            return Exporter::encodeSegmentsTXT(segments, title, exportSettings);
        case Format::html:
            return Exporter::encodeSegmentsHTML(segments, title, exportSettings);
        case Format::md:
            return Exporter::encodeSegmentsMD(segments, title, options());
        case Format::docx:
            return Exporter::encodeSegmentsDOCX(segments, title, exportSettings);
        case Format::pdf:
            return {};
        default:
            break;
        }
    }
    QString text;
    try {
        Exporter(segments, options())
            .usingFormat(m_format)
            .exportDocument([&](const Exporter::ResultContent& content, const QString&) {
                if (const auto* result = std::get_if<QString>(&content))
                    text = *result;
            });
    } catch (const std::exception& error) {
        qCWarning(lcExportPreview, "Unable to build the export: %s", error.what());
    }
    return text;
}

QString ExportPreviewModel::previewTranscript() const
{
    return transcriptText(limitSegments(m_source.segments(), previewCharacterLimit));
}

QString ExportPreviewModel::fullTranscript() const
{
    return transcriptText(m_source.segments());
}

// ---- PDF ----

ExportPreviewModel::PdfKey ExportPreviewModel::currentPdfKey() const
{
    return PdfKey{m_source.segments(), m_source.title(), options()};
}

void ExportPreviewModel::requestPdf()
{
    if (m_type == ExportType::subtitles) {
        if (m_pdfState != PdfState::none && !m_pdfBuilding) {
            m_pdfState = PdfState::none;
            Q_EMIT pdfChanged();
        }
        return;
    }
    PdfKey key = currentPdfKey();
    if (m_pdfBuilding) {
        if (m_pdfKey && *m_pdfKey == key)
            m_pdfPending.reset();
        else
            m_pdfPending = std::move(key);
        return;
    }
    if (m_pdfKey && *m_pdfKey == key && (m_pdfState == PdfState::ready || m_pdfState == PdfState::failed))
        return;
    startPdf(std::move(key));
}

void ExportPreviewModel::startPdf(PdfKey key)
{
    m_pdfKey = key;
    m_pdfBuilding = true;
    if (m_pdfState != PdfState::ready) {
        m_pdfState = PdfState::building;
        Q_EMIT pdfChanged();
    }
    auto build = m_services.buildPdf;
    // The result comes back as an event, also when the build is quick, so
    // requests made meanwhile are always seen first.
    (void)QtConcurrent::run([build, key, self = QPointer(this)] {
        std::optional<QByteArray> bytes;
        try {
            bytes = build(key.segments, key.title, key.options);
        } catch (const std::exception& error) {
            qCWarning(lcExportPreview, "Unable to build the PDF preview: %s", error.what());
        }
        Core::postToMain([self, bytes] {
            if (self)
                self->pdfBuilt(bytes);
        });
    });
}

void ExportPreviewModel::pdfBuilt(const std::optional<QByteArray>& bytes)
{
    m_pdfBuilding = false;
    if (bytes) {
        m_pdfData = *bytes;
        m_pdfState = PdfState::ready;
    } else if (!m_pdfPending) {
        m_pdfState = PdfState::failed;
    }
    if (bytes || !m_pdfPending)
        Q_EMIT pdfChanged();
    if (m_pdfPending) {
        PdfKey next = std::move(*m_pdfPending);
        m_pdfPending.reset();
        startPdf(std::move(next));
    }
}

std::optional<QByteArray> ExportPreviewModel::pdfForCopy()
{
    if (m_type == ExportType::subtitles)
        return std::nullopt;
    PdfKey key = currentPdfKey();
    if (!m_pdfBuilding && m_pdfKey && *m_pdfKey == key) {
        if (m_pdfState == PdfState::ready)
            return m_pdfData;
        if (m_pdfState == PdfState::failed)
            return std::nullopt;
    }
    try {
        return m_services.buildPdf(key.segments, key.title, key.options);
    } catch (const std::exception& error) {
        qCWarning(lcExportPreview, "Unable to build the PDF: %s", error.what());
        return std::nullopt;
    }
}

// ---- actions ----

QString ExportPreviewModel::suggestedFileName() const
{
    return ExportFiles::suggestedName(m_source.title(), Exporter::ext(m_format));
}

void ExportPreviewModel::save()
{
    const std::optional<QUrl> chosen
        = Files::saveAFile(suggestedFileName(), {Exporter::contentType(m_format)}, QStringLiteral("Export Transcript"));
    if (!chosen || chosen->isEmpty())
        return;
    try {
        if (!chosen->isLocalFile())
            throw Core::Error(QStringLiteral("Exports can only be saved on this computer."));
        std::optional<QByteArray> bytes;
        if (m_type == ExportType::segments && m_format == Format::txt) {
            // The file holds what the preview shows, the project name too.
            bytes = fullTranscript().toUtf8();
        } else {
            Exporter(m_source.segments(), options())
                .usingFormat(m_format)
                .withProjectName(m_source.title())
                .exportDocument(
                    [&](const Exporter::ResultContent& content, const QString&) { bytes = bytesOf(content); });
        }
        if (!bytes)
            throw Core::Error(QStringLiteral("The export could not be built."));
        Store::writeSharedAtomically(chosen->toLocalFile(), *bytes);
    } catch (const std::exception& error) {
        qCWarning(lcExportPreview, "Error saving file: %s", error.what());
        m_services.showError(QString::fromUtf8(error.what()));
        return;
    }
    Analytics::instance().track(QStringLiteral("App_exportWizard_Export_clicked"),
        {{QStringLiteral("format"), Exporter::ext(m_format)}, {QStringLiteral("type"), rawValue(m_type)}});
    m_services.reveal(*chosen);
}

QList<Clipboard::Entry> ExportPreviewModel::clipboardEntries()
{
    const auto plainOf
        = [](const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText().toUtf8(); };
    switch (m_format) {
    case Format::pdf: {
        const std::optional<QByteArray> pdf = pdfForCopy();
        if (!pdf || pdf->isEmpty())
            return {};
        return {{QStringLiteral("application/pdf"), *pdf}};
    }
    case Format::html:
    case Format::docx: {
        const QString html = fullTranscript();
        if (html.isEmpty())
            return {};
        return {{QStringLiteral("text/html"), html.toUtf8()}, {QStringLiteral("text/plain"), plainOf(html)}};
    }
    default: {
        const QString text = fullTranscript();
        if (text.isEmpty())
            return {};
        return {{QStringLiteral("text/plain"), text.toUtf8()}};
    }
    }
}

bool ExportPreviewModel::copy()
{
    const QList<Clipboard::Entry> entries = clipboardEntries();
    const bool taken = !entries.isEmpty() && Clipboard::shared()->setEntries(entries);
    Analytics::instance().track(QStringLiteral("App_exportWizard_Copy_clicked"),
        {{QStringLiteral("format"), Exporter::ext(m_format)}, {QStringLiteral("type"), rawValue(m_type)}});
    if (!taken)
        return false;
    if (!m_copied) {
        m_copied = true;
        Q_EMIT copiedChanged(true);
    }
    QTimer::singleShot(1000, this, &ExportPreviewModel::copyFeedbackEnded);
    return true;
}

void ExportPreviewModel::copyFeedbackEnded()
{
    if (m_copied) {
        m_copied = false;
        Q_EMIT copiedChanged(false);
    }
    if (m_settings.general()->showNotifications())
        m_services.notify(QStringLiteral("Orvanta"), QStringLiteral("Transcript copied"));
}
