#pragma once

#include "Features/Recording/Models/State.h"

#include <QPointer>
#include <QWidget>

namespace Recording {
class LevelsListener;
}

// The panel's five-bar level meter: bars light up to the listener's level
// while recording and enabled, and are all gray otherwise. It follows the
// listener from its first change after the meter was made.
class MiniAudioLevelView : public QWidget {
    Q_OBJECT

public:
    MiniAudioLevelView(Recording::LevelsListener& listener, bool enabled, QWidget* parent = nullptr);

    void setState(Recording::State::Kind state);
    QList<bool> lights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Recording::LevelsListener> m_listener;
    const bool m_enabled;
    Recording::State::Kind m_state = Recording::State::idle;
    int m_level = 0;
};
