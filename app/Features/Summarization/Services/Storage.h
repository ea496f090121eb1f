#pragma once

#include "Features/Prompts/Models/OlderPrompts.h"
#include "Features/Prompts/Models/Prompt.h"
#include "Features/Summarization/Services/CachedSummary.h"
#include "Utilities/Persistence/LazyDatabase.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Summarization {

// The summarization store, "SummarizationStore.sqlite" in the folder
// "Summarization" of the application's data folder: the last summary of each
// job (`ResponseCache`) with what produced it (`ResponseLabel`), and the
// prompt list of earlier versions (`CustomPrompt`), which is only read, for
// the one-time import into the prompt library.
//
// The file is opened by the first operation that needs it and kept open; it
// is written with a full sync, and each save and purge is one transaction, so
// a write lands whole or not at all. A file that is no store of this schema
// is moved aside once per run and a fresh store begun; any other failure
// leaves the files alone and is tried again by the next operation. Failures
// are logged, never thrown: a load answers nothing and a write does nothing.
//
// Main thread only; workers go through `Core::postToMain`. Summary and
// prompt texts are never logged.
class Storage : public QObject, public Prompts::OlderPrompts {
    Q_OBJECT
public:
    using Opener = Persistence::LazyDatabase::Opener;

    static inline const QString folderName = QStringLiteral("Summarization");
    static inline const QString fileName = QStringLiteral("SummarizationStore.sqlite");

    // The shared store over `defaultPath()`, made on first use.
    static Storage& shared();
    // Puts `replacement` in place of the shared store (tests); answers the
    // previous one.
    static std::unique_ptr<Storage> replaceShared(std::unique_ptr<Storage> replacement);

    // <applicationSupport>/Summarization/SummarizationStore.sqlite
    static QString defaultPath();
    static const Persistence::SqliteDatabase::Schema& schema();
    // Opens with the schema and a full sync of every commit.
    static std::unique_ptr<Persistence::SqliteDatabase> open(
        const QString& path, Persistence::SqliteDatabase::OpenFailure* failure);

    Storage();
    explicit Storage(QString path, QObject* parent = nullptr);
    // `opener` stands in for opening the file (tests of stores that cannot
    // be opened).
    Storage(QString path, Opener opener, QObject* parent = nullptr);
    ~Storage() override;

    const QString& path() const { return m_database.path(); }

    // Whether a file stands at the store's path; nothing is opened.
    bool storeExists() const override;

    // The job's summary, or none when it has none or the store cannot be
    // read. A job without a store file creates none.
    std::optional<CachedSummary> loadSummary(const QString& jobId);
    // Stores the job's summary, and what produced it, in place of the one
    // it had; absent values replace present ones.
    void save(const QString& summary, const std::optional<QString>& prompt, std::optional<qint64> inputTokens,
        std::optional<qint64> outputTokens, const QString& jobId, const std::optional<SummaryLabel>& label = std::nullopt);
    // Forgets the job's summary; nothing is written when it has none.
    void purge(const QString& jobId);

    // The older prompts as summarization prompt values (icon "doc.text",
    // colour "blue"), in that store's display order. Empty when there is no
    // store file; none when the file cannot be read, which is logged. Once
    // the store is open they are read through it.
    std::optional<QList<Prompts::Prompt>> fetchPrompts() const override;

Q_SIGNALS:
    // After a save or a purge that changed the job's summary.
    void changed(const QString& jobId);

private:
    Persistence::LazyDatabase m_database;
};

} // namespace Summarization
