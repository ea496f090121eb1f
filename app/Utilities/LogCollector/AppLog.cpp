/*
 * Takes over Qt's message handler: messages become JSON lines in a size-limited, rotated file,
 * those of the application's own categories also stay in a bounded list in memory, and the earlier
 * handler gets them afterwards. One State under one mutex ties this together. install() opens the
 * file before it switches handlers, and uninstall() marks the log as off before it switches back.
 * logFiles() and decode() need no installed log, so log files can be read on their own.
 */
#include "Utilities/LogCollector/AppLog.h"

#include "Utilities/FileSystem/Directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <deque>
#include <mutex>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `mutex` guards everything but `previous`, which is atomic because handleMessage() reads it after
// letting go of the lock. An `fd` of -1 means that no file is open.
struct State {
    std::mutex mutex;
    bool installed = false;
    std::atomic<QtMessageHandler> previous = nullptr;
    AppLog::Options options;
    QString path;
    int fd = -1;
    std::deque<LogEntry> recent;
};

State& state()
{
    static State instance;
    return instance;
}

// Set while this thread is inside the handler, so that anything the handler
// itself logs is passed on instead of recursing into it.
thread_local bool insideHandler = false;

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("unknown");
}

bool isApplicationCategory(const QString& category)
{
    return category.startsWith(QLatin1String("orvanta."));
}

QString rotatedPath(const QString& path, int index)
{
    return path + u'.' + QString::number(index);
}

void closeFile(State& s)
{
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
}

// O_APPEND puts each write at the current end of the file, also when several processes share it.
// If opening fails, `fd` stays -1 and writeLine() tries again with the next line.
void openFile(State& s)
{
    closeFile(s);
    s.fd = ::open(QFile::encodeName(s.path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// With three rotated files kept, `.3` is deleted, `.2` becomes `.3`, `.1` becomes `.2` and the
// current file becomes `.1`. Going from the highest number down keeps a rename from overwriting a
// file that has yet to move. With none kept, the current file is simply deleted.
void rotate(State& s)
{
    closeFile(s);
    const int kept = std::max(0, s.options.rotatedFiles);
    if (kept == 0) {
        ::unlink(QFile::encodeName(s.path).constData());
    } else {
        ::unlink(QFile::encodeName(rotatedPath(s.path, kept)).constData());
        for (int index = kept - 1; index >= 1; --index)
            ::rename(QFile::encodeName(rotatedPath(s.path, index)).constData(),
                QFile::encodeName(rotatedPath(s.path, index + 1)).constData());
        ::rename(QFile::encodeName(s.path).constData(), QFile::encodeName(rotatedPath(s.path, 1)).constData());
    }
    openFile(s);
}

void writeLine(State& s, const QByteArray& line)
{
    // Another instance of the application may have rotated the file under
    // us; follow it to the new one.
    struct stat opened { };
    struct stat named { };
    // The open descriptor follows a renamed file, so differing inode numbers show that the path
    // now names another one.
    if (s.fd < 0 || ::fstat(s.fd, &opened) != 0 || ::stat(QFile::encodeName(s.path).constData(), &named) != 0
        || opened.st_ino != named.st_ino) {
        openFile(s);
        if (s.fd < 0 || ::fstat(s.fd, &opened) != 0)
            return;
    }
    // With a limit of 1000 bytes and 950 in the file, a line of 50 still fits and one of 60
    // rotates first. An empty file takes a line of any length, as rotating would gain nothing.
    if (opened.st_size > 0 && opened.st_size + line.size() > s.options.maxFileSize) {
        rotate(s);
        if (s.fd < 0)
            return;
    }
    qsizetype written = 0;
    // ::write may accept only part of the line; the loop sends the rest.
    while (written < line.size()) {
        const ssize_t result = ::write(s.fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (result <= 0)
            return;
        written += result;
    }
}

void forward(QtMessageHandler previous, QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previous) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
}

// The flag is tested before the lock is taken: the mutex is not recursive, so a message logged
// while an entry is being written would otherwise deadlock on its own thread. Forwarding comes
// after the lock is released, so a slow earlier handler does not hold up other threads here.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    State& s = state();
    if (!insideHandler) {
        std::lock_guard lock(s.mutex);
        if (s.installed) {
            insideHandler = true;
            LogEntry entry;
            entry.time = QDateTime::currentDateTimeUtc();
            entry.level = levelName(type);
            entry.category = QString::fromUtf8(context.category ? context.category : "default");
            entry.message = message;
            entry.pid = QCoreApplication::applicationPid();
            writeLine(s, AppLog::encode(entry));
            if (isApplicationCategory(entry.category)) {
                s.recent.push_back(std::move(entry));
                // Drops the oldest entries first; a capacity of zero or less still keeps one.
                while (s.recent.size() > static_cast<size_t>(std::max(1, s.options.memoryCapacity)))
                    s.recent.pop_front();
            }
            insideHandler = false;
        }
    }
    forward(s.previous.load(), type, context, message);
}

QString defaultDirectory()
{
    return Directories::cache() + QStringLiteral("/logs");
}

} // namespace

void AppLog::install()
{
    install(Options{});
}

void AppLog::install(const Options& options)
{
    const QString directory = options.directory.isEmpty() ? defaultDirectory() : options.directory;
    QDir().mkpath(directory);
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // A second install keeps the options and file of the first.
        if (s.installed)
            return;
        s.options = options;
        s.options.directory = directory;
        s.path = directory + u'/' + fileName();
        s.recent.clear();
        openFile(s);
        s.installed = true;
    }
    state().previous.store(qInstallMessageHandler(handleMessage));
}

void AppLog::uninstall()
{
    State& s = state();
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (!s.installed)
            return;
        // From here on handleMessage() only forwards, which covers messages that arrive before the
        // handler is switched back below.
        s.installed = false;
        previous = s.previous.load();
        closeFile(s);
        s.recent.clear();
    }
    qInstallMessageHandler(previous);
}

bool AppLog::isInstalled()
{
    std::lock_guard lock(state().mutex);
    return state().installed;
}

QString AppLog::directory()
{
    {
        std::lock_guard lock(state().mutex);
        if (state().installed)
            return state().options.directory;
    }
    return defaultDirectory();
}

// No value means that the log is not installed; an empty list means that it is, but holds no
// application messages yet. The entries are copied under the lock, oldest first.
std::optional<std::vector<LogEntry>> AppLog::recentEntries()
{
    std::lock_guard lock(state().mutex);
    if (!state().installed)
        return std::nullopt;
    return std::vector<LogEntry>(state().recent.begin(), state().recent.end());
}

QStringList AppLog::logFiles(const QString& directory)
{
    const QString current = directory + u'/' + fileName();
    QStringList files;
    // Rotated files carry the older entries, the highest number the oldest.
    const QDir folder(directory);
    // The highest number comes from the folder and not from the options, so files left from a
    // larger rotation count are listed too. Given `.1`, `.3` and the current file, the result is
    // `.3`, `.1`, current; gaps are skipped.
    int highest = 0;
    const QStringList rotated = folder.entryList({fileName() + QStringLiteral(".*")}, QDir::Files);
    for (const QString& name : rotated) {
        bool isNumber = false;
        const int index = name.mid(fileName().size() + 1).toInt(&isNumber);
        if (isNumber && index > highest)
            highest = index;
    }
    for (int index = highest; index >= 1; --index) {
        if (QFile::exists(rotatedPath(current, index)))
            files.append(rotatedPath(current, index));
    }
    if (QFile::exists(current))
        files.append(current);
    return files;
}

QByteArray AppLog::encode(const LogEntry& entry)
{
    QJsonObject object;
    object.insert(QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("level"), entry.level);
    object.insert(QStringLiteral("category"), entry.category);
    object.insert(QStringLiteral("message"), entry.message);
    object.insert(QStringLiteral("pid"), entry.pid);
    // Compact JSON escapes line breaks inside the message, so the newline added here is the only
    // one and each entry stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Only a JSON object with a valid time is accepted; other missing fields become empty strings, or
// 0 for the pid.
std::optional<LogEntry> AppLog::decode(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray().trimmed());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LogEntry entry;
    entry.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (!entry.time.isValid())
        return std::nullopt;
    entry.level = object.value(QStringLiteral("level")).toString();
    entry.category = object.value(QStringLiteral("category")).toString();
    entry.message = object.value(QStringLiteral("message")).toString();
    entry.pid = object.value(QStringLiteral("pid")).toInteger();
    return entry;
}
