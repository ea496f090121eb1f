#include "Features/Summarization/Views/SummaryView.h"

#include "Features/Prompts/Views/EditorView.h"
#include "Features/Summarization/Models/SummaryViewModel.h"
#include "Features/Summarization/Utilities/ExternalUrlOpener.h"
#include "Features/Summarization/Views/PromptCloudView.h"
#include "Features/Summarization/Views/PromptsPanelView.h"
#include "Features/Summarization/Views/SummaryWebView.h"
#include "Features/Summarization/Views/ToolbarView.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QFrame>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Summarization {

namespace {

constexpr int panelMargin = 16;
constexpr int stateIconSize = 48;
constexpr int cloudMaxWidth = 600;
constexpr int cloudSpaceBelow = 90;

SummaryView::Maker& installed()
{
    static SummaryView::Maker maker;
    return maker;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* symbolLabel(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Styles::tintedSymbol(symbol, parent->palette().color(QPalette::PlaceholderText), stateIconSize,
        parent->devicePixelRatioF(), parent->style()));
    return label;
}

} // namespace

bool SummaryView::isRegistered()
{
    return bool(installed());
}

QWidget* SummaryView::make(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)
{
    return installed() ? installed()(job, parent) : nullptr;
}

SummaryView::Maker SummaryView::registerMaker(Maker maker)
{
    return std::exchange(installed(), std::move(maker));
}

void SummaryView::install(::Settings& settings)
{
    registerMaker([&settings](const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent) -> QWidget* {
        return new SummaryView(job, settings, {}, parent);
    });
}

SummaryView::SummaryView(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings,
    std::shared_ptr<ExternalUrlOpener> opener, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_settings(settings)
    , m_opener(opener ? std::move(opener) : ExternalUrlOpener::desktop())
    , m_model(std::make_unique<SummaryViewModel>(m_job))
    , m_controller(std::make_unique<SummaryPaneController>(*m_model, settings, m_job))
    , m_toolbarSlot(new QWidget(this))
    , m_states(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("SummaryPane"));
    m_toolbarSlot->setObjectName(QStringLiteral("SummaryToolbarSlot"));
    auto* toolbarRow = new QVBoxLayout(m_toolbarSlot);
    toolbarRow->setContentsMargins(8, 8, 8, 8);
    m_toolbar = new ToolbarView(m_job, settings,
        {[this] { m_model->refresh(m_settings); }, [this] { m_model->clear(); }}, m_toolbarSlot);
    toolbarRow->addWidget(m_toolbar);
    m_toolbar->model().follow(*m_model);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    m_noModelPage = makeNoModelPage();
    m_failedPage = makeMessagePage(QStringLiteral("exclamationmark.triangle.fill"), tr("Summarization Failed"),
        &m_failureMessage);
    m_cloudPage = new QWidget(m_states);
    m_cloud = new PromptCloudView(m_cloudPage);
    m_cloud->setMaximumWidth(cloudMaxWidth);
    auto* cloudColumn = new QVBoxLayout(m_cloudPage);
    cloudColumn->setContentsMargins(0, 0, 0, cloudSpaceBelow);
    cloudColumn->addStretch(1);
    cloudColumn->addWidget(m_cloud, 0, Qt::AlignHCenter);
    m_summaryPage = new QWidget(m_states);
    auto* summaryColumn = new QVBoxLayout(m_summaryPage);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(0);
    summaryColumn->addWidget(makeFailureBanner());
    summaryColumn->addWidget(makeSummaryLabel());
    m_emptyPage = makeMessagePage(QStringLiteral("sparkles"), tr("Empty Summary"), nullptr);
    for (QWidget* page : {m_noModelPage, m_failedPage, m_cloudPage, m_summaryPage, m_emptyPage})
        m_states->addWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbarSlot);
    column->addWidget(divider);
    column->addWidget(m_states, 1);

    m_panel = new PromptsPanelView(
        settings,
        [this] {
            m_controller->reloadPrompts();
            return m_controller->cloudPrompts();
        },
        this);
    m_panel->raise();
    m_panel->setLoading(m_job && m_job->isSummarizing());

    connect(m_panel, &PromptsPanelView::textEdited, this,
        [this](const QString& text) { m_model->setCustomPromptDraft(text); });
    connect(m_panel, &PromptsPanelView::runRequested, m_controller.get(), &SummaryPaneController::run);
    connect(m_panel, &PromptsPanelView::cancelRequested, m_controller.get(), &SummaryPaneController::cancel);
    connect(m_panel, &PromptsPanelView::addPromptRequested, this, &SummaryView::openAddPromptSheet);
    connect(m_panel, &PromptsPanelView::promptSelected, m_controller.get(),
        &SummaryPaneController::selectedInPanel);
    connect(m_cloud, &PromptCloudView::promptSelected, m_controller.get(), &SummaryPaneController::selectFromCloud);
    connect(m_controller.get(), &SummaryPaneController::cloudPromptsChanged, this,
        [this] { m_cloud->setPrompts(m_controller->cloudPrompts()); });

    connect(m_controller.get(), &SummaryPaneController::contentStateInputsChanged, this, &SummaryView::showState);
    connect(m_model.get(), &SummaryViewModel::summaryTextChanged, this, &SummaryView::showState);
    connect(m_model.get(), &SummaryViewModel::errorMessageChanged, this, &SummaryView::showState);
    connect(m_model.get(), &SummaryViewModel::flagsChanged, this, &SummaryView::showState);
    connect(m_model.get(), &SummaryViewModel::activeLabelChanged, this, &SummaryView::showLabel);
    if (m_job) {
        connect(m_job.get(), &Model::TranscribeJob::isSummarizingChanged, this, [this] {
            m_panel->setLoading(m_job->isSummarizing());
            showState();
        });
    }
    showState();
    showLabel();
}

SummaryView::~SummaryView()
{
    // The page goes before the renderer it is attached to; leaving stops the
    // pane's own run, whose end reaches no reaction of this half-gone pane.
    disconnect(m_model.get(), nullptr, this, nullptr);
    disconnect(m_model.get(), nullptr, &m_toolbar->model(), nullptr);
    disconnect(m_controller.get(), nullptr, this, nullptr);
    if (m_job)
        disconnect(m_job.get(), nullptr, this, nullptr);
    delete m_webView;
    m_webView = nullptr;
    m_controller.reset();
}

QWidget* SummaryView::makeMessagePage(const QString& icon, const QString& title, QLabel** subtitle)
{
    auto* page = new QWidget(m_states);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(symbolLabel(icon, page));
    column->addWidget(secondaryLabel(title, page));
    QLabel* line = secondaryLabel(subtitle ? QString() : tr("The summarization didn't return results or was cancelled"), page);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setContentsMargins(20, 0, 20, 0);
    column->addWidget(line);
    column->addStretch(1);
    if (subtitle)
        *subtitle = line;
    return page;
}

QWidget* SummaryView::makeFailureBanner()
{
    m_failureBanner = new QWidget(m_summaryPage);
    m_failureBanner->setObjectName(QStringLiteral("SummaryFailureBanner"));
    auto* row = new QHBoxLayout(m_failureBanner);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), m_failureBanner));
    m_bannerMessage = new QLabel(m_failureBanner);
    m_bannerMessage->setObjectName(QStringLiteral("SummaryFailureMessage"));
    // What a server said is shown as it is, never as markup.
    m_bannerMessage->setTextFormat(Qt::PlainText);
    m_bannerMessage->setWordWrap(true);
    m_bannerMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_bannerMessage, 1);
    auto* retry = new QPushButton(tr("Retry"), m_failureBanner);
    retry->setObjectName(QStringLiteral("SummaryRetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { m_model->refresh(m_settings); });
    row->addWidget(retry);
    m_failureBanner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_failureBanner->hide();
    return m_failureBanner;
}

QLabel* SummaryView::makeSummaryLabel()
{
    m_summaryLabel = new QLabel(m_summaryPage);
    m_summaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    // A typed question is the user's text, a title the library's: neither
    // is markup.
    m_summaryLabel->setTextFormat(Qt::PlainText);
    // One line, cut at its end where it is long (its whole text in its tool
    // tip): the summary below takes the rest of the pane.
    m_summaryLabel->setWordWrap(false);
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summaryLabel->setContentsMargins(24, 10, 24, 2);
    m_summaryLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont font = m_summaryLabel->font();
    font.setBold(true);
    m_summaryLabel->setFont(font);
    m_summaryLabel->hide();
    return m_summaryLabel;
}

void SummaryView::showLabel()
{
    const std::optional<SummaryLabel>& label = m_model->activeLabel();
    if (!label || label->text.trimmed().isEmpty()) {
        m_summaryLabel->clear();
        m_summaryLabel->hide();
        return;
    }
    const QString text = label->text.simplified();
    m_labelText
        = label->kind == SummaryLabel::Kind::question ? tr("Question: %1").arg(text) : tr("Prompt: %1").arg(text);
    m_summaryLabel->setAccessibleName(m_labelText);
    m_summaryLabel->setToolTip(m_labelText);
    fitLabel();
    m_summaryLabel->show();
}

void SummaryView::fitLabel()
{
    const QMargins margins = m_summaryLabel->contentsMargins();
    const int room = std::max(0, width() - margins.left() - margins.right());
    m_summaryLabel->setText(m_summaryLabel->fontMetrics().elidedText(m_labelText, Qt::ElideRight, room));
}

QWidget* SummaryView::makeNoModelPage()
{
    auto* page = new QWidget(m_states);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch(1);
    QLabel* symbol = symbolLabel(QStringLiteral("sparkles"), page);
    symbol->setContentsMargins(0, 0, 0, 8);
    column->addWidget(symbol);
    QLabel* heading = secondaryLabel(tr("No Intelligence Model"), page);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    column->addWidget(secondaryLabel(tr("Add an AI model to enable summarization"), page));
    auto* button = new SettingsButton([this] { m_controller->chooseModelSettingsPage(); }, page);
    button->setText(tr("Add Intelligence Model"));
    button->setAccessibleName(tr("Add Intelligence Model"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    column->addSpacing(8);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void SummaryView::showState()
{
    m_shownState = m_controller->contentState();
    using State = SummaryPaneController::ContentState;
    switch (m_shownState) {
    case State::noModel:
        m_states->setCurrentWidget(m_noModelPage);
        break;
    case State::failed:
        m_failureMessage->setText(m_model->errorMessage().value_or(QString()));
        m_states->setCurrentWidget(m_failedPage);
        break;
    case State::promptChoice:
        m_states->setCurrentWidget(m_cloudPage);
        break;
    case State::summary:
        if (!m_webView) {
            m_webView = new SummaryWebView(m_model->renderer(), m_opener, QStringLiteral(":/"), m_summaryPage);
            static_cast<QVBoxLayout*>(m_summaryPage->layout())->addWidget(m_webView, 1);
        }
        m_bannerMessage->setText(m_model->errorMessage().value_or(QString()));
        m_failureBanner->setVisible(m_model->errorMessage().has_value());
        m_states->setCurrentWidget(m_summaryPage);
        break;
    case State::empty:
        m_states->setCurrentWidget(m_emptyPage);
        break;
    }
    // The page goes with the state; a later summary makes a fresh one.
    if (m_shownState != State::summary && m_webView) {
        delete m_webView;
        m_webView = nullptr;
    }
    if (m_panel->text() != m_model->customPromptDraft())
        m_panel->setText(m_model->customPromptDraft());
}

void SummaryView::placePanel()
{
    const int width = std::max(0, this->width() - 2 * panelMargin);
    const int height = m_panel->sizeHint().height();
    m_panel->setGeometry(panelMargin, this->height() - panelMargin - height, width, height);
    m_panel->raise();
    // The summary ends above the field, so that its text is never drawn
    // over it (the web page paints above the widgets beside it).
    m_summaryPage->layout()->setContentsMargins(0, 0, 0, height + 2 * panelMargin);
}

void SummaryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanel();
    fitLabel();
}

void SummaryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_controller->appear();
    placePanel();
}

void SummaryView::hideEvent(QHideEvent* event)
{
    // A minimised window is still there; leaving the mode or closing is not.
    if (!event->spontaneous())
        m_controller->leave();
    QWidget::hideEvent(event);
}

void SummaryView::openAddPromptSheet()
{
    Prompts::EditorView::present(
        std::nullopt,
        [self = QPointer<SummaryView>(this)](const QString& title, const QString& body, const QString& icon,
            const QString& iconColor) -> std::optional<QString> {
            if (!self)
                return QObject::tr("The summary pane has closed.");
            std::optional<QString> refusal = self->m_controller->addPrompt(title, body, icon, iconColor);
            if (!refusal)
                self->showState();
            return refusal;
        },
        this, m_model->customPromptDraft());
}

} // namespace Summarization
