/*
 * Keeps the launch-at-login setting entirely in one desktop file, with no state in memory beyond
 * the folder and the executable path. Registering writes the file, unregistering deletes it, and
 * the query parses it again on every call, so changes made by the desktop or the user are seen.
 * Writing and checking both go through execValue(), which makes an entry this class wrote compare
 * equal to what it expects.
 */
#include "Utilities/LaunchAtLogin/AutostartLoginItem.h"

#include "Utilities/FileSystem/Relocation.h"

#include "Core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

const QString entryFileName = QStringLiteral("ltd.tamsel.orvanta.desktop");

// The keys of the [Desktop Entry] group; later groups (actions) are ignored.
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    bool inMainGroup = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without an equals sign, or with nothing before it, is no entry.
        if (!inMainGroup || equals <= 0)
            continue;
        // Splits at the first equals sign, so a value may contain more of them; a repeated key
        // keeps its last value. Values stay escaped as they are in the file.
        entries.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return entries;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString autostartFolder, QString executable)
    : m_folder(std::move(autostartFolder))
    , m_executable(std::move(executable))
{
}

AutostartLoginItem AutostartLoginItem::forThisApplication()
{
    const auto relocated = Directories::detail::relocatedRoot();
    const QString base
        = relocated ? *relocated : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return AutostartLoginItem(
        QDir(base).filePath(QStringLiteral("autostart")), QCoreApplication::applicationFilePath());
}

QString AutostartLoginItem::entryPath() const
{
    return QDir(m_folder).filePath(entryFileName);
}

// Two passes over the path: `/opt/a$b 100%` first becomes `"/opt/a\$b 100%"`, then `"/opt/a\\$b
// 100%%"`. The order matters, since the second pass must also double the backslashes that the
// first one added; a backslash in the path itself therefore ends up as four.
QString AutostartLoginItem::execValue(const QString& executable)
{
    // Quoted argument first (the characters special inside double quotes get
    // a backslash), then the general escaping of a desktop-file string, then
    // field codes: a literal percent sign is doubled.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');

    QString escaped;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

// A missing or unreadable file gives an empty table, which fails the Type test. Exec is compared
// as escaped text, so an entry for an executable at another path counts as not registered.
bool AutostartLoginItem::isRegistered() const
{
    const QHash<QString, QString> entry = readDesktopEntry(entryPath());
    return entry.value(QStringLiteral("Type")) == QLatin1String("Application")
        && entry.value(QStringLiteral("Exec")) == execValue(m_executable)
        && entry.value(QStringLiteral("Hidden")) != QLatin1String("true")
        && entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

void AutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_folder))
        throw Core::Error(QStringLiteral("The autostart folder %1 could not be created.").arg(m_folder));

    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves an earlier entry whole.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw Core::Error(QStringLiteral("%1 could not be written: %2").arg(entryPath(), file.errorString()));
    const QString name = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Orvanta")
                                                                       : QCoreApplication::applicationName();
    QTextStream stream(&file);
    stream << "[Desktop Entry]\n"
           << "Type=Application\n"
           << "Name=" << name << "\n"
           << "Exec=" << execValue(m_executable) << "\n"
           << "Terminal=false\n"
           << "X-GNOME-Autostart-enabled=true\n";
    // The stream buffers its text; it must reach the file before commit() closes it.
    stream.flush();
    if (!file.commit())
        throw Core::Error(QStringLiteral("%1 could not be written: %2").arg(entryPath(), file.errorString()));
}

void AutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    // An absent entry is already the wanted result, so unregistering twice is no error.
    if (!file.exists())
        return;
    if (!file.remove())
        throw Core::Error(QStringLiteral("%1 could not be removed: %2").arg(entryPath(), file.errorString()));
}
