/*
 * Answers the AudioServer::Queries interface from plain fields, so a test decides what the sound
 * server says. Each query reads the fields anew and returns a copy, so a change made between two
 * queries shows in the next answer. source() and monitorOf() build entries for the source list;
 * the index and the running flag are left for the test to set.
 */
#pragma once

#include "Utilities/CoreAudio/AudioServer.h"

// Sound-server answers set by the test; `reachable` false answers as a
// server that is not running.
struct ScriptedServer final : AudioServer::Queries {
    QList<AudioServer::Source> sourceList;
    QList<AudioServer::Sink> sinkList;
    QList<AudioServer::SinkInput> inputList;
    AudioServer::Defaults defaultNames;
    bool reachable = true;

    QList<AudioServer::Source> sources() const override { return reachable ? sourceList : QList<AudioServer::Source>(); }
    QList<AudioServer::Sink> sinks() const override { return reachable ? sinkList : QList<AudioServer::Sink>(); }
    QList<AudioServer::SinkInput> sinkInputs() const override
    {
        return reachable ? inputList : QList<AudioServer::SinkInput>();
    }
    std::optional<AudioServer::Defaults> defaults() const override
    {
        // An empty optional means that no server answered; a reachable one gives a value even if
        // no names were set.
        return reachable ? std::optional(defaultNames) : std::nullopt;
    }
};

inline AudioServer::Source source(QString name, QString description, QString formFactor = {}, QString bus = {},
    std::uint32_t card = AudioServer::noIndex)
{
    AudioServer::Source made;
    made.name = std::move(name);
    made.description = std::move(description);
    made.formFactor = std::move(formFactor);
    made.bus = std::move(bus);
    made.card = card;
    return made;
}

inline AudioServer::Source monitorOf(const QString& sink)
{
    AudioServer::Source made = source(sink + QStringLiteral(".monitor"), QStringLiteral("Monitor of ") + sink);
    made.isMonitor = true;
    return made;
}
