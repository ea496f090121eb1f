/*
 * Passes an address to QDesktopServices and writes an error line with the fully encoded address
 * when that call reports failure; `open` returns nothing, so the log line is the only sign of it
 * here.
 */
#include "Features/Summarization/Utilities/ExternalUrlOpener.h"

#include "Features/Summarization/Utilities/SummaryWebViewLog.h"

#include <QDesktopServices>

namespace Summarization {

namespace {

class DesktopUrlOpener final : public ExternalUrlOpener {
public:
    void open(const QUrl& url) override
    {
        if (!QDesktopServices::openUrl(url))
            qCCritical(lcSummaryWebView).noquote()
                << "SummaryWebView.Coordinator - failed to open URL externally:" << url.toString(QUrl::FullyEncoded);
    }
};

} // namespace

std::shared_ptr<ExternalUrlOpener> ExternalUrlOpener::desktop()
{
    return std::make_shared<DesktopUrlOpener>();
}

} // namespace Summarization
