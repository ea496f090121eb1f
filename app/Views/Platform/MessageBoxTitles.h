#pragma once

#include <QObject>

class QMessageBox;

namespace Views {

// Message boxes are narrow, and a window manager cuts a title longer than
// the box ("Re-run T… — Orvanta"). Watching the application, this gives
// every message box the application's name as its title and leads its body
// with the title it had where the body has no message under its main line,
// so the question is read whole; the box keeps that title as its accessible
// name.
class MessageBoxTitles : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxTitles(QObject* parent = nullptr);

    // What a box shows: the application's name on top, its title in the body.
    static void retitle(QMessageBox& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Views
