#pragma once

#include "Core/Error.h"
#include "Utilities/FileSystem/UTType.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace SettingsSections {
class Export;
}

// Turns the segments of one transcript into one document in one of ten
// formats. Encoders are pure functions of the segments, the options and the
// project name; they build the whole document in memory and leave storing it
// to the caller.
class Exporter {
public:
    // What a segment must offer to be exported: plain descriptions, so
    // transcript segments and webhook records convert into it alike.
    struct ExportableSegment {
        qint64 startTimeMillis = 0;
        qint64 endTimeMillis = 0;
        QString text;
        QString tag; // the speaker's description; `unknownSpeaker()` for none
        std::optional<QString> label; // the label's description
    };

    struct Options {
        bool showProjectName = true;
        bool showSpeakerNames = true;
        bool showLabels = true;
        bool showTimestamps = true;
        bool showFullTimestamps = true;
        bool showMilliseconds = false;
        bool lineWrap = false;
        double maxCharactersPerLine = 80;
    };

    // Raw values (and file extensions) in the order of `allFormats()`.
    enum class Format { txt, csv, json, srt, sbv, vtt, pdf, html, md, docx };

    // Text for every format but pdf and docx, which are bytes.
    using ResultContent = std::variant<QString, QByteArray>;
    using ResultHandler = std::function<void(const ResultContent& content, const QString& ext)>;

    // A document that could not be built; nothing should be written.
    class ExportError : public Core::Error {
    public:
        using Core::Error::Error;
    };

    explicit Exporter(QList<ExportableSegment> segments, const SettingsSections::Export& settings);
    // Starts from the settings' defaults.
    explicit Exporter(QList<ExportableSegment> segments);
    Exporter(QList<ExportableSegment> segments, const Options& options);

    Exporter& usingFormat(Format format);
    Exporter& withProjectName(const QString& projectName);

    const QList<ExportableSegment>& segments() const { return m_segments; }
    std::optional<Format> format() const { return m_format; }
    std::optional<QString> projectName() const { return m_projectName; }
    const Options& settings() const { return m_settings; }

    // Encodes the segments in the chosen format and calls `handler` once,
    // before returning; without a format it returns without calling it.
    // Throws ExportError when a pdf or docx document cannot be built.
    void exportDocument(const ResultHandler& handler) const;

    // ---- formats ----
    static const std::array<Format, 10>& allFormats();
    static QString ext(Format format);
    static std::optional<Format> formatFromRawValue(const QString& rawValue);
    static UTType contentType(Format format);

    static Options toConfig(const SettingsSections::Export& settings);

    // ---- encoders offered for direct use ----
    static QString encodeSegmentsTXT(
        const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings);
    static QString encodeSegmentsHTML(
        const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings);
    // The Word-flavoured HTML page (previews and copying); files get the real
    // package from encodeDocxPackage.
    static QString encodeSegmentsDOCX(
        const QList<ExportableSegment>& segments, const QString& projectName, const SettingsSections::Export& settings);
    static QString encodeSegmentsMD(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);
    static QString encodeFullTextHTML(
        const QString& text, const QString& projectName, const SettingsSections::Export& settings);
    // Base64 text of the PDF; throws ExportError when it cannot be built.
    static QString encodeFullTextPDF(const QString& text, const QString& projectName);

    // ---- the encoders behind exportDocument, by options ----
    static QString encodePlainText(const QList<ExportableSegment>& segments, const Options& settings);
    static QString encodeStaticPlainText(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);
    static QString encodeSegmentsHTML(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);
    static QString encodeSegmentsDOCX(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);
    static QString encodeFullTextHTML(const QString& text, const QString& projectName, bool showProjectName);
    static QString encodeCSV(const QList<ExportableSegment>& segments, const Options& settings);
    static QString encodeJSON(const QList<ExportableSegment>& segments, const Options& settings);
    static QString encodeSRT(const QList<ExportableSegment>& segments, const Options& settings);
    static QString encodeSBV(const QList<ExportableSegment>& segments, const Options& settings);
    static QString encodeVTT(const QList<ExportableSegment>& segments, const Options& settings);
    // Base64 text of the PDF; throws ExportError when it cannot be built.
    static QString encodePDF(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);
    // An Office Open XML word-processing package; throws ExportError when it
    // cannot be built.
    static QByteArray encodeDocxPackage(
        const QList<ExportableSegment>& segments, const QString& projectName, const Options& settings);

    // ---- shared helpers ----
    // "HH:MM:SS" or "HH:MM:SS.mmm"; hours are not wrapped; negative times
    // read as zero.
    static QString formatTimeCode(qint64 timeMillis, bool showMilliseconds);
    // Breaks `text` into lines of at most `maxCharactersPerLine` characters
    // (grapheme clusters) when wrapping is on and the maximum is a finite
    // number of at least 1.
    static QString wrapText(const QString& text, const Options& settings);
    // Start time, and " - " with the end time when full timestamps are on.
    static QString timeText(const ExportableSegment& segment, const Options& settings);
    // True when every segment has zero length and the first starts at 0:
    // a transcript without times.
    static bool isUntimed(const QList<ExportableSegment>& segments);
    // Speaker names are on and some segment has a speaker: a transcript
    // without any gets no speaker heading, column or prefix at all, since
    // "Unknown" before every part of it says nothing.
    static bool writesSpeakers(const QList<ExportableSegment>& segments, const Options& settings);
    // The description of a segment without a speaker.
    static QString unknownSpeaker();
    // Where the closing line of pages and documents links to.
    static QString watermarkAddress();

private:
    QList<ExportableSegment> m_segments;
    std::optional<Format> m_format;
    std::optional<QString> m_projectName;
    Options m_settings;
};
