/*
 * Keeps one panel object for the process behind a mutex. A caller gets its own shared pointer, so
 * the lock is not held while a panel is open, and an object replaced meanwhile lives on until that
 * call ends.
 */
#include "Utilities/FileSystem/FilePanels.h"

#include <mutex>

namespace {

class NoFilePanels : public FilePanels {
public:
    std::optional<QUrl> runSavePanel(const SaveOptions&) override { return std::nullopt; }
    std::optional<QUrl> runOpenPanel(const OpenOptions&) override { return std::nullopt; }
};

std::mutex& filePanelsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FilePanels>& filePanelsSlot()
{
    static std::shared_ptr<FilePanels> panels = std::make_shared<NoFilePanels>();
    return panels;
}

} // namespace

QList<QUrl> FilePanels::runOpenPanelForItems(const OpenOptions& options)
{
    if (const auto chosen = runOpenPanel(options))
        return {*chosen};
    return {};
}

std::shared_ptr<FilePanels> FilePanels::shared()
{
    std::lock_guard lock(filePanelsMutex());
    return filePanelsSlot();
}

void FilePanels::setShared(std::shared_ptr<FilePanels> panels)
{
    std::lock_guard lock(filePanelsMutex());
    // The slot never holds null, so callers use shared() without a test.
    filePanelsSlot() = panels ? std::move(panels) : std::make_shared<NoFilePanels>();
}
