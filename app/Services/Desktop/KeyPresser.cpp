#include "Services/Desktop/KeyPresser.h"

#include "Core/SharedSlot.h"

#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcKeyPresser, "KeyboardService")

namespace {

class Unavailable final : public KeyPresser {
public:
    void press(QKeyCombination) override { note(); }
    void release(QKeyCombination) override { note(); }

private:
    void note()
    {
        if (!m_told.exchange(true))
            qCWarning(lcKeyPresser, "Typing into other applications is not available");
    }
    std::atomic<bool> m_told{false};
};

Core::SharedSlot<KeyPresser, Unavailable>& slot()
{
    static Core::SharedSlot<KeyPresser, Unavailable> presser;
    return presser;
}

} // namespace

KeyPresser& KeyPresser::shared()
{
    return slot().get();
}

std::unique_ptr<KeyPresser> KeyPresser::replaceShared(std::unique_ptr<KeyPresser> presser)
{
    return slot().replace(std::move(presser));
}
