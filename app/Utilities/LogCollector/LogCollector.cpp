#include "Utilities/LogCollector/LogCollector.h"

#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/LogCollector/AppLog.h"
#include "Utilities/LogCollector/Clipboard.h"
#include "Utilities/LogCollector/LogStore.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace {

// The application's categories are "orvanta." followed by the component.
const QString kCategoryPrefix = QStringLiteral("orvanta.");

std::mutex& notifierMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogCollector::Notifier& notifierSlot()
{
    static LogCollector::Notifier notifier;
    return notifier;
}

LogCollector::Notifier currentNotifier()
{
    std::lock_guard lock(notifierMutex());
    return notifierSlot();
}

void announceCollection(const LogCollector::Notifier& notify)
{
    if (!notify)
        return;
    // The notice is a courtesy: collection goes on whatever happens to it.
    try {
        notify(QStringLiteral("Orvanta"), QStringLiteral("Collecting logs..."));
    } catch (...) {
    }
}

std::vector<LogEntry> newestApplicationEntries(const LogStore& store, const QDateTime& since)
{
    std::vector<LogEntry> kept;
    for (LogEntry& entry : store.entries(since)) {
        if (entry.category.startsWith(kCategoryPrefix))
            kept.push_back(std::move(entry));
    }
    if (kept.size() > static_cast<size_t>(LogCollector::maxEntries))
        kept.erase(kept.begin(), kept.end() - LogCollector::maxEntries);
    return kept;
}

QStringList fallbackLines()
{
    return {
        QStringLiteral("Unable to access system logs (sandboxed app)."),
        QStringLiteral("This may be due to app sandbox restrictions."),
        QString(),
        QStringLiteral("To help with debugging, please include:"),
        QStringLiteral("• What you were doing when the issue occurred"),
        QStringLiteral("• Any error messages you saw"),
        QStringLiteral("• Steps to reproduce the problem"),
        QString(),
        QStringLiteral("You can also check Console.app for Orvanta logs manually."),
    };
}

bool putOnClipboard(const QString& text)
{
    return Clipboard::shared()->setText(text);
}

} // namespace

void LogCollector::setNotifier(Notifier notifier)
{
    std::lock_guard lock(notifierMutex());
    notifierSlot() = std::move(notifier);
}

void LogCollector::copyLogsToClipboardWithFeedback()
{
    QtConcurrent::run([notify = currentNotifier()] {
        announceCollection(notify);
        return collectRecentLogs();
    }).then(QCoreApplication::instance(), [](const QString& text) {
        const bool copied = putOnClipboard(text);
        ModalAlert alert;
        alert.button = QStringLiteral("OK");
        if (copied) {
            alert.style = ModalAlert::Style::Informational;
            alert.message = QStringLiteral("Logs Copied Successfully");
            alert.informativeText
                = QStringLiteral("Orvanta logs have been copied to your clipboard and are ready to paste.");
        } else {
            alert.style = ModalAlert::Style::Warning;
            alert.message = QStringLiteral("Failed to Copy Logs");
            alert.informativeText
                = QStringLiteral("There was an error copying the logs to your clipboard. Please try again.");
        }
        ModalAlertPresenter::shared()->runModal(alert);
    });
}

QFuture<bool> LogCollector::copyLogsToClipboardAsync()
{
    return QtConcurrent::run(&LogCollector::collectRecentLogs)
        .then(QCoreApplication::instance(), [](const QString& text) { return putOnClipboard(text); });
}

QString LogCollector::collectRecentLogs()
{
    if (!AppInfo::main().bundleIdentifier())
        return QStringLiteral("Error: Could not get bundle identifier");
    if (auto text = tryCollectLogs(LogStore::currentProcess(), QStringLiteral("Current Process")))
        return *text;
    if (auto text = tryCollectLogs(LogStore::system(AppLog::directory()), QStringLiteral("System")))
        return *text;
    return (createHeader(QStringLiteral("Fallback")) + fallbackLines()).join(u'\n');
}

std::optional<QString> LogCollector::tryCollectLogs(const std::unique_ptr<LogStore>& store, const QString& source)
{
    if (!store)
        return std::nullopt;
    try {
        return collectLogsFromStore(*store, source);
    } catch (...) {
        return std::nullopt;
    }
}

QString LogCollector::collectLogsFromStore(const LogStore& store, const QString& source, const QDateTime& now)
{
    // The wider window is read only when the last hour held nothing at all.
    std::vector<LogEntry> kept = newestApplicationEntries(store, now.addSecs(-3600));
    if (kept.empty())
        kept = newestApplicationEntries(store, now.addSecs(-86400));

    QStringList lines = processLogEntries(kept);
    if (lines.isEmpty())
        lines.append(QStringLiteral("No logs found for Orvanta in the last 24 hours."));
    return (createHeader(source) + lines).join(u'\n');
}

QStringList LogCollector::processLogEntries(const std::vector<LogEntry>& entries)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(entries.size()));
    for (const LogEntry& entry : entries) {
        const QString category
            = entry.category.startsWith(kCategoryPrefix) ? entry.category.mid(kCategoryPrefix.size()) : entry.category;
        lines.append(u'[' + timestamp(entry.time) + QStringLiteral("] [") + levelWord(entry.level)
            + QStringLiteral("] [") + category + QStringLiteral("] ") + entry.message);
    }
    return lines;
}

QStringList LogCollector::createHeader(const QString& source)
{
    const AppInfo info = AppInfo::main();
    return {
        QStringLiteral("--- Orvanta Logs ---"),
        QStringLiteral("Generated: ") + timestamp(QDateTime::currentDateTime()),
        QStringLiteral("Source: ") + source,
        QStringLiteral("Orvanta: ") + info.version() + QStringLiteral(" (") + info.build() + u')',
        systemLine(),
        QStringLiteral("------------------------\n"),
    };
}

QString LogCollector::systemLine()
{
    // The distribution's own name, then the kernel, so a report says which
    // system it came from without the reader asking.
    return QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType()
        + u' ' + QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture() + u')';
}

QString LogCollector::timestamp(const QDateTime& time)
{
    return QLocale().toString(time.toLocalTime().time(), QStringLiteral("HH:mm:ss.zzz"));
}

QString LogCollector::levelWord(const QString& level)
{
    // Qt's warnings are the application's recoverable errors, so they read
    // as errors beside the critical ones; only a fatal message is a fault.
    if (level.isEmpty())
        return QStringLiteral("UNDEFINED");
    if (level == QLatin1String("debug"))
        return QStringLiteral("DEBUG");
    if (level == QLatin1String("info"))
        return QStringLiteral("INFO");
    if (level == QLatin1String("notice"))
        return QStringLiteral("NOTICE");
    if (level == QLatin1String("warning") || level == QLatin1String("critical"))
        return QStringLiteral("ERROR");
    if (level == QLatin1String("fatal"))
        return QStringLiteral("FAULT");
    return QStringLiteral("UNKNOWN");
}
