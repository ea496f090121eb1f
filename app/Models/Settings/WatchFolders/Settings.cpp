/*
 * The watch-folder preferences live in a settings store, and the folder list is one JSON value
 * among them. Every list change is a read, modify and write: folders() decodes a fresh copy, the
 * method edits it, and setFolders() encodes and stores the whole list before it emits
 * foldersChanged. Callers therefore hold copies, and editing one changes nothing until it is
 * written back. The State object is apart from this: it is owned here in memory and is replaced as
 * a whole by setState().
 */
#include "Models/Settings/WatchFolders/Settings.h"

#include "Utilities/Analytics/UsageSignal.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/FileSystem/Files.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcWatchFolders, "orvanta.WatchFolders")

namespace WatchFolders {

namespace {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Flushed at once because standard output is usually buffered in blocks when it goes to a pipe
    // or a file, which would delay the message.
    std::fflush(stdout);
}

} // namespace

// Each value is tied to its key and to the default it reads with. The State is created here too,
// so state() has an object to return from the start.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_isEnabled(store, QStringLiteral("watchFolders.enabled"), true)
    , m_exportFormat(store, QStringLiteral("watchFolders.exportFormat"), QStringLiteral("txt"))
    , m_exportType(store, QStringLiteral("watchFolders.exportType"), QStringLiteral("segments"))
    , m_skipExport(store, QStringLiteral("watchFolders.skipExport"), false)
    , m_addToHistory(store, QStringLiteral("watchFolders.addToHistory"), false)
    , m_debounceDelay(store, QStringLiteral("watchFolders.debounceDelay"), 5.0)
    , m_folders(store, QStringLiteral("watchFolders.folders"), QByteArray())
    , m_state(std::make_unique<State>())
{
}

Settings::~Settings() = default;

void Settings::setIsEnabled(bool value)
{
    m_isEnabled.set(value);
    Q_EMIT isEnabledChanged();
}

void Settings::setExportFormat(const QString& value)
{
    m_exportFormat.set(value);
    Q_EMIT exportFormatChanged();
}

void Settings::setExportType(const QString& value)
{
    m_exportType.set(value);
    Q_EMIT exportTypeChanged();
}

void Settings::setSkipExport(bool value)
{
    m_skipExport.set(value);
    Q_EMIT skipExportChanged();
}

void Settings::setAddToHistory(bool value)
{
    m_addToHistory.set(value);
    Q_EMIT addToHistoryChanged();
}

void Settings::setDebounceDelay(double value)
{
    m_debounceDelay.set(value);
    Q_EMIT debounceDelayChanged();
}

QString Settings::backupKey() const
{
    return m_folders.key() + QStringLiteral(".backup");
}

std::optional<QString> Settings::loadError() const
{
    const QByteArray data = m_folders.get();
    QString error;
    // Empty data means no list is stored, which is not an error; only data that is present and
    // fails to decode yields a reason.
    if (data.isEmpty() || WatchedFolder::decode(data, &error))
        return std::nullopt;
    return error;
}

QList<WatchedFolder> Settings::folders() const
{
    const QByteArray data = m_folders.get();
    if (data.isEmpty())
        return {};
    QString error;
    if (auto folders = WatchedFolder::decode(data, &error))
        return *folders;
    printLine(QStringLiteral("Failed to load watched folders: ") + error);
    return {};
}

void Settings::setFolders(const QList<WatchedFolder>& folders)
{
    // The old data must be examined before the new list is set, since both use the same key. This
    // also covers addFolder(): with an unreadable list, folders() gives an empty one, the new
    // entry becomes the whole list, and the old bytes go to the backup key here.
    const QByteArray previous = m_folders.get();
    if (!previous.isEmpty() && !WatchedFolder::decode(previous)) {
        m_folders.store().setData(backupKey(), previous);
        qCWarning(lcWatchFolders).noquote()
            << QStringLiteral("The stored watched folders could not be read; they are kept under \"%1\" before "
                              "being replaced")
                   .arg(backupKey());
    }
    m_folders.set(WatchedFolder::encode(folders));
    Q_EMIT foldersChanged();
}

void Settings::promptForNewFolder()
{
    FilePanels::OpenOptions options;
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = true;
    options.message = QStringLiteral("Choose a folder to watch for new media files");
    options.prompt = QStringLiteral("Watch Folder");
    const std::optional<QUrl> chosen = FilePanels::shared()->runOpenPanel(options);
    // Covers a cancelled panel as well as an empty address; either way the list stays untouched.
    if (!chosen || chosen->isEmpty())
        return;

    const std::optional<QByteArray> bookmark = Files::bookmarkData(*chosen);
    if (!bookmark) {
        qCCritical(lcWatchFolders, "Failed to create bookmark for folder: %s",
            qUtf8Printable(QStringLiteral("%1 is no longer a local folder").arg(chosen->toDisplayString())));
        ModalAlert alert;
        alert.style = ModalAlert::Style::Warning;
        alert.message = QStringLiteral("Failed to Add Folder");
        alert.informativeText
            = QStringLiteral("Could not create security bookmark for the selected folder. Please try again.");
        alert.button = QStringLiteral("OK");
        ModalAlertPresenter::shared()->runModal(alert);
        return;
    }
    addFolder(WatchedFolder::make(*chosen, *bookmark));
    qCInfo(lcWatchFolders, "Added watch folder: %s", qUtf8Printable(chosen->toLocalFile()));
}

void Settings::addFolder(const WatchedFolder& folder)
{
    QList<WatchedFolder> list = folders();
    // Compares addresses rather than ids, because WatchedFolder::make gives each entry a new
    // random id and the same folder chosen twice would never match by id.
    const bool listed
        = std::any_of(list.cbegin(), list.cend(), [&](const WatchedFolder& entry) { return entry.url == folder.url; });
    if (listed)
        return;
    list.append(folder);
    setFolders(list);
    UsageSignal::send("App_Settings_watchFolders_added");
}

void Settings::removeFolder(const WatchedFolder& folder)
{
    QList<WatchedFolder> list = folders();
    // Matches by id alone, so a caller's outdated copy still removes its entry. The list is
    // written and foldersChanged emitted even when nothing matched.
    list.removeIf([&](const WatchedFolder& entry) { return entry.id == folder.id; });
    setFolders(list);
    UsageSignal::send("App_Settings_watchFolders_removed");
}

template <typename Change> void Settings::changeFirst(const QUuid& id, Change change)
{
    QList<WatchedFolder> list = folders();
    const auto entry
        = std::find_if(list.begin(), list.end(), [&](const WatchedFolder& candidate) { return candidate.id == id; });
    if (entry == list.end())
        return;
    // The change is made on the decoded copy and lasts only through the setFolders() call that
    // follows.
    change(*entry);
    setFolders(list);
}

void Settings::updateFolder(const WatchedFolder& folder, bool isActive)
{
    // Only the id is taken from the caller's folder, so outdated fields in it cannot overwrite
    // newer stored ones, such as an error recorded since.
    changeFirst(folder.id, [&](WatchedFolder& entry) { entry.isActive = isActive; });
}

void Settings::updateFolder(const WatchedFolder& folder, const std::optional<QString>& error)
{
    changeFirst(folder.id, [&](WatchedFolder& entry) { entry.lastError = error; });
}

void Settings::setState(std::unique_ptr<State> state)
{
    // Null is refused so that state() keeps returning an object.
    if (!state || state.get() == m_state.get())
        return;
    // The assignment destroys the former State before stateChanged is emitted, so observers must
    // fetch state() again and not touch a pointer they kept.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

} // namespace WatchFolders
