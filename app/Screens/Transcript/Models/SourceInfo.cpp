/*
 * Decides what the source row shows for a job's origin and carries out its actions. A web address
 * reaches the desktop only through open(), which asks canOpen first, while copy() takes any
 * scheme. Opening and revealing are done by function objects the caller passes in, and both report
 * their use to the analytics.
 */
#include "Screens/Transcript/Models/SourceInfo.h"

#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace TranscriptView {

SourceRow::Presentation SourceRow::presentationOf(const SourceInfo& info)
{
    if (info.isUrl())
        return Presentation::url;
    // An empty file list also counts as multipleFiles.
    return info.fileAddresses().size() == 1 ? Presentation::file : Presentation::multipleFiles;
}

QString SourceRow::urlValue(const QUrl& address)
{
    // Some addresses, such as mailto ones, have no host and are shown whole. An international host
    // name comes out in its ASCII form.
    const QString host = address.host(QUrl::FullyEncoded);
    return host.isEmpty() ? absoluteString(address) : host;
}

QString SourceRow::absoluteString(const QUrl& address)
{
    return address.toString(QUrl::FullyEncoded);
}

bool SourceRow::canOpen(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool SourceRow::open(const QUrl& address, const Opener& opener)
{
    if (!canOpen(address) || !opener)
        return false;
    opener(address);
    // The usage signal carries the host only, not the path or the query.
    const QString host = address.host(QUrl::FullyEncoded);
    Analytics::instance().track(QStringLiteral("App_PropertiesSidebar_source_openURL"),
        {{QStringLiteral("host"), host.isEmpty() ? QStringLiteral("unknown") : host}});
    return true;
}

bool SourceRow::copy(const QUrl& address)
{
    const auto clipboard = Clipboard::shared();
    return clipboard && clipboard->setText(absoluteString(address));
}

QString SourceRow::fileName(const QUrl& file)
{
    const QString name = file.fileName(QUrl::FullyDecoded);
    // A path that ends in a slash has no file name, so the whole path stands in for it.
    return name.isEmpty() ? filePath(file) : name;
}

QString SourceRow::filePath(const QUrl& file)
{
    return file.isLocalFile() ? file.toLocalFile() : file.toString(QUrl::PreferLocalFile);
}

QString SourceRow::filesCount(qsizetype count)
{
    return QString::number(count) + QCoreApplication::translate("TranscriptView::SourceRow", " files");
}

std::optional<QString> SourceRow::reveal(const QUrl& file, const Reveal& reveal)
{
    // Tested at each press: an input moved since the row was drawn is told.
    if (!file.isLocalFile() || !QFileInfo::exists(file.toLocalFile()))
        return QCoreApplication::translate("TranscriptView::SourceRow", "File not found at: ") + fileName(file);
    if (reveal)
        reveal({file});
    Analytics::instance().track(QStringLiteral("App_PropertiesSidebar_source_revealInFinder"));
    return std::nullopt;
}

} // namespace TranscriptView
