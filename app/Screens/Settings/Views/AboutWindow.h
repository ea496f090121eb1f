#pragma once

#include <QWidget>

// The application's About window: the About view with 20 pixels around it,
// titled "About " and the application's name, made once and shown again.
class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // Shows the window, brings it to the front and gives it the focus.
    void present();
};
