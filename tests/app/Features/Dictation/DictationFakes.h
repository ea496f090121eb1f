#pragma once

#include "Features/Dictation/Services/Capture.h"
#include "Features/Dictation/Services/VolumeService.h"

#include <functional>
#include <optional>

#include <map>
#include <mutex>
#include <vector>

namespace DictationTest {

using Dictation::OutputMute;

// Outputs whose writes may take only after a few tries; every write is kept.
class FakeOutputs final : public OutputMute {
public:
    struct Output {
        QString name;
        bool muted = false;
        // Writes that do not take before one does.
        int ignoredWrites = 0;
    };
    struct Write {
        Id output;
        bool muted;
    };

    explicit FakeOutputs(std::map<Id, Output> outputs)
        : m_outputs(std::move(outputs))
    {
    }

    QList<Id> outputs() const override
    {
        std::lock_guard lock(m_mutex);
        QList<Id> ids;
        for (const auto& [id, output] : m_outputs)
            ids.append(id);
        return ids;
    }
    bool isMuted(Id output) const override
    {
        std::lock_guard lock(m_mutex);
        return m_outputs.at(output).muted;
    }
    void setMuted(Id id, bool muted) override
    {
        std::lock_guard lock(m_mutex);
        m_writes.push_back({id, muted});
        Output& output = m_outputs.at(id);
        if (output.ignoredWrites > 0)
            --output.ignoredWrites;
        else
            output.muted = muted;
    }
    QString name(Id output) const override
    {
        std::lock_guard lock(m_mutex);
        return m_outputs.at(output).name;
    }

    std::vector<Write> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    void setIgnoredWrites(Id id, int count)
    {
        std::lock_guard lock(m_mutex);
        m_outputs.at(id).ignoredWrites = count;
    }

private:
    mutable std::mutex m_mutex;
    std::map<Id, Output> m_outputs;
    std::vector<Write> m_writes;
};

using Chunk = Dictation::Capture::Chunk;

// Buffers pushed by the test; `stop()` may push one last buffer that was
// already on its way, as a real source's last callback can.
class FakeSource final : public Dictation::Capture::Source {
public:
    struct State {
        Core::Channel<Chunk> chunks;
        bool started = false;
        bool refuses = false;
        std::optional<Chunk> lastOnStop;
        // Pushed as the source starts, like a microphone's first buffer.
        std::optional<Chunk> firstOnStart;
        // Called as the source starts and stops, on the capture's thread.
        std::function<void()> onStart;
        std::function<void()> onStop;
    };

    explicit FakeSource(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    QString name() const override { return QStringLiteral("fake microphone"); }
    bool start(Core::Channel<Chunk> chunks, QString* error) override
    {
        if (m_state->refuses) {
            *error = QStringLiteral("No such entity");
            return false;
        }
        m_state->chunks = chunks;
        m_state->started = true;
        if (m_state->onStart)
            m_state->onStart();
        if (m_state->firstOnStart)
            m_state->chunks.push(*m_state->firstOnStart);
        return true;
    }
    void stop() override
    {
        if (m_state->started && m_state->lastOnStop)
            m_state->chunks.push(*std::exchange(m_state->lastOnStop, std::nullopt));
        if (m_state->started && m_state->onStop)
            m_state->onStop();
        m_state->started = false;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace DictationTest
