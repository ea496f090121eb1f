#pragma once

#include "Sonari/VoiceEngines/Event.h"

#include "Core/Channel.h"

#include <QByteArray>

#include <algorithm>
#include <exception>
#include <vector>

// Everything a run's stream carried, read to its end on the test's thread.
struct Collected {
    std::vector<Sonari::VoiceEngines::Event> events;
    std::exception_ptr error;

    std::vector<Sonari::VoiceEngines::Event> ofKind(Sonari::VoiceEngines::Event::Kind kind) const
    {
        std::vector<Sonari::VoiceEngines::Event> found;
        for (const auto& event : events) {
            if (event.kind == kind)
                found.push_back(event);
        }
        return found;
    }

    QList<Dorvel::Segment> segments() const
    {
        QList<Dorvel::Segment> all;
        for (const auto& event : ofKind(Sonari::VoiceEngines::Event::Kind::didComputeSegments))
            all.append(event.state.segments);
        return all;
    }

    QString text() const
    {
        QString joined;
        for (const auto& segment : segments())
            joined += segment.text();
        return joined;
    }
};

inline Collected collect(Core::Channel<Sonari::VoiceEngines::Event> stream)
{
    Collected collected;
    try {
        while (auto event = stream.next())
            collected.events.push_back(std::move(*event));
    } catch (...) {
        collected.error = std::current_exception();
    }
    return collected;
}

// A 16-bit mono PCM WAV file of `samples` (in [-1, 1]) at `rate`.
inline QByteArray wavFile(const std::vector<float>& samples, int rate)
{
    QByteArray data;
    for (const float sample : samples) {
        const auto value = static_cast<qint16>(std::max(-1.0f, std::min(1.0f, sample)) * 32767.0f);
        data.append(char(value & 0xff));
        data.append(char((value >> 8) & 0xff));
    }
    const auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    const auto le32 = [&le](quint32 v) { return le(v, 4); };
    const auto le16 = [&le](quint16 v) { return le(v, 2); };
    QByteArray file = "RIFF" + le32(36 + quint32(data.size())) + "WAVE";
    file += "fmt " + le32(16) + le16(1) + le16(1) + le32(quint32(rate)) + le32(quint32(rate) * 2) + le16(2) + le16(16);
    file += "data" + le32(quint32(data.size())) + data;
    return file;
}
