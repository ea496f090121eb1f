#pragma once

#include <QUrl>

#include <optional>

namespace Summarization {

// Decides every load the summary page asks for. The main frame shows only
// the bundled page (and an empty one); web, mail and telephone addresses a
// link leads to go to the desktop's handler instead of into the page, as do
// those a sub-frame or a new window would load. Nothing a script starts in
// the main frame leaves it: model text must not be able to hand the summary
// to a remote page.
class SummaryNavigationPolicy {
public:
    enum class Cause {
        linkActivated,
        other, // scripted, typed, form, reload, history, redirect
    };
    enum class Target {
        mainFrame,
        subFrame,
        newWindow,
    };
    struct Decision {
        bool allow = false;
        // An address for the desktop's handler.
        std::optional<QUrl> open;
    };

    explicit SummaryNavigationPolicy(QUrl pageUrl);

    Decision decide(const QUrl& url, Cause cause, Target target) const;

private:
    bool isThePage(const QUrl& url) const;

    QUrl m_pageUrl;
};

} // namespace Summarization
