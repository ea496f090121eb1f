#include "Features/Summarization/Models/ToolbarModel.h"

#include "Features/Summarization/Models/SummaryViewModel.h"

#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QPointer>
#include <QTimer>

namespace Summarization {

ToolbarModel::ToolbarModel(std::shared_ptr<Model::TranscribeJob> job, Actions actions,
    std::shared_ptr<Clipboard> clipboard, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_actions(std::move(actions))
    , m_clipboard(clipboard ? std::move(clipboard) : Clipboard::shared())
    , m_scheduler(std::move(scheduler))
{
    if (!m_scheduler) {
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

const QString& ToolbarModel::summaryText() const
{
    return m_following ? m_following->summaryText() : m_summaryText;
}

void ToolbarModel::setSummaryText(const QString& text)
{
    const bool wasFollowing = !m_following.isNull();
    disconnect(m_followingChanges);
    m_following = nullptr;
    if (!wasFollowing && text == m_summaryText)
        return;
    m_summaryText = text;
    m_hasSummary = !text.isEmpty();
    Q_EMIT changed();
}

void ToolbarModel::follow(SummaryViewModel& summary)
{
    disconnect(m_followingChanges);
    m_summaryText.clear();
    m_following = &summary;
    m_followingChanges = connect(&summary, &SummaryViewModel::summaryTextChanged, this, &ToolbarModel::summaryChanged);
    summaryChanged();
}

void ToolbarModel::summaryChanged()
{
    const bool has = !summaryText().isEmpty();
    if (has == m_hasSummary)
        return;
    m_hasSummary = has;
    Q_EMIT changed();
}

void ToolbarModel::setShowsCopied(bool shown)
{
    if (shown == m_showsCopied)
        return;
    m_showsCopied = shown;
    Q_EMIT changed();
}

void ToolbarModel::toggleProperties()
{
    m_job->setShowSummaryProperties(!m_job->showSummaryProperties());
    Analytics::instance().track(QStringLiteral("App_Summarization_Toolbar_Properties_clicked"));
}

void ToolbarModel::refresh()
{
    Analytics::instance().track(QStringLiteral("App_Summarization_RefreshButton_clicked"));
    if (m_actions.refresh)
        m_actions.refresh();
}

void ToolbarModel::clear()
{
    Analytics::instance().track(QStringLiteral("App_Summarization_ClearButton_clicked"));
    if (m_actions.clear)
        m_actions.clear();
}

void ToolbarModel::copy()
{
    // Every press ends its own feedback, so a second press within the time
    // does not lengthen the first one's.
    setShowsCopied(true);
    QPointer<ToolbarModel> self(this);
    m_scheduler(copiedDuration, [self] {
        if (self)
            self->setShowsCopied(false);
    });
    m_clipboard->setText(summaryText());
    Analytics::instance().track(QStringLiteral("App_Summarization_CopyButton_clicked"));
}

} // namespace Summarization
