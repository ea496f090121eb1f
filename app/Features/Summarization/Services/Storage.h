#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Summarization {

// The summarization store, "SummarizationStore.sqlite" in the folder
// "Summarization" of the application's data folder. So far only its older
// prompt table (`CustomPrompt`) is read, for the one-time import into the
// prompt library; nothing here creates or changes the file.
class Storage {
public:
    static inline const QString folderName = QStringLiteral("Summarization");
    static inline const QString fileName = QStringLiteral("SummarizationStore.sqlite");

    // The shared store over `defaultPath()`, made on first use.
    static Storage& shared();
    // Puts `replacement` in place of the shared store (tests); answers the
    // previous one.
    static std::unique_ptr<Storage> replaceShared(std::unique_ptr<Storage> replacement);

    // <applicationSupport>/Summarization/SummarizationStore.sqlite
    static QString defaultPath();

    Storage();
    explicit Storage(QString path);

    const QString& path() const { return m_path; }

    // Whether a file stands at the store's path; nothing is opened.
    bool storeExists() const;

    // The older prompts as summarization prompt values (icon "doc.text",
    // colour "blue"), in that store's display order. Empty when there is no
    // store file; none when the file cannot be read, which is logged.
    std::optional<QList<Prompts::Prompt>> fetchPrompts() const;

private:
    QString m_path;
};

} // namespace Summarization
