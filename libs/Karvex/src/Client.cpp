#include "Karvex/Client.h"

#include "Karvex/Error.h"

#include <mutex>

namespace Karvex {

namespace {

// Stands in until the provider engines exist: no provider is registered.
class UnregisteredClient final : public Client {
public:
    Result performNonStreaming(const Request&, const Config&, std::stop_token) override
    {
        throw Error(Error::Case::unknown, QStringLiteral("Provider not registered"));
    }
};

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Client>& sharedSlot()
{
    static std::shared_ptr<Client> client = std::make_shared<UnregisteredClient>();
    return client;
}

} // namespace

std::shared_ptr<Client> Client::shared()
{
    const std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

std::shared_ptr<Client> Client::replaceShared(std::shared_ptr<Client> client)
{
    const std::lock_guard lock(sharedMutex());
    std::swap(sharedSlot(), client);
    return client;
}

} // namespace Karvex
