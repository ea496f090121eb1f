#pragma once

#include "Features/Summarization/Services/CachedSummary.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class Storage;

// The figures of the summary properties sidebar.
namespace SidebarFigures {
// The pieces of `text` between white space of any kind (spaces, line
// breaks, tabs).
qsizetype wordCount(const QString& text);
// Transcript words per summary word as "%.1fx" whatever the locale; a
// summary without words counts as one; "N/A" for a transcript without any.
QString compressionRatio(const QString& transcriptText, const QString& summaryText);
} // namespace SidebarFigures

// What the summary properties sidebar of one job shows, without widgets:
// the job's cached summary, loaded again when a summary run ends and when
// the store reports a change for the job (a clear on an idle job changes no
// flag), and the rows made from it, the summary settings and the
// transcript. Main thread.
class PropertiesSidebarModel : public QObject {
    Q_OBJECT
public:
    struct Row {
        // A symbol name.
        QString icon;
        QString label;
        QString value;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // `storage` must outlive the model; numbers are written in `locale`.
    PropertiesSidebarModel(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, Storage& storage,
        QLocale locale = QLocale::system(), QObject* parent = nullptr);
    ~PropertiesSidebarModel() override;

    // Reads the job's cached summary from the store.
    void reload();
    const std::optional<CachedSummary>& cachedSummary() const { return m_cached; }

    // Model, Provider, Language (unless the language is the default), Words
    // and Compression; empty without a cached summary.
    QList<Row> summaryRows() const;
    // Input and output tokens, only when both counts are known.
    QList<Row> tokenRows() const;

    static QString notConfiguredText();

Q_SIGNALS:
    // Anything the rows show may differ.
    void changed();

private:
    std::shared_ptr<Model::TranscribeJob> m_job;
    ::Settings& m_settings;
    Storage& m_storage;
    QLocale m_locale;
    std::optional<CachedSummary> m_cached;
};

} // namespace Summarization
