#pragma once

#include "Screens/Main/Models/Commands.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace Menus {

class CommandHandlers;

// Fills `menu` with `items`; choosing one hands it to `handlers`.
void fill(QMenu& menu, const QList<Commands::Item>& items, CommandHandlers& handlers);

// The main window's menu bar, built again from the window's focus whenever
// it may have changed, so that menus and items that do not apply are left
// out. Main thread.
class MainMenuBar : public QObject {
    Q_OBJECT

public:
    using FocusSource = std::function<Commands::Focus()>;
    using TranscriptSettings = std::function<const SettingsSections::Transcript*()>;

    MainMenuBar(QMenuBar& bar, FocusSource focus, TranscriptSettings transcript, CommandHandlers& handlers,
        QObject* parent = nullptr);

    // Builds the menus again; rebuilds asked for while a menu is open wait
    // until it closes.
    void rebuild();

    QStringList menuTitles() const;
    // The action of `id` on the bar now (the first one); null when absent.
    QAction* action(Commands::Id id) const;

private:
    QPointer<QMenuBar> m_bar;
    FocusSource m_focus;
    TranscriptSettings m_transcript;
    CommandHandlers& m_handlers;
};

} // namespace Menus
