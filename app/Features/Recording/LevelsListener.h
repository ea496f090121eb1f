#pragma once

#include "Features/Recording/Models/LevelStream.h"

#include <QObject>

#include <optional>

namespace Recording {

// Turns one source's levels (dBFS) into the number of lit bars, 0 to 10, that
// every level meter shows. Smoothed, so a meter neither flickers nor lags.
class LevelsListener : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentLevel READ currentLevel NOTIFY currentLevelChanged)

public:
    using QObject::QObject;
    ~LevelsListener() override;

    int currentLevel() const { return m_currentLevel; }

    // Follows `stream` instead of the one followed before. When the stream
    // ends the meter keeps its last value.
    void start(LevelStreamPtr stream);
    // Stops following and puts the meter back to 0.
    void cancel();
    // One level, as if it came from the stream.
    void receive(float level);

Q_SIGNALS:
    void currentLevelChanged();

private:
    static constexpr int levelsCount = 10;
    int m_currentLevel = 0;
    std::optional<float> m_recentEMA;
    LevelStreamPtr m_stream;
};

} // namespace Recording
