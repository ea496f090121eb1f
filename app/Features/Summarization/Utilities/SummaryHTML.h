#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Summarization::SummaryHTML {

// The folders under the resources' root where the summary page may be
// installed, searched in this order (the root itself first).
const QStringList& resourceSubfolders();

// The summary page under `root` (":/" for the application's own resources,
// any folder otherwise), or none when no folder holds it. A page among the
// Qt resources answers as a "qrc:" address, one on disk as a file address.
std::optional<QUrl> htmlUrl(const QString& root);

// The page shown instead when the bundled one is missing; it has no bridge,
// so the summary never counts as ready on it.
QString fallbackHtml();

// What a summary web view loads: the bundled page, or the fallback page
// (with the error line written) when there is none.
struct PageSource {
    std::optional<QUrl> url;
    QString fallbackHtml;
};
PageSource pageSource(const QString& root);

} // namespace Summarization::SummaryHTML
