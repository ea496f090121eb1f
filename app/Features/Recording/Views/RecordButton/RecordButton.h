#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

// The recording sheet's large round control: a red dot inside a ring while
// not recording, a pause symbol inside the ring while recording. Each press
// flips `isRecording`; what that means (start, pause, resume) is the
// sheet's to decide. Space presses it when no other control takes the key.
class RecordButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)

public:
    explicit RecordButton(QWidget* parent = nullptr);

    bool isRecording() const { return m_recording; }
    // Changes the look with the animation, without a press.
    void setRecording(bool recording);
    // Whether pressing in the record look resumes a paused recording; only
    // the accessible name changes ("Resume" instead of "Record").
    void setResumes(bool resumes);

    void setButtonColor(const QColor& color);
    void setBorderColor(const QColor& color);

    // 0 shows the dot, 1 the pause symbol; between them while animating.
    double lookProgress() const { return m_progress; }

    QSize sizeHint() const override { return {50, 50}; }

Q_SIGNALS:
    void isRecordingChanged(bool recording);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;

private:
    void updateName();
    QRectF square() const;

    bool m_recording = false;
    bool m_resumes = false;
    double m_progress = 0;
    QColor m_buttonColor;
    QColor m_borderColor;
    QVariantAnimation* m_animation;
};
