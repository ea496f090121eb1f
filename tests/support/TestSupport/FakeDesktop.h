#pragma once

#include "Services/Desktop/KeyMonitor.h"
#include "Services/Desktop/KeyPresser.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QKeySequence>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace TestSupport {

// A clipboard in memory whose change count grows at every write, as the
// desktop's does. Readable from any thread.
class FakeClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override
    {
        return setEntries({{QStringLiteral("text/plain"), text.toUtf8()}});
    }
    bool setEntries(const QList<Entry>& entries) override
    {
        std::lock_guard lock(m_mutex);
        m_entries = entries;
        ++m_changes;
        return true;
    }
    QList<Entry> snapshot() const override
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear() override
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        ++m_changes;
    }
    QString text() const override
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.mimeType == u"text/plain")
                return QString::fromUtf8(entry.data);
        }
        return {};
    }
    quint64 changeCount() const override
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    quint64 m_changes = 0;
};

// Records the keys typed, each with the clipboard's text at that moment.
class FakeKeyPresser final : public KeyPresser {
public:
    explicit FakeKeyPresser(const Clipboard& clipboard)
        : m_clipboard(clipboard)
    {
    }
    void press(QKeyCombination key) override { record(QStringLiteral("down "), key); }
    void release(QKeyCombination key) override { record(QStringLiteral("up "), key); }
    // "down Ctrl+V with <clipboard text>", in order.
    QStringList typed() const
    {
        std::lock_guard lock(m_mutex);
        return m_typed;
    }

private:
    void record(const QString& what, QKeyCombination key)
    {
        std::lock_guard lock(m_mutex);
        m_typed.append(what + QKeySequence(key).toString(QKeySequence::PortableText) + QStringLiteral(" with ")
            + m_clipboard.text());
    }
    const Clipboard& m_clipboard;
    mutable std::mutex m_mutex;
    QStringList m_typed;
};

// A paste watch the test fires; or none at all, as on a desktop without one.
class FakeKeyMonitor final : public KeyMonitor {
public:
    explicit FakeKeyMonitor(bool available = true)
        : m_available(available)
    {
    }

    std::unique_ptr<Watch> watchPaste(std::function<void()> onPaste) override
    {
        if (!m_available)
            return nullptr;
        auto state = m_state;
        state->onPaste = std::move(onPaste);
        ++state->watching;
        return std::make_unique<Active>(state);
    }

    // The user types Ctrl+V. Main thread.
    void paste() const
    {
        if (m_state->watching > 0 && m_state->onPaste)
            m_state->onPaste();
    }
    int watching() const { return m_state->watching; }

private:
    struct State {
        std::function<void()> onPaste;
        int watching = 0;
    };
    class Active final : public Watch {
    public:
        explicit Active(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        ~Active() override
        {
            --m_state->watching;
            m_state->onPaste = nullptr;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    bool m_available;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace TestSupport
