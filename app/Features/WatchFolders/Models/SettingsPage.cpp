#include "Features/WatchFolders/Models/SettingsPage.h"

#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"

#include <QFileInfo>

namespace WatchFolders::SettingsPage {

const QList<FormatGroup>& formatGroups()
{
    static const QList<FormatGroup> groups{
        {QStringLiteral("Plain"), QStringLiteral("plain"),
            {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("html"), QStringLiteral("pdf")}},
        {QStringLiteral("Segments"), QStringLiteral("segments"),
            {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("html"), QStringLiteral("pdf"),
                QStringLiteral("csv"), QStringLiteral("json")}},
        {QStringLiteral("Subtitles"), QStringLiteral("subtitles"),
            {QStringLiteral("srt"), QStringLiteral("sbv"), QStringLiteral("vtt")}},
    };
    return groups;
}

QString menuLabel(const QString& exportType, const QString& exportFormat)
{
    QString titled = exportType.toLower();
    bool wordStart = true;
    for (QChar& c : titled) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = !c.isLetterOrNumber();
    }
    return titled + QStringLiteral(" (.") + exportFormat + u')';
}

QString itemLabel(const QString& format)
{
    return u'.' + format;
}

void chooseFormat(Settings& settings, const FormatGroup& group, const QString& format)
{
    settings.setExportFormat(format);
    settings.setExportType(group.exportType);
    settings.setSkipExport(false);
}

QString statusTitle(const State& state)
{
    if (!state.current().isEmpty())
        return state.current().fileName();
    const qsizetype queued = state.queue().size();
    if (queued > 0)
        return QStringLiteral("Queue: %1 file%2").arg(queued).arg(queued == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("Watch Folders Active");
}

QString statusDetail(const State& state)
{
    return QStringLiteral("%1 more").arg(state.queue().size());
}

void stopProcessing(State& state)
{
    state.dropQueue();
}

RowLook rowLook(Status status, bool isActive)
{
    switch (status) {
    case Status::ok:
        return {QStringLiteral("folder"), isActive ? RowLook::Tint::accent : RowLook::Tint::secondary, {}};
    case Status::deleted:
        return {QStringLiteral("exclamationmark.triangle.fill"), RowLook::Tint::warning,
            QStringLiteral("Directory has been deleted")};
    case Status::permissionDenied:
        return {QStringLiteral("lock.fill"), RowLook::Tint::warning,
            QStringLiteral("Permission denied - check folder access")};
    case Status::unresolvable:
        break;
    }
    return {QStringLiteral("exclamationmark.triangle.fill"), RowLook::Tint::warning,
        QStringLiteral("Unable to access folder")};
}

RowText rowText(const WatchedFolder& folder)
{
    const auto resolved = folder.resolveBookmark();
    const QUrl url = resolved ? resolved->url : folder.url;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return {QFileInfo(path).fileName(), path};
}

} // namespace WatchFolders::SettingsPage
