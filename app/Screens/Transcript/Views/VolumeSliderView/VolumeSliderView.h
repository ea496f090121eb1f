#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace Views {

// The compact volume control of the transcript player bar: mute, a bar that
// follows the pointer from 0 to 150 %, and maximum. It edits the volume only
// through its binding.
class VolumeSliderView : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    explicit VolumeSliderView(Binding volume, QWidget* parent = nullptr);

    // The volume for a pointer at `x` on a bar `width` wide: 0 to 1.5, drawn
    // to 1 near 100 % and to the ends near them.
    static double volumeAt(double x, double width);
    // "Volume: N%", or "Muted" at 0.
    static QString helpText(double volume);

    double previousVolume() const { return m_previousVolume; }
    QAbstractButton* muteButton() const { return m_mute; }
    QAbstractButton* maximumButton() const { return m_maximum; }
    QWidget* bar() const { return m_bar; }

    // Repaints after the volume changed elsewhere.
    void refresh();

private:
    friend class VolumeBar;
    void toggleMute();
    void toggleMaximum();
    void dragTo(double x, double width);

    Binding m_volume;
    double m_previousVolume = 1.0;
    QAbstractButton* m_mute = nullptr;
    QAbstractButton* m_maximum = nullptr;
    QWidget* m_bar = nullptr;
};

} // namespace Views
