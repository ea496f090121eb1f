/*
 * Finds the summary page among the resources or on disk, with a small built-in page to fall back
 * on. `pageSource` asks `htmlUrl`, which tries the folders in their listed order and turns the
 * first regular file into an address. A miss is logged and answered with markup and no address, so
 * a caller can tell the two cases apart by whether `url` is set.
 */
#include "Features/Summarization/Utilities/SummaryHTML.h"

#include "Features/Summarization/Utilities/SummaryWebViewLog.h"

#include <QDir>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcSummaryWebView, "orvanta.Summarization.SummaryWebView")

namespace Summarization::SummaryHTML {

namespace {

const QString pageName = QStringLiteral("summary.html");

QUrl addressOf(const QString& path)
{
    // Resource paths start with ":/"; the web engine reads them as "qrc:".
    if (path.startsWith(u":/")) {
        // Only the colon is dropped, so the path stays absolute: ":/summary.html" becomes
        // "qrc:/summary.html".
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        url.setPath(path.mid(1));
        return url;
    }
    return QUrl::fromLocalFile(path);
}

} // namespace

const QStringList& resourceSubfolders()
{
    static const QStringList folders{
        QString(),
        QStringLiteral("Summarization/WebResources"),
        QStringLiteral("Features/Summarization/WebResources"),
        QStringLiteral("WebResources"),
    };
    return folders;
}

std::optional<QUrl> htmlUrl(const QString& root)
{
    const QDir base(root);
    for (const QString& folder : resourceSubfolders()) {
        // The root's own entry is the empty string and needs its own case: joined with a slash it
        // would give "/summary.html", an absolute path that `filePath` returns unchanged, and the
        // search would leave the root.
        const QString path = folder.isEmpty() ? base.filePath(pageName) : base.filePath(folder + u'/' + pageName);
        const QFileInfo info(path);
        // A resource path is passed on as built so that `addressOf` still sees its ":/" prefix; a
        // disk path is made absolute because `root` may be relative.
        if (info.isFile())
            return addressOf(path.startsWith(u":/") ? path : info.absoluteFilePath());
    }
    return std::nullopt;
}

QString fallbackHtml()
{
    return QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<style>\n"
        "body { font-family: -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", Helvetica, Arial, sans-serif;"
        " color: #ffffff; background: #1E1E1E; padding: 32px; }\n"
        ".container { max-width: 480px; margin: 0 auto; }\n"
        "h1 { font-size: 20px; margin-bottom: 12px; }\n"
        "p { font-size: 14px; line-height: 1.5; opacity: 0.8; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<div class=\"container\">\n"
        "<h1>Summary Preview Unavailable</h1>\n"
        "<p>Orvanta could not load the bundled summary template. Please reinstall or bundle the latest web "
        "resources.</p>\n"
        "</div>\n"
        "</body>\n"
        "</html>\n");
}

PageSource pageSource(const QString& root)
{
    if (std::optional<QUrl> url = htmlUrl(root))
        return {std::move(url), {}};
    qCCritical(lcSummaryWebView) << "SummaryWebView - bundled summary template missing; using fallback HTML";
    return {std::nullopt, fallbackHtml()};
}

} // namespace Summarization::SummaryHTML
