#pragma once

#include "Models/TrascribeJob/TranscribeJob.h"

#include <QPointer>
#include <QWidget>

class CircleProgressView;
class ExportMenu;
class ExportMenuModel;
class QHBoxLayout;
class QLabel;
class QToolButton;
class Settings;

namespace Model {
class BusyProcess;
}

namespace TranscriptView {

class ToolsBarModel;
class TranscriptFilterDialog;

namespace ToolsPicker {
class LanguageMenu;
class ModelMenu;
} // namespace ToolsPicker

// The row of controls above a job's transcript: its speech model and
// language, refresh, the sidebar and reading-view toggles, the running work
// with its time left and cancel, and once the job has a finished transcript
// the search field, the filter, copy and export. The screen answers refresh
// and cancel, and hands in the search field.
class ToolsView : public QWidget {
    Q_OBJECT

public:
    ToolsView(Model::TranscribeJobPtr job, ::Settings& settings, Model::BusyProcess& busy, QWidget* parent = nullptr);
    ~ToolsView() override;

    ToolsBarModel* model() const { return m_model; }

    // The search field goes between the cancel button and the filter; it is
    // shown with copy and export. The bar takes it.
    void setSearchField(QWidget* field);
    QWidget* searchField() const { return m_search; }
    // The speakers and properties toggles stay hidden until the screen has
    // the sidebars they open.
    void setSidebarTogglesShown(bool shown);

    ToolsPicker::ModelMenu* modelMenu() const { return m_modelMenu; }
    ToolsPicker::LanguageMenu* languageMenu() const { return m_languageMenu; }
    TranscriptFilterDialog* filterDialog() const { return m_filter; }
    ExportMenu* exportMenu() const { return m_exportMenu; }
    QToolButton* copyButton() const { return m_copy; }

Q_SIGNALS:
    void refreshRequested();
    void cancelRequested(Model::TranscribeStatus::Stage stage);

private:
    QToolButton* toolbarButton(const QString& objectName, const QString& symbol, const QString& text);
    void update();
    void updateCopy();

    Model::TranscribeJobPtr m_job;
    ToolsBarModel* m_model;
    ExportMenuModel* m_exportModel;
    QHBoxLayout* m_row;
    ToolsPicker::ModelMenu* m_modelMenu;
    ToolsPicker::LanguageMenu* m_languageMenu;
    QToolButton* m_refresh;
    QToolButton* m_speakers;
    QToolButton* m_viewMode;
    QToolButton* m_properties;
    QWidget* m_progress;
    QLabel* m_description;
    QLabel* m_percent = nullptr;
    QLabel* m_eta;
    CircleProgressView* m_ring;
    QWidget* m_cancel;
    QPointer<QWidget> m_search;
    TranscriptFilterDialog* m_filter;
    QToolButton* m_copy;
    QToolButton* m_export;
    ExportMenu* m_exportMenu;
    bool m_sidebarToggles = false;
};

} // namespace TranscriptView
