#pragma once

#include <QCheckBox>
#include <QSignalBlocker>
#include <QWidget>

#include <functional>

class QFrame;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// The building blocks every settings page is made of: sections with an
// optional heading over a group box, rows separated by dividers, and the
// small switches the rows carry.
namespace SettingsRows {

// A switch-style toggle at the small size, drawn without its label; the
// label it would have shows only as its accessible name.
class Switch : public QCheckBox {
    Q_OBJECT

public:
    explicit Switch(const QString& hiddenLabel, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A section of a page: the heading (headline font, semibold) when there is
// one, then a group box holding rows with a divider between two rows.
class Section : public QWidget {
    Q_OBJECT

public:
    // `topInset` is extra space above the heading.
    explicit Section(const QString& header, QWidget* parent = nullptr, int topInset = 0);

    // Appends `row` (taken as a child), after a divider when it is not the
    // first row.
    void addRow(QWidget* row);

    QLabel* headerLabel() const { return m_header; }
    QGroupBox* box() const { return m_box; }

private:
    QLabel* m_header = nullptr;
    QGroupBox* m_box = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// The thin line between two rows of a group box.
QFrame* divider();

// A page's headline above its groups: plain text, semibold, a tenth larger
// than body text.
QLabel* headline(const QString& text, QWidget* parent);

// A row: the title (body text) with the description under it when there is
// one (smaller, secondary colour), a flexible space, then `control` (may be
// null). Inset 6 pixels left and right, 4 top and bottom.
QWidget* row(const QString& title, const QString& description, QWidget* control);

// The smaller secondary text of descriptions and captions.
void makeSecondary(QLabel* label, double scale = 0.9);

// A page's column of sections, 15 pixels apart.
QVBoxLayout* pageLayout(QWidget* page);

// A switch showing one flag of a settings section and storing each change
// the user makes through the flag's setter; it follows changes made
// elsewhere without storing them again.
template <typename Section>
Switch* boundSwitch(const QString& hiddenLabel, Section& section, bool (Section::*get)() const,
    void (Section::*set)(bool), void (Section::*changed)())
{
    auto* control = new Switch(hiddenLabel);
    control->setChecked((section.*get)());
    // Toggled rather than clicked: assistive technologies toggle without a click.
    QObject::connect(control, &QAbstractButton::toggled, &section, [&section, set](bool on) { (section.*set)(on); });
    QObject::connect(&section, changed, control, [control, &section, get] {
        const QSignalBlocker blocker(control);
        control->setChecked((section.*get)());
        control->update();
    });
    return control;
}

// Runs `action` each time `widget` comes on screen, for as long as it lives.
void onEachShow(QWidget* widget, std::function<void()> action);

} // namespace SettingsRows
