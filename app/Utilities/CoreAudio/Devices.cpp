#include "Utilities/CoreAudio/Devices.h"

#include "Utilities/CoreAudio/FakeDevices.h"

namespace {

std::unique_ptr<Devices>& sharedSlot()
{
    static std::unique_ptr<Devices> devices = std::make_unique<FakeDevices>();
    return devices;
}

} // namespace

const Devices& Devices::shared()
{
    return *sharedSlot();
}

std::unique_ptr<Devices> Devices::replaceShared(std::unique_ptr<Devices> devices)
{
    if (!devices)
        devices = std::make_unique<FakeDevices>();
    std::swap(sharedSlot(), devices);
    return devices;
}
