#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a demanding user (or a screen reader's) finds wrong in a window, as
// one line per fault naming the widget: the path of object names and class
// names from the window down, so a failure says where to look.
namespace WindowAudit {

// True when `name` reads as words: not empty, and not an identifier made
// of joined words ("SummarizationPromptsAddButton", "run_button").
// A control whose name is its own object name fails as well.
bool isWords(const QString& name);

// The first Mac key glyph in `text` (⌘ ⏎ ⌥ ⇧ ⌃ …), or an empty string.
QString macKeyGlyph(const QString& text);

// Where `widget` sits under its window.
QString pathOf(const QWidget* widget);

// Every visible control under `window` that takes the focus (and every
// button) whose accessible name is not words, every combo box named by its
// value instead of its label, every check box or radio button named other
// than the words it shows, every control named other than its label, and
// every group given a name that is not words.
QStringList unnamedControls(const QWidget* window);

// Every visible text under `window` (labels, buttons, tool tips, menu items,
// the rows of lists and trees) that writes a key with a Mac glyph.
QStringList macShortcutTexts(const QWidget* window);

// Every visible label or button under `window` whose text does not fit it,
// every child that reaches outside its parent, and every two sibling
// controls that overlap. What scrolls inside a scroll area may reach
// outside it.
QStringList layoutFaults(const QWidget* window);

// Every visible tool button under `window` that opens a menu and draws the
// menu's arrow in its corner, under its text, where a push button would
// keep it beside the text.
QStringList arrowsUnderText(const QWidget* window);

// Every visible wrapped label under `window` too low for all its lines.
QStringList cutLines(const QWidget* window);

} // namespace WindowAudit
