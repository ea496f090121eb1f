#pragma once

#include <QFrame>
#include <QImage>

class FaviconFetcher;
class InlineCancelButton;
class QLabel;
class QLineEdit;
class Settings;

namespace Model {
class DownloadController;
}

namespace Views {

class DownloadProgressView;
class DownloadSettingsButton;
class StartDownloadButton;

// The address bar: the site's icon, the address field, the download's
// status, and "Start" (for a valid address), "Retry" (after a failure) or
// the inline "Cancel" (while a download runs), then the download settings
// button. A rounded bar at
// most 600 pixels wide; it shows and edits the main model's current
// download through the controller.
class UrlView : public QFrame {
    Q_OBJECT
public:
    UrlView(Model::DownloadController& controller, Settings& settings, QWidget* parent = nullptr);
    ~UrlView() override;

    QSize sizeHint() const override;

    QLineEdit* field() const { return m_field; }
    QLabel* icon() const { return m_icon; }
    DownloadProgressView* progressView() const { return m_progress; }
    StartDownloadButton* startButton() const { return m_start; }
    StartDownloadButton* retryButton() const { return m_retry; }
    InlineCancelButton* cancelButton() const { return m_cancel; }
    DownloadSettingsButton* settingsButton() const { return m_settings; }
    // The last address check of the field's text.
    bool isValid() const { return m_valid; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void textChanged(const QString& text);
    void followStatus();
    void showIcon(const QImage& image);

    Model::DownloadController& m_controller;
    QLabel* m_icon;
    QLineEdit* m_field;
    DownloadProgressView* m_progress;
    StartDownloadButton* m_start;
    StartDownloadButton* m_retry;
    InlineCancelButton* m_cancel;
    DownloadSettingsButton* m_settings;
    FaviconFetcher* m_favicons;
    bool m_valid = false;
};

} // namespace Views
