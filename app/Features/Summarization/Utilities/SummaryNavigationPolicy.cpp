/*
 * Answers each navigation with whether the page may load it and which address, if any, goes to the
 * desktop. `decide` works in stages: empty and "about" addresses, then local ones compared with
 * the page, then the rest, resolved through `SummaryLinks`; in that last stage the load itself is
 * never allowed.
 */
#include "Features/Summarization/Utilities/SummaryNavigationPolicy.h"

#include "Features/Summarization/Utilities/SummaryLinks.h"

namespace Summarization {

namespace {

using Decision = SummaryNavigationPolicy::Decision;

Decision cancel()
{
    return {false, std::nullopt};
}

} // namespace

SummaryNavigationPolicy::SummaryNavigationPolicy(QUrl pageUrl)
    : m_pageUrl(std::move(pageUrl))
{
}

bool SummaryNavigationPolicy::isThePage(const QUrl& url) const
{
    // Fragments are left out on both sides, so a jump to "#top" still counts as the page; an empty
    // page address matches nothing.
    return !m_pageUrl.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_pageUrl.adjusted(QUrl::RemoveFragment);
}

Decision SummaryNavigationPolicy::decide(const QUrl& url, Cause cause, Target target) const
{
    if (url.isEmpty())
        return {target != Target::newWindow, std::nullopt};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"about")
        return {url.path() == u"blank" && target != Target::newWindow, std::nullopt};
    // Local addresses are settled before any text is read as an address, so
    // a path holding "@" never turns into a mail address.
    if (url.isLocalFile() || scheme == u"qrc")
        return {target == Target::mainFrame && isThePage(url), std::nullopt};

    std::optional<QUrl> external;
    if (SummaryLinks::isExternallyHandled(url))
        external = url;
    else
        external = SummaryLinks::resolveExternalUrl(url.toString(QUrl::FullyEncoded));
    if (!external)
        return cancel();
    // The cause matters only in the main frame: a scripted move to a web address is dropped there,
    // while the same address in a sub-frame is handed out.
    if (target == Target::mainFrame && cause != Cause::linkActivated)
        return cancel();
    return {false, external};
}

} // namespace Summarization
