#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class PluginSection;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class Settings;

namespace Downloading {
class PluginManager;
}

// The Downloads page: the three download preferences, and the video-download
// plug-in's row when a plug-in manager is installed (without one the
// "Plugins" group is left out). The preferences are edited in place in the
// General section; the page is rebuilt when the root replaces it, while the
// plug-in row's state lasts as long as the page.
class DownloadsView : public QWidget {
    Q_OBJECT

public:
    DownloadsView(Settings& settings, std::shared_ptr<Downloading::PluginManager> manager, QWidget* parent = nullptr);

    // Null without a plug-in manager.
    PluginSection* pluginSection() const { return m_plugin; }
    // The delete confirmation while it is open.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

private:
    void build();
    QWidget* pluginGroup();
    void showPluginRow();
    void showPluginProgress();
    void confirmDelete();

    Settings& m_settings;
    PluginSection* m_plugin = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_pluginTitle = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_pluginSize = nullptr;
    QWidget* m_trailing = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
