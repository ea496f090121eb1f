#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;

namespace TranscriptView {

// A speaker's 24-point badge: a disc in the speaker's colour with the
// initials, or a white question mark on the full colour for a blank name and
// the unassigned speaker.
class SpeakerAvatar : public QWidget {
    Q_OBJECT

public:
    static constexpr int size = 24;

    SpeakerAvatar(const QString& content, const QColor& color, QWidget* parent = nullptr);

    void setContent(const QString& content);
    void setColor(const QColor& color);
    QString content() const { return m_content; }
    QColor color() const { return m_color; }
    // What the centre shows: the initials, or "?".
    QString centre() const;
    // The disc is drawn in the full colour (else at 20 %).
    bool fullDisc() const;

    QSize sizeHint() const override { return {size, size}; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_content;
    QColor m_color;
};

// One row of eleven dots, the speaker palette; the dot of the current colour
// is ringed. Clicking a dot reports its colour and does nothing else.
class SpeakerColorPickerView : public QWidget {
    Q_OBJECT

public:
    SpeakerColorPickerView(const QColor& selectedColor, QWidget* parent = nullptr);

    const QList<QToolButton*>& dots() const { return m_dots; }
    // The ringed dot; none when the colour is outside the palette.
    std::optional<int> ringedDot() const { return m_ringed; }
    static QColor dotColor(int index);

Q_SIGNALS:
    void colorSelected(const QColor& color);

private:
    QList<QToolButton*> m_dots;
    std::optional<int> m_ringed;
};

} // namespace TranscriptView
