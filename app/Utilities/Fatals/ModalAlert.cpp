#include "Utilities/Fatals/ModalAlert.h"

#include <cstdio>
#include <mutex>

namespace {

// Without a display there is no one to answer an alert; it is written out so
// the reason is not lost, and counts as dismissed.
class StandardErrorPresenter : public ModalAlertPresenter {
public:
    void runModal(const ModalAlert& alert) override
    {
        QString text = alert.message;
        if (!alert.informativeText.isEmpty())
            text += u'\n' + alert.informativeText;
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        std::fflush(stderr);
    }

    bool needsMainThread() const override { return false; }
};

std::mutex& modalAlertMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ModalAlertPresenter>& modalAlertSlot()
{
    static std::shared_ptr<ModalAlertPresenter> presenter = std::make_shared<StandardErrorPresenter>();
    return presenter;
}

} // namespace

std::shared_ptr<ModalAlertPresenter> ModalAlertPresenter::shared()
{
    std::lock_guard lock(modalAlertMutex());
    return modalAlertSlot();
}

void ModalAlertPresenter::setShared(std::shared_ptr<ModalAlertPresenter> presenter)
{
    std::lock_guard lock(modalAlertMutex());
    modalAlertSlot() = presenter ? std::move(presenter) : std::make_shared<StandardErrorPresenter>();
}
