#include "OrvantaApp/DesktopEntry.h"

#include "Features/AppIntents/Actions.h"

#include "Utilities/FileSystem/Relocation.h"
#include "Utilities/LaunchAtLogin/AutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
Q_LOGGING_CATEGORY(lcDesktopEntry, "orvanta.DesktopEntry")

const QString defaultsGroup = QStringLiteral("[Default Applications]");

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcDesktopEntry, "Cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

DesktopEntry::DesktopEntry(QString applicationsFolder, QString configFolder, QString executable)
    : m_applicationsFolder(std::move(applicationsFolder))
    , m_configFolder(std::move(configFolder))
    , m_executable(std::move(executable))
{
}

DesktopEntry DesktopEntry::forThisApplication()
{
    if (const auto relocated = Directories::detail::relocatedRoot())
        return DesktopEntry(QDir(*relocated).filePath(QStringLiteral("applications")), *relocated,
            QCoreApplication::applicationFilePath());
    return DesktopEntry(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        QCoreApplication::applicationFilePath());
}

QString DesktopEntry::entryPath() const
{
    return QDir(m_applicationsFolder).filePath(fileName);
}

QString DesktopEntry::mimeAppsPath() const
{
    return QDir(m_configFolder).filePath(QStringLiteral("mimeapps.list"));
}

QStringList DesktopEntry::mediaTypes()
{
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/x-m4a"),
        QStringLiteral("audio/wav"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/flac"),
        QStringLiteral("audio/ogg"), QStringLiteral("audio/aac"), QStringLiteral("audio/webm"),
        QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/x-matroska"),
        QStringLiteral("video/webm"), QStringLiteral("video/x-msvideo")};
}

QString DesktopEntry::contents() const
{
    QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
        QStringLiteral("Name=Orvanta"), QStringLiteral("Comment=Turn speech into text on this computer"),
        QStringLiteral("Exec=") + AutostartLoginItem::execValue(m_executable) + QStringLiteral(" %U"),
        QStringLiteral("Terminal=false"), QStringLiteral("Categories=AudioVideo;Audio;Utility;"),
        QStringLiteral("StartupWMClass=orvanta"),
        QStringLiteral("MimeType=") + schemeType + QLatin1Char(';') + mediaTypes().join(QLatin1Char(';'))
            + QLatin1Char(';'),
        QStringLiteral("Actions=start-recording;stop-recording;")};
    // Launchers offer these beside the application, and the desktop's
    // keyboard settings can bind a key to their command lines.
    const std::pair<const char*, AppIntents::Action> actions[]
        = {{"start-recording", AppIntents::Action::startRecording}, {"stop-recording", AppIntents::Action::stopRecording}};
    for (const auto& [name, action] : actions) {
        const QString option = QString::fromLatin1(name);
        lines << QString() << QStringLiteral("[Desktop Action ") + option + QLatin1Char(']')
              << QStringLiteral("Name=") + AppIntents::Actions::title(action)
              << QStringLiteral("Exec=") + AutostartLoginItem::execValue(m_executable) + QStringLiteral(" --") + option;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString DesktopEntry::installedEntryPath() const
{
    return QDir::cleanPath(QFileInfo(m_executable).absolutePath() + QStringLiteral("/../share/applications/") + fileName);
}

bool DesktopEntry::isInstalled() const
{
    return QFileInfo(installedEntryPath()).isFile();
}

bool DesktopEntry::install() const
{
    if (isInstalled()) {
        qCInfo(lcDesktopEntry, "Installed with its desktop entry %s; none written for the user",
            qUtf8Printable(installedEntryPath()));
        return true;
    }
    if (!QDir().mkpath(m_applicationsFolder)) {
        qCWarning(lcDesktopEntry, "Cannot make %s", qUtf8Printable(m_applicationsFolder));
        return false;
    }
    if (!writeAtomically(entryPath(), contents().toUtf8()))
        return false;
    return claimScheme();
}

bool DesktopEntry::claimScheme() const
{
    QFile file(mimeAppsPath());
    QStringList lines;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCWarning(lcDesktopEntry, "Cannot read %s", qUtf8Printable(mimeAppsPath()));
            return false;
        }
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }

    // Where the defaults group is, and whether the scheme has a default.
    qsizetype groupAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (groupAt >= 0)
                break;
            if (line == defaultsGroup)
                groupAt = i;
            continue;
        }
        if (groupAt >= 0 && line.section(QLatin1Char('='), 0, 0).trimmed() == schemeType
            && !line.section(QLatin1Char('='), 1).trimmed().isEmpty())
            return true; // the user's choice stands, ours included
    }

    const QString entry = schemeType + QLatin1Char('=') + fileName + QLatin1Char(';');
    if (groupAt < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(defaultsGroup);
        lines.append(entry);
    } else {
        lines.insert(groupAt + 1, entry);
    }
    QDir().mkpath(m_configFolder);
    return writeAtomically(mimeAppsPath(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}
