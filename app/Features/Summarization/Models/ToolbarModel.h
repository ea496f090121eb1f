#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class Clipboard;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class SummaryViewModel;

// The summary toolbar's buttons without widgets: which are offered and
// enabled for the pane's summary text, and what a press does. Each press
// sends its usage signal. The only state is the copy button's "Copied",
// shown for a while after each press. Main thread.
class ToolbarModel : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // Runs `action` once `delay` has passed; tests put their own clock in.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    static constexpr std::chrono::milliseconds copiedDuration{1000};

    struct Actions {
        // None: the toolbar offers no refresh.
        Action refresh;
        // None: Clear only sends its signal.
        Action clear;
    };

    // A single-shot timer when `scheduler` is empty; the shared clipboard
    // when `clipboard` is.
    ToolbarModel(std::shared_ptr<Model::TranscribeJob> job, Actions actions, std::shared_ptr<Clipboard> clipboard = {},
        Scheduler scheduler = {}, QObject* parent = nullptr);

    // The Markdown source of the summary as far as it has been produced.
    const QString& summaryText() const;
    // A summary of the toolbar's own; it stops following a pane's.
    void setSummaryText(const QString& text);
    // Follows the pane's summary as it streams in. The text is read from
    // `summary` when it is needed, never copied: a piece appended to a long
    // answer costs the toolbar a look at whether there is a text at all,
    // not a copy of the whole.
    void follow(SummaryViewModel& summary);

    bool offersRefresh() const { return bool(m_actions.refresh); }
    bool canClear() const { return !summaryText().isEmpty(); }
    bool canCopy() const { return !summaryText().isEmpty(); }
    // "Copied" in place of "Copy".
    bool showsCopied() const { return m_showsCopied; }

    void toggleProperties();
    void refresh();
    void clear();
    // Writes the summary's Markdown source as plain text, as it stands now.
    void copy();

Q_SIGNALS:
    void changed();

private:
    void setShowsCopied(bool shown);
    // Says `changed` when the summary came or went.
    void summaryChanged();

    std::shared_ptr<Model::TranscribeJob> m_job;
    Actions m_actions;
    std::shared_ptr<Clipboard> m_clipboard;
    Scheduler m_scheduler;
    QString m_summaryText;
    QPointer<SummaryViewModel> m_following;
    QMetaObject::Connection m_followingChanges;
    bool m_hasSummary = false;
    bool m_showsCopied = false;
};

} // namespace Summarization
