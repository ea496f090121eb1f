#pragma once

#include "Processing/Transcoder/Transcoder.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

struct Transcoder::Silence {
    // A stretch of time: a silence, or an active span between silences.
    struct QuietPlace {
        double startSeconds = 0;
        double endSeconds = 0;
        double durationSeconds = 0;
        friend bool operator==(const QuietPlace&, const QuietPlace&) = default;
    };

    // What a detection found.
    class Tracker {
    public:
        virtual ~Tracker() = default;
        // The active spans, in time order.
        virtual QList<QuietPlace> activity() const = 0;
        // The silences found, in time order.
        virtual QList<QuietPlace> silences() const = 0;
        // True when no silence was found.
        virtual bool isEmpty() const = 0;
    };

    // The result for a file that could not be probed.
    class TrackerEmpty final : public Tracker {
    public:
        QList<QuietPlace> activity() const override { return {}; }
        QList<QuietPlace> silences() const override { return {}; }
        bool isEmpty() const override { return true; }
    };

    class TrackerResult final : public Tracker {
    public:
        TrackerResult(MediaProperties properties, QList<QuietPlace> segments)
            : m_properties(std::move(properties))
            , m_segments(std::move(segments))
        {
        }
        const MediaProperties& properties() const { return m_properties; }
        // The silences, each widened by 0.1 s on both sides, as found.
        const QList<QuietPlace>& segments() const { return m_segments; }

        // The spans before, between and after the silences. The last span
        // runs from the start of the silence after the last active span to
        // the end of the file.
        QList<QuietPlace> activity() const override;
        QList<QuietPlace> silences() const override { return m_segments; }
        bool isEmpty() const override { return m_segments.isEmpty(); }

    private:
        MediaProperties m_properties;
        QList<QuietPlace> m_segments;
    };

    // Reads the silences out of one detection's log lines.
    class TrackerParser {
    public:
        explicit TrackerParser(MediaProperties properties)
            : m_properties(std::move(properties))
        {
        }
        void track(const QString& message);

        const MediaProperties& properties() const { return m_properties; }
        const QList<QuietPlace>& segments() const { return m_segments; }
        // The start of the last silence begun, as logged (not widened).
        std::optional<double> lastStart() const { return m_start; }

    private:
        MediaProperties m_properties;
        QList<QuietPlace> m_segments;
        std::optional<double> m_start;
    };

    // Runs ffmpeg's silence detection over the file. Never fails: a file
    // that cannot be probed gives a `TrackerEmpty`, a failed or stopped run
    // the silences found until then. `stop` ends this detection's run only.
    static std::unique_ptr<Tracker> detect(
        const QString& path, const QList<Transcoder::Config>& config, std::stop_token stop = {});

    // What `listen` found in a file.
    enum class Sound {
        heard, // some of it is louder than the noise level
        none, // the detection found silence over its whole length
        unknown, // not probed, not run to its end, or still undecided at the time limit
    };
    // The same detection, ended at the first sound it hears, so that a file
    // with sound costs seconds whatever its length; only a silent one is
    // read to its end, and no longer than `limit`. A file shorter than the
    // shortest silence the detection reports counts as heard.
    static Sound listen(const QString& path, const QList<Transcoder::Config>& config, std::chrono::milliseconds limit,
        std::stop_token stop = {});
};
