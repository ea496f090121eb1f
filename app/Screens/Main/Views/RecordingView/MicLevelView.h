#pragma once

#include "Features/Recording/Models/State.h"

#include <QPointer>
#include <QWidget>

namespace Recording {
class LevelsListener;
}

// A level meter: the source's symbol, then ten segments lit up to the
// listener's level while recording (all unlit in any other state, paused
// included). It follows the listener from its first change after the meter
// was made.
class MicLevelView : public QWidget {
    Q_OBJECT

public:
    // Which source the meter stands for.
    struct AudioMeterType {
        enum Kind { microphone, systemAudio };
        Kind kind = microphone;
        // Microphone: false when the sheet records no microphone.
        bool enabled = true;
        // System audio: the chosen application's freedesktop icon name, or
        // empty for a generic window symbol.
        QString appIconName;
    };

    MicLevelView(AudioMeterType type, Recording::LevelsListener& listener, QWidget* parent = nullptr);

    void setState(Recording::State::Kind state);
    // Which of the ten segments show lit now.
    QList<bool> litSegments() const;
    // The symbol shown in front of the segments.
    QString symbolName() const;
    // Drawn at this size about its centre, 1 being its own: a meter that
    // enters the sheet grows in.
    void setScale(double scale);
    double scale() const { return m_scale; }

    QSize sizeHint() const override;
    // Never squeezed: the symbol and the segments need their height.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioMeterType m_type;
    QPointer<Recording::LevelsListener> m_listener;
    Recording::State::Kind m_state = Recording::State::idle;
    int m_level = 0;
    double m_scale = 1;
};
