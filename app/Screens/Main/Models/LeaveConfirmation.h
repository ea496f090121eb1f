#pragma once

#include "Models/ShownJob/LeaveAsker.h"

#include <QObject>
#include <QString>

#include <memory>

class Settings;

namespace Model {

class Main;

// The leave question of the main window: raised by the interface model's
// notice flag, answered by "Leave" or "Stay". Main thread.
class LeaveConfirmation : public QObject {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Do you want to leave?");

    LeaveConfirmation(Main& model, Settings& settings, std::shared_ptr<LeaveAsker> asker, QObject* parent = nullptr);

    // The question's text for the job on screen.
    static QString message(const Main& model);

private:
    void ask();

    Main& m_model;
    Settings& m_settings;
    std::shared_ptr<LeaveAsker> m_asker;
    bool m_asking = false;
};

} // namespace Model
