#include "Features/Dictation/Services/Slots.h"

#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcDictationSlots, "Dictation")

namespace Dictation {

namespace {

// Says once per slot that nothing fills it.
class Unfilled {
public:
    explicit Unfilled(const char* what)
        : m_what(what)
    {
    }
    void note() const
    {
        if (!m_told.exchange(true))
            qCWarning(lcDictationSlots, "%s is not available", m_what);
    }

private:
    const char* m_what;
    mutable std::atomic<bool> m_told{false};
};

class NoDelivery final : public Delivery {
public:
    bool mayPostEvents() const override
    {
        m_unfilled.note();
        return false;
    }
    void deliver(const QString&, bool) override { m_unfilled.note(); }

private:
    Unfilled m_unfilled{"Delivering dictated text"};
};

class NoIndicator final : public IndicatorControl {
public:
    void show(Core::Channel<float>) override { m_unfilled.note(); }
    void progress() override { m_unfilled.note(); }
    void enhance() override { m_unfilled.note(); }
    void waitUntilOut() override { m_unfilled.note(); }
    void showAccessibilityError() override { m_unfilled.note(); }
    void showEnhancementError(const QString&) override { m_unfilled.note(); }
    void showCaptureError(const QString&) override { m_unfilled.note(); }
    void dismiss() override { m_unfilled.note(); }

private:
    Unfilled m_unfilled{"The dictation indicator"};
};

class NoHistoryPanels final : public HistoryPanels {
public:
    void showNewPanel() override { m_unfilled.note(); }

private:
    Unfilled m_unfilled{"The dictation history panel"};
};

} // namespace

std::shared_ptr<Delivery> Delivery::unavailable()
{
    return std::make_shared<NoDelivery>();
}

std::shared_ptr<IndicatorControl> IndicatorControl::unavailable()
{
    return std::make_shared<NoIndicator>();
}

std::shared_ptr<HistoryPanels> HistoryPanels::unavailable()
{
    return std::make_shared<NoHistoryPanels>();
}

} // namespace Dictation
