#pragma once

#include <QWidget>

// The Microphone page: it shows the microphone settings view of the audio
// capture feature, which builds it over the General section, and adds
// nothing of its own.
class MicrophoneView : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child.
    explicit MicrophoneView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};
