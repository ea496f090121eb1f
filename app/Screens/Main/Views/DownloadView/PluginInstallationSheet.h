#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class Sheet;

namespace Model {
class DownloadController;
}

namespace Views {

// The sheet that installs the video-download plug-in: the installation
// starts the moment it shows; a bar follows it, a failure reads "Failed to
// install plugin" in place, and "Cancel" (or Escape) stops it, cleans up
// and closes. It closes by itself once the plug-in is installed.
class PluginInstallationSheet : public QWidget {
    Q_OBJECT
public:
    // Shows the sheet over `parent`'s window; it deletes itself when closed.
    static Sheet* present(Model::DownloadController& controller, QWidget* parent);

    explicit PluginInstallationSheet(Model::DownloadController& controller, QWidget* parent = nullptr);

    QProgressBar* bar() const { return m_bar; }
    QLabel* errorLabel() const { return m_error; }

private:
    void follow();

    Model::DownloadController& m_controller;
    QLabel* m_hint;
    QLabel* m_error;
    QProgressBar* m_bar;
};

} // namespace Views
