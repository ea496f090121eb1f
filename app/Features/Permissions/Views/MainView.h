#pragma once

#include "Features/Permissions/Models/Onboarding.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class Sheet;

namespace Permissions {

class Model;

// The permissions onboarding, shown as a sheet: a welcome, one row per
// permission with its state and button, the restart hint while typing into
// other applications is not possible, and "Done". Rows are read again
// whenever the application becomes active.
class MainView : public QWidget {
    Q_OBJECT

public:
    // `restart` quits the application in order and starts it again. `rows`
    // are the kinds to list; none lists every one (the settings' page).
    // `reason` is the line under the welcome that says why they are listed.
    MainView(Model& model, std::function<void()> restart, const QList<Kind>& rows = {}, const QString& reason = {},
        QWidget* parent = nullptr);

    // The sheet over `parent` holding a new onboarding of `rows` (none:
    // every one); it deletes itself when closed and clears the model's flag
    // then.
    static Sheet* present(Model& model, std::function<void()> restart, QWidget* parent, const QList<Kind>& rows = {},
        const QString& reason = {});

    Onboarding& onboarding() { return m_onboarding; }
    QPushButton* rowButton(Kind kind) const;
    // The kinds listed, in order.
    QList<Kind> shownRows() const;
    QWidget* restartHint() const { return m_restartHint; }

Q_SIGNALS:
    void doneClicked();

private:
    static qsizetype rowIndex(Kind kind);
    void rebuild();

    Onboarding m_onboarding;
    std::function<void()> m_restart;
    QList<QWidget*> m_rows;
    QList<QPushButton*> m_buttons;
    QList<QLabel*> m_states;
    QWidget* m_restartHint = nullptr;
};

} // namespace Permissions
