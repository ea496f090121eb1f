#pragma once

#include "Processing/Export/Exporter.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class Settings;

namespace Model {
class JobName;
class Transcript;
} // namespace Model

// The export wizard of one job without its widgets: what is exported (type
// and format), which option groups apply, the preview, the whole text and
// the PDF, and saving and copying. The options live in the settings' export
// section, so they outlive the wizard. Main thread only.
class ExportPreviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid refreshTrigger READ refreshTrigger NOTIFY refreshTriggerChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    using Format = Exporter::Format;
    using Segments = QList<Exporter::ExportableSegment>;

    // What is exported; the raw values are shown on the type chips.
    enum class ExportType { segments, subtitles };
    enum class PreviewKind { html, pdf, monospacedText, text };
    // The PDF of the current selection: none for subtitles, being built (the
    // last document stays shown meanwhile), ready, or failed to build.
    enum class PdfState { none, building, ready, failed };

    // Which option groups and rows the wizard shows.
    struct OptionGroups {
        bool projectName = false;
        bool speakers = false;
        bool timestamps = false;
        // "Full timestamp" and "Add milliseconds", inside the timestamps group.
        bool timestampDetails = false;
        bool textWrap = false;
        // The character-limit slider, inside the text-wrap group.
        bool characterLimit = false;

        friend bool operator==(const OptionGroups&, const OptionGroups&) = default;
    };

    // What the wizard reads of its job; `changed` of the model must be
    // raised (through `sourceChanged`) when either answer changes.
    struct Source {
        QString jobId;
        std::function<Segments()> segments;
        std::function<QString()> title;
    };

    // Where results go; the defaults reach the desktop.
    struct Services {
        // Builds the PDF of segments under a project name with the options;
        // runs on a worker; throws when it cannot.
        std::function<QByteArray(const Segments&, const QString&, const Exporter::Options&)> buildPdf;
        // Shows a written file in the file manager.
        std::function<void(const QUrl&)> reveal;
        // Tells the user that saving failed.
        std::function<void(const QString& message)> showError;
        // Posts the "Transcript copied" notification.
        std::function<void(const QString& title, const QString& body)> notify;

        static Services desktop();
    };

    static constexpr qsizetype previewCharacterLimit = 6000;

    ExportPreviewModel(Source source, Settings& settings, std::optional<ExportType> preselected = std::nullopt,
        Services services = Services::desktop(), QObject* parent = nullptr);
    ~ExportPreviewModel() override;

    // The source of a job's transcript and name, following both.
    static Source sourceOf(const QString& jobId, Model::Transcript& transcript, Model::JobName& name);
    // Raises `changed` whenever the transcript's segments or the title change.
    void follow(Model::Transcript& transcript, Model::JobName& name);

    // ---- tables ----
    static QList<ExportType> allTypes();
    // "Transcript" or "Subtitles".
    static QString rawValue(ExportType type);
    // The formats offered for a type, in chip order.
    static QList<Format> formats(ExportType type);
    static PreviewKind previewKind(Format format);
    static OptionGroups optionGroups(ExportType type, Format format, bool showTimestamps, bool lineWrap);

    // The longest leading run of `segments` whose texts hold at most `limit`
    // user-perceived characters together.
    static Segments limitSegments(const Segments& segments, qsizetype limit);

    // ---- state ----
    ExportType selectedExportType() const { return m_type; }
    Format selectedFormat() const { return m_format; }
    const QUuid& refreshTrigger() const { return m_refreshTrigger; }
    Settings& settings() const { return m_settings; }
    const Source& source() const { return m_source; }

    // Selects the type and resets the format to its first one, also when the
    // type was selected already.
    void selectType(ExportType type);
    void selectFormat(Format format);
    OptionGroups optionGroups() const;
    PreviewKind previewKind() const { return previewKind(m_format); }

    // ---- texts ----
    // The text of the current selection over the segments limited to
    // `previewCharacterLimit` characters; empty for pdf.
    QString previewTranscript() const;
    // The same over every segment.
    QString fullTranscript() const;

    // ---- PDF ----
    PdfState pdfState() const { return m_pdfState; }
    // The last PDF built; stays while a newer one is being built.
    const QByteArray& pdfData() const { return m_pdfData; }
    // Starts building the PDF of the current selection on a worker unless
    // it was built (or is being built) for the same options, title and
    // segments already.
    void requestPdf();

    // ---- actions ----
    QString suggestedFileName() const;
    // Asks for a file, writes the export there and reveals it. A failed
    // write is shown to the user and neither reported nor revealed.
    void save();
    // Puts the whole export on the clipboard. Answers whether the clipboard
    // took it; it keeps its contents when there is nothing to put.
    bool copy();
    // True for a second after a successful copy.
    bool copied() const { return m_copied; }
    // The clipboard forms of the current selection's export.
    QList<Clipboard::Entry> clipboardEntries();

public Q_SLOTS:
    // The job's segments or title changed.
    void sourceChanged();

Q_SIGNALS:
    // The type, the format, an option or the job changed: redraw.
    void changed();
    void refreshTriggerChanged();
    void pdfChanged();
    void copiedChanged(bool copied);

private:
    struct PdfKey {
        Segments segments;
        QString title;
        Exporter::Options options;
        bool operator==(const PdfKey& other) const;
    };

    Exporter::Options options() const;
    QString transcriptText(const Segments& segments) const;
    PdfKey currentPdfKey() const;
    void startPdf(PdfKey key);
    void pdfBuilt(const std::optional<QByteArray>& bytes);
    void optionChanged();
    std::optional<QByteArray> pdfForCopy();
    void copyFeedbackEnded();

    Source m_source;
    Settings& m_settings;
    Services m_services;
    ExportType m_type = ExportType::segments;
    Format m_format = Format::txt;
    QUuid m_refreshTrigger = QUuid::createUuid();

    PdfState m_pdfState = PdfState::none;
    QByteArray m_pdfData;
    std::optional<PdfKey> m_pdfKey; // of m_pdfData, or of the build under way
    bool m_pdfBuilding = false;
    std::optional<PdfKey> m_pdfPending;

    bool m_copied = false;
};
