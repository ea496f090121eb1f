#include "Utilities/LogCollector/Clipboard.h"

#include <mutex>

namespace {

class NoClipboard : public Clipboard {
public:
    bool setText(const QString&) override { return false; }
};

std::mutex& clipboardMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Clipboard>& clipboardSlot()
{
    static std::shared_ptr<Clipboard> clipboard = std::make_shared<NoClipboard>();
    return clipboard;
}

} // namespace

std::shared_ptr<Clipboard> Clipboard::shared()
{
    std::lock_guard lock(clipboardMutex());
    return clipboardSlot();
}

void Clipboard::setShared(std::shared_ptr<Clipboard> clipboard)
{
    std::lock_guard lock(clipboardMutex());
    clipboardSlot() = clipboard ? std::move(clipboard) : std::make_shared<NoClipboard>();
}
