/*
 * Supplies default answers for the device layer, keeps its change handlers by token, and holds the
 * one shared implementation in a slot that starts with FakeDevices and is not left empty.
 */
#include "Utilities/CoreAudio/Devices.h"

#include "Utilities/CoreAudio/FakeDevices.h"

namespace {

std::unique_ptr<Devices>& devicesSlot()
{
    static std::unique_ptr<Devices> devices = std::make_unique<FakeDevices>();
    return devices;
}

} // namespace

Devices::TransportType Devices::transportType(const QString&) const
{
    return TransportType::unknown;
}

bool Devices::isLikelyClamshellMode() const
{
    return false;
}

bool Devices::isBuiltInMicrophone(const QString& uniqueId) const
{
    if (transportType(uniqueId) == TransportType::builtIn)
        return true;
    // Without a built-in transport type the identifier's text decides: three patterns ignore case,
    // while the last prefix must match exactly.
    const QString lower = uniqueId.toLower();
    return lower.contains(QLatin1String("builtinmicrophone")) || lower.contains(QLatin1String("built-in"))
        || lower.contains(QLatin1String("builtin")) || uniqueId.startsWith(QLatin1String("AppleHDAEngineInput:"));
}

int Devices::addDevicesChangedHandler(ChangeHandler handler) const
{
    const int token = m_nextToken++;
    m_changeHandlers.emplace(token, std::move(handler));
    return token;
}

void Devices::removeDevicesChangedHandler(int token) const
{
    m_changeHandlers.erase(token);
}

void Devices::notifyDevicesChanged() const
{
    // A handler may remove itself (or another); run over a copy.
    const auto handlers = m_changeHandlers;
    // A handler removed by an earlier one in this round is still called, because the copy holds
    // it.
    for (const auto& [token, handler] : handlers)
        handler();
}

const Devices& Devices::shared()
{
    return *devicesSlot();
}

std::unique_ptr<Devices> Devices::replaceShared(std::unique_ptr<Devices> devices)
{
    if (!devices)
        devices = std::make_unique<FakeDevices>();
    // After the swap the parameter holds the former implementation, now the caller's; references
    // taken from shared() before last only as long as it does.
    std::swap(devicesSlot(), devices);
    return devices;
}
