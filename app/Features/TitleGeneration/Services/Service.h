#pragma once

#include "Core/Error.h"

#include <QFuture>
#include <QString>

#include <memory>

class Settings;

namespace Karvex {
class Client;
}

namespace Store {
class JobStore;
}

namespace TitleGeneration {

// Why no title could be made, in the words the user reads.
class TitleGenerationError : public Core::Error {
public:
    enum class Case {
        emptyInput,
        noLLMConfiguration,
        emptyOutput,
    };

    explicit TitleGenerationError(Case kind);

    Case kind() const { return m_case; }

private:
    Case m_case;
};

// Makes a title for a stored job with the active language model, from the
// job's cached summary when it has one, else from the start of its
// transcript. The caller decides what to do with the title.
class Service {
public:
    virtual ~Service() = default;

    // The shared service, made on first use, asking the shared client.
    static Service& shared();
    // Puts `replacement` in place of the shared service and hands back the
    // previous one. For tests.
    static std::unique_ptr<Service> replaceShared(std::unique_ptr<Service> replacement);
    // A service asking `client`; null asks the shared client at each call.
    static std::unique_ptr<Service> make(std::shared_ptr<Karvex::Client> client = {});

    // The new title: one line of at most 100 characters. Throws
    // TitleGenerationError, or the client's error unchanged. Worker thread
    // (the cache and the settings are read on the main thread); blocks while
    // the model answers.
    virtual QString generateTitle(
        const QString& jobId, const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings)
        = 0;

    // The title in a model's answer: its first line that is not blank,
    // without Markdown or HTML marks, a leading "Title:" or the quotes round
    // it, cut to 100 characters; empty when nothing is left.
    static QString cleanTitle(const QString& answer);

    // Whether a title can be asked for at all: a language model is set up
    // (the active configuration of the summaries). Main thread.
    static bool isAvailable(const ::Settings& settings);

    // Asks the shared service on a worker; the future fails with what it
    // threw. Main thread.
    static QFuture<QString> generateInBackground(
        const QString& jobId, const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings);
};

} // namespace TitleGeneration
