#pragma once

#include "Features/Summarization/Models/SummaryPaneController.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class ExternalUrlOpener;
class PromptCloudView;
class PromptsPanelView;
class SummaryViewModel;
class SummaryWebView;
class ToolbarView;

// The summary pane of a job: the toolbar's place, one of five states (no
// model, failure, prompt choice, the summary page, an empty result) and the
// prompt panel floating over the lower part. Thin over its controller and
// view model. The summarization views install their maker at start; while
// none is installed the transcript screen has no summary mode to offer.
class SummaryView : public QWidget {
    Q_OBJECT
public:
    using Maker = std::function<QWidget*(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)>;

    static bool isRegistered();
    // The pane for `job`, or none while no maker is installed.
    static QWidget* make(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent);
    // Installs `maker` (an empty one removes it) and answers the previous one.
    static Maker registerMaker(Maker maker);
    // Installs the maker of this pane over the application's settings.
    static void install(::Settings& settings);

    SummaryView(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings,
        std::shared_ptr<ExternalUrlOpener> opener = {}, QWidget* parent = nullptr);
    ~SummaryView() override;

    SummaryPaneController& controller() const { return *m_controller; }
    SummaryViewModel& viewModel() const { return *m_model; }
    PromptsPanelView* panel() const { return m_panel; }
    PromptCloudView* cloud() const { return m_cloud; }
    // The page while a summary shows or runs; null otherwise.
    SummaryWebView* webView() const { return m_webView; }
    // Where the summary toolbar goes.
    QWidget* toolbarSlot() const { return m_toolbarSlot; }
    ToolbarView* toolbar() const { return m_toolbar; }
    SummaryPaneController::ContentState shownState() const { return m_shownState; }
    // Names the prompt or question of the summary shown.
    QLabel* summaryLabel() const { return m_summaryLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeMessagePage(const QString& icon, const QString& title, QLabel** subtitle);
    // The failure of a run over a summary kept on screen, with Retry.
    QWidget* makeFailureBanner();
    QLabel* makeSummaryLabel();
    void showLabel();
    // The label's text cut to the pane's width.
    void fitLabel();
    QWidget* makeNoModelPage();
    void showState();
    void placePanel();
    void openAddPromptSheet();

    std::shared_ptr<Model::TranscribeJob> m_job;
    ::Settings& m_settings;
    std::shared_ptr<ExternalUrlOpener> m_opener;
    std::unique_ptr<SummaryViewModel> m_model;
    std::unique_ptr<SummaryPaneController> m_controller;
    QWidget* m_toolbarSlot;
    ToolbarView* m_toolbar;
    QStackedWidget* m_states;
    QWidget* m_noModelPage;
    QWidget* m_failedPage;
    QLabel* m_failureMessage = nullptr;
    QWidget* m_cloudPage;
    PromptCloudView* m_cloud;
    QWidget* m_summaryPage;
    QWidget* m_failureBanner = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QString m_labelText;
    SummaryWebView* m_webView = nullptr;
    QWidget* m_emptyPage;
    PromptsPanelView* m_panel;
    SummaryPaneController::ContentState m_shownState = SummaryPaneController::ContentState::empty;
};

} // namespace Summarization
