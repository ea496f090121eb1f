#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class Settings;
class Sheet;

namespace Model {
class DownloadController;
class LeaveAsker;
} // namespace Model

namespace Views {

class UrlView;

// The web-address download of the landing page: the address bar, and the
// controller's questions (plug-in required, download failed, upgrade
// available, a link's address) and its failure messages, asked and told
// through the main window's asker, and the installation sheet.
class DownloadView : public QWidget {
    Q_OBJECT
public:
    DownloadView(Model::DownloadController& controller, Settings& settings, std::shared_ptr<Model::LeaveAsker> asker,
        QWidget* parent = nullptr);
    ~DownloadView() override;

    UrlView* urlView() const { return m_urlView; }
    // Under the bar: why the address was refused or the download failed.
    QLabel* messageLabel() const { return m_message; }
    // The installation sheet while it shows.
    Sheet* installationSheet() const;

private:
    // Asks once the current event is over, so a question never opens inside
    // the change that raised it.
    void askLater(void (DownloadView::*question)());
    // Asks `question` when `shown`; whether the user confirmed.
    bool ask(bool shown, const QString& question, const QString& message, const QString& confirm,
        const QString& cancel);
    void askInstallation();
    void askUpgrade();
    // A failure no plug-in update mends, told with its reason.
    void tellFailure();
    void askUpgradeInstall();
    void askStart();
    void followSheet();
    void followMessage();

    Model::DownloadController& m_controller;
    std::shared_ptr<Model::LeaveAsker> m_asker;
    UrlView* m_urlView;
    QLabel* m_message;
    QPointer<Sheet> m_sheet;
};

} // namespace Views
