#pragma once

#include "Engines/EngineCycle.h"

#include "Karvex/Engine.h"
#include "Karvex/Environment.h"

#include <algorithm>
#include <memory>

namespace Karvex {

// An engine that speaks HTTP on the engine cycle. Each provider says how
// its request is made and how its answers read; the round itself, the
// status rules and the stream's ending are the cycle's.
class CycleEngine : public Engine, public std::enable_shared_from_this<CycleEngine> {
public:
    Result complete(const QString& systemPrompt, const QString& userText, const Options& options, const Model& model,
        const Config& config, std::stop_token stop = {}) final;
    Core::Channel<Event> stream(const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) final;

protected:
    struct Call {
        HTTPRequest request;
        // Empty for a server that takes none.
        QString key;
    };

    explicit CycleEngine(Environment environment);

    // Reads the key and builds the request; throws Karvex::Error for a call
    // that cannot be sent.
    virtual Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const
        = 0;
    // The provider's name in messages.
    virtual QString name() const = 0;
    virtual std::unique_ptr<StreamParser> parser() const = 0;
    // A one-shot answer's result; throws DecodingError for an answer that
    // is not the provider's record.
    virtual Result decodeAnswer(const QByteArray& body) const = 0;

    // A failed status of a streamed call, with what the provider said.
    virtual Error failedStatus(const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const;
    // Where an error body carries its message.
    virtual ProviderFailure::MessagePlaces messagePlaces() const { return ProviderFailure::MessagePlaces::nested; }
    virtual EngineCycle::Refusals refusals() const { return EngineCycle::Refusals::auth; }
    // What to check when the server cannot be reached.
    virtual QString reachHint() const { return QStringLiteral("Check your internet connection or firewall."); }

    const Environment& environment() const { return m_environment; }

    // The entry of `provider` in a table of descriptors; none when absent.
    template <typename Descriptor>
    static const Descriptor* descriptorIn(const QList<Descriptor>& table, Provider provider)
    {
        const auto found = std::find_if(
            table.begin(), table.end(), [provider](const Descriptor& d) { return d.provider == provider; });
        return found == table.end() ? nullptr : &*found;
    }

    // The usual request headers: the body's type, then what the answer may
    // be, then `extra`.
    static QList<HTTPRequest::Header> headers(bool streamed, QList<HTTPRequest::Header> extra = {});

private:
    Environment m_environment;
};

} // namespace Karvex
