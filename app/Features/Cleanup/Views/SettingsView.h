#pragma once

#include <QMessageBox>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace SettingsRows {
class Switch;
}

namespace Cleanup::Models {
class Cleaner;
class CleanupPage;
class Settings;
} // namespace Cleanup::Models

namespace Cleanup::Views {

// The "Cleanup" settings page: the automatic switch, what a clean-up
// removes, the retention period and "Cleanup now", with the alerts that
// say what would go before anything does and what went afterwards.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Models::Settings& model, Models::Cleaner& cleaner, QWidget* parent = nullptr);

    Models::CleanupPage& page() const { return *m_page; }

private:
    struct AlertButton {
        QString text;
        QMessageBox::ButtonRole role;
        std::function<void()> action;
    };
    // A window-modal message box; each button closes it and runs its action.
    void showAlert(const QString& title, const QString& message, const QList<AlertButton>& buttons);

    void showMode();
    void showPolicy();
    void showRetention();
    void showBusy();
    void showLastCleanup();

    Models::Settings& m_model;
    Models::CleanupPage* m_page;
    SettingsRows::Switch* m_automatic = nullptr;
    QRadioButton* m_audioOnly = nullptr;
    QRadioButton* m_completeHistory = nullptr;
    QComboBox* m_retention = nullptr;
    QPushButton* m_cleanupNow = nullptr;
    QLabel* m_lastCleanup = nullptr;
};

} // namespace Cleanup::Views
