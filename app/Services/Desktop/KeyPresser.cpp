#include "Services/Desktop/KeyPresser.h"

#include "Core/SharedSlot.h"

#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcKeyPresser, "KeyboardService")

namespace {

class UnavailableKeyPresser final : public KeyPresser {
public:
    void press(QKeyCombination) override { note(); }
    void release(QKeyCombination) override { note(); }

private:
    void note()
    {
        // The exchange sets the flag and answers its old value in one step, so of several threads
        // typing at once just one logs.
        if (!m_told.exchange(true))
            qCWarning(lcKeyPresser, "Typing into other applications is not available");
    }
    std::atomic<bool> m_told{false};
};

Core::SharedSlot<KeyPresser, UnavailableKeyPresser>& keyPresserSlot()
{
    static Core::SharedSlot<KeyPresser, UnavailableKeyPresser> presser;
    return presser;
}

} // namespace

KeyPresser& KeyPresser::shared()
{
    return keyPresserSlot().get();
}

std::unique_ptr<KeyPresser> KeyPresser::replaceShared(std::unique_ptr<KeyPresser> presser)
{
    return keyPresserSlot().replace(std::move(presser));
}
