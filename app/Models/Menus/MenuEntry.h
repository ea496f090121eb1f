#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

namespace TranscriptView {

// One entry of a menu as plain data: the views turn it into a QMenu, tests
// read it directly.
struct MenuEntry {
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    // Already escaped for a menu: a literal "&" is written "&&".
    QString text;
    // A symbol name ("trash"); empty for a title-only entry.
    QString icon;
    QKeySequence shortcut;
    bool enabled = true;
    std::function<void()> run;
    QList<MenuEntry> children;

    static MenuEntry separator() { return MenuEntry{Kind::separator, {}, {}, {}, true, {}, {}}; }
    static MenuEntry item(QString text, QString icon, std::function<void()> run, QKeySequence shortcut = {})
    {
        return MenuEntry{Kind::action, std::move(text), std::move(icon), std::move(shortcut), true, std::move(run), {}};
    }
    static MenuEntry submenu(QString text, QString icon, QList<MenuEntry> children)
    {
        return MenuEntry{Kind::submenu, std::move(text), std::move(icon), {}, true, {}, std::move(children)};
    }
};

// A text from outside (a speaker's name) as a menu shows it literally.
QString menuText(const QString& plain);

} // namespace TranscriptView
