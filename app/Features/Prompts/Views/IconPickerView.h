#pragma once

#include "Features/Prompts/Models/IconCatalogue.h"
#include "Features/Prompts/Models/PromptColor.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListView;
class QStringListModel;

namespace Prompts {

// One of the colour dots: a 20-pixel disc, ringed in white while chosen.
class ColorDot : public QAbstractButton {
    Q_OBJECT
public:
    ColorDot(PromptColor color, QWidget* parent = nullptr);

    PromptColor color() const { return m_color; }
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PromptColor m_color;
    bool m_chosen = false;
};

// The popup in which a prompt's icon and colour are picked: a search field,
// a grid of at most 200 symbols tinted in the chosen colour, and the eleven
// colour dots. Picking an icon or a colour reports it and leaves the popup
// open, so both are picked in one opening; a click elsewhere in the
// application or Escape closes it. It is a frameless window of its own
// rather than a menu-like popup, so that a screen reader finds it among the
// application's windows. It owns no prompt: the caller writes what is
// reported and may set the choice back.
class IconPickerView : public QWidget {
    Q_OBJECT
public:
    // `source` gives the catalogue, read once when the popup first shows.
    IconPickerView(const QString& selectedIcon, PromptColor selectedColor,
        IconCatalogue::Source source = defaultSource(), QWidget* parent = nullptr);

    // The symbols the application's symbol table can draw.
    static IconCatalogue::Source defaultSource();

    // Keeps this far inside the window it opens over.
    static constexpr int windowInset = 8;

    // Shows the popup under `anchor` (in `anchor`'s coordinates), moved as
    // far as needed to lie inside `anchor`'s window.
    void popup(QWidget* anchor, const QRect& anchorRect);
    // Where a popup of `size` wanted at `wanted` goes to lie inside `within`
    // (global coordinates); inside by `windowInset` where it fits.
    static QPoint placement(const QSize& size, const QPoint& wanted, const QRect& within);

    QString selectedIcon() const { return m_selectedIcon; }
    void setSelectedIcon(const QString& icon);
    PromptColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(PromptColor color);

    QLineEdit* searchField() const { return m_search; }
    QListView* grid() const { return m_grid; }
    // The names the grid shows now.
    QStringList shownNames() const;
    QList<ColorDot*> colorDots() const { return m_dots; }

Q_SIGNALS:
    void iconPicked(const QString& icon);
    void colorPicked(Prompts::PromptColor color);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void pickIcon(const QModelIndex& index);

    QString m_selectedIcon;
    PromptColor m_selectedColor;
    IconCatalogue::Source m_source;
    IconCatalogue m_catalogue;
    QLineEdit* m_search;
    QListView* m_grid;
    QStringListModel* m_names;
    QList<ColorDot*> m_dots;
    // The control that opened the popup: a click on it toggles the popup
    // there, so it is not a click elsewhere.
    QPointer<QWidget> m_anchor;
};

} // namespace Prompts
