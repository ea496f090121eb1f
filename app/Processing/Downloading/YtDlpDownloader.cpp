/*
 * Runs the download program under a Python interpreter as a child process and turns its output
 * lines into format lists, progress reports and one finished file. "formats" and "download" build
 * the arguments and give "run" a line handler; "run" owns the process, calls the handler and the
 * optional watch on the calling thread, and ends the process on a cancel or a breached limit.
 * "cancel" may come from another thread, so the cancel flag, the process group and the folder name
 * are guarded by one mutex. The flag is not reset between runs, so a cancelled downloader refuses
 * to start again.
 */
#include "Processing/Downloading/YtDlpDownloader.h"

#include "Brelin/HttpTransfer.h"

#include "Core/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace Downloading {

namespace {
Q_LOGGING_CATEGORY(lcYtDlp, "orvanta.downloader")

using namespace std::chrono_literals;

// How long the process group gets between SIGTERM and SIGKILL.
constexpr auto terminationGrace = 3s;
// The longest wait for output in one round of the loop in "run", and so roughly how soon a cancel
// or a limit is noticed.
constexpr int pollMillis = 100;
constexpr qsizetype keptErrorBytes = 4096;
// How often the download folder's size and the disk's room are looked at,
// and after how much reported progress the room is looked at again.
constexpr auto watchInterval = 100ms;
constexpr qint64 roomCheckBytes = 1024 * 1024;

const QString unableToDownloadPrefix = QStringLiteral("Unable to download: ");

std::optional<QString> optionalText(const QJsonValue& value)
{
    // JSON null and a missing key give no value, which callers can tell from an empty text.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

VideoDownloadApi::VideoFormat formatFrom(const QJsonObject& object)
{
    VideoDownloadApi::VideoFormat format;
    // Goes through a variant so that an identifier sent as a number is kept: 22 becomes "22",
    // where a direct "toString" would give an empty text.
    format.identifier = object.value(QStringLiteral("format_id")).toVariant().toString();
    format.note = object.value(QStringLiteral("format_note")).toString();
    format.language = optionalText(object.value(QStringLiteral("language")));
    const std::optional<QString> codec = optionalText(object.value(QStringLiteral("acodec")));
    // The program writes "none" for a format without sound; that and a missing codec both leave
    // the field absent.
    if (codec && *codec != QLatin1String("none"))
        format.audioCodec = codec;
    const QJsonValue score = object.value(QStringLiteral("abr"));
    if (score.isDouble())
        format.audioScore = score.toDouble();
    return format;
}

// The last non-empty line of what the program wrote to stderr, for the log
// and the error.
QString lastLine(const QString& text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}

constexpr qsizetype userMessageLength = 200;

bool liesIn(const QString& path, const QString& folder)
{
    // Canonical paths have links and ".." resolved, and are empty for something that does not
    // exist, so a missing file fails the test. The slash added to the folder keeps "/d/ab/x" from
    // counting as inside "/d/a".
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && !canonicalPath.isEmpty() && canonicalPath.startsWith(canonicalFolder + u'/')
        && QFileInfo(canonicalPath).isFile();
}

// The address as the program is given it. Qt writes an address it cannot
// read as an empty text, which the program would take for one to fetch.
QString addressArgument(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw Core::Error(QStringLiteral("This is not a valid web address, so nothing was downloaded. Check the "
                                         "address and try again."));
    return url.toString(QUrl::FullyEncoded);
}

qint64 bytesOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // -1 stands for a size that was not given, so callers can tell it from a real 0.
    return value.isDouble() ? qint64(value.toDouble()) : -1;
}

// What the program and what it started (ffmpeg joining formats) have
// written into `folder`, partial files included.
qint64 bytesIn(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

} // namespace

YtDlpDownloader::Factory::Factory(
    QString interpreter, QString program, QString downloadsRoot, Brelin::DownloadLimits limits)
    : m_interpreter(std::move(interpreter))
    , m_program(std::move(program))
    , m_downloadsRoot(std::move(downloadsRoot))
    , m_limits(std::move(limits))
{
}

std::unique_ptr<VideoDownloadApi::Downloader> YtDlpDownloader::Factory::makeDownloader(
    const QUrl& url, const QString& argument)
{
    // The program itself decides what it can fetch; only web addresses go to it.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return nullptr;
    // The downloader gets its own copies of the paths and limits and does not depend on the
    // factory afterwards.
    return std::make_unique<YtDlpDownloader>(m_interpreter, m_program, url, argument, m_downloadsRoot, m_limits);
}

QString YtDlpDownloader::defaultInterpreter()
{
    return QStringLiteral("/usr/bin/python3");
}

YtDlpDownloader::YtDlpDownloader(QString interpreter, QString program, QUrl url, QString selector,
    QString downloadsRoot, Brelin::DownloadLimits limits)
    : m_interpreter(std::move(interpreter))
    , m_program(std::move(program))
    , m_url(std::move(url))
    , m_selector(std::move(selector))
    , m_downloadsRoot(std::move(downloadsRoot))
    , m_limits(std::move(limits))
{
}

YtDlpDownloader::~YtDlpDownloader() = default;

QStringList YtDlpDownloader::baseArguments()
{
    // The user's own configuration and cache are left out, so a run depends on the arguments given
    // here. An address that names both a video and a playlist fetches the video alone. A
    // connection that stays silent for 30 seconds counts as failed.
    return {QStringLiteral("--ignore-config"), QStringLiteral("--no-cache-dir"), QStringLiteral("--no-playlist"),
        QStringLiteral("--socket-timeout"), QStringLiteral("30")};
}

QString YtDlpDownloader::userMessage(const QString& errors)
{
    const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
    // Searches from the end, so the last error wins; warnings printed after it do not hide it.
    // Without an "ERROR:" line the last line is used. For example "ERROR: [generic] None: Unable
    // to open: <urlopen error [Errno -2] Name not known> (caused by X)" ends up as "Unable to
    // open: Name not known".
    const auto error = std::find_if(lines.crbegin(), lines.crend(),
        [](const QString& line) { return line.trimmed().startsWith(QLatin1String("ERROR:")); });
    QString message = error != lines.crend() ? error->trimmed().mid(6) : lastLine(errors);
    for (const QLatin1String tail : {QLatin1String(" (caused by "), QLatin1String("; please report"), QLatin1String(". Please report")}) {
        // A tail at the very start is left alone, since cutting there would leave no message.
        if (const qsizetype at = message.indexOf(tail); at > 0)
            message.truncate(at);
    }
    message = message.trimmed();
    // The extractor's tag: "[generic] ", "[youtube] abc: ".
    static const QRegularExpression tag(QStringLiteral("^\\[[^\\]]*\\]\\s*(?:None:\\s*)?"));
    message.remove(tag);
    // The Python library's wrapping of a network error.
    static const QRegularExpression wrapped(QStringLiteral("<urlopen error (?:\\[Errno -?\\d+\\] )?([^>]*)>"));
    message.replace(wrapped, QStringLiteral("\\1"));
    static const QRegularExpression errorNumber(QStringLiteral("\\[Errno -?\\d+\\] "));
    message.remove(errorNumber);
    message = message.simplified();
    // The result stays within 200 characters, the ellipsis included: at most 199 are kept and one
    // is added.
    if (message.size() > userMessageLength)
        message = message.left(userMessageLength - 1).trimmed() + QChar(0x2026);
    if (!message.isEmpty())
        message[0] = message.at(0).toUpper();
    return message;
}

QString YtDlpDownloader::folder() const
{
    // Another thread may ask while "download" sets the name. The name stays set after a failed
    // download has removed its folder.
    std::lock_guard lock(m_mutex);
    return m_folder;
}

VideoDownloadApi::FormatList YtDlpDownloader::formats()
{
    const QString address = addressArgument(m_url);
    QStringList arguments = baseArguments();
    // "--" ends the options, so the address cannot be read as one.
    arguments << QStringLiteral("-J") << QStringLiteral("--") << address;
    QByteArray output;
    QString errors;
    // The lines are joined without their line breaks, which does no harm: JSON text has no raw
    // line break inside a string.
    const int exitCode = run(arguments, [&output](const QByteArray& line) { output += line; }, errors);
    VideoDownloadApi::FormatList list;
    if (exitCode != 0) {
        qCWarning(lcYtDlp, "Formats list request failed: %s", qUtf8Printable(lastLine(errors)));
        list.failed = true;
        return list;
    }
    const QJsonObject info = QJsonDocument::fromJson(output).object();
    // Output that is not JSON, or not an object, also ends up here as an empty object.
    if (info.isEmpty()) {
        list.failed = true;
        return list;
    }
    const QJsonValue formats = info.value(QStringLiteral("formats"));
    if (formats.isArray()) {
        for (const QJsonValue& format : formats.toArray()) {
            if (format.isObject())
                list.formats.append(formatFrom(format.toObject()));
        }
    } else if (info.contains(QStringLiteral("format_id"))) {
        // An answer without a list of formats describes a single one in its top-level fields. An
        // answer with neither gives an empty list that is not marked as failed.
        list.formats.append(formatFrom(info));
    }
    return list;
}

void YtDlpDownloader::download(const ProgressHandler& progress)
{
    // Comes before the folder is made, so a bad address leaves nothing to remove.
    const QString address = addressArgument(m_url);
    if (const QString room = m_limits.roomBreach(m_downloadsRoot); !room.isEmpty())
        throw Brelin::DownloadLimitError(unableToDownloadPrefix + room);
    // A new folder for each download, so the byte count, the final file check and the removal
    // after a failure concern this run alone.
    const QString folder = m_downloadsRoot + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw Core::Error(QStringLiteral("Unable to create the download folder %1.").arg(folder));
    {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
    }

    // The lines this run asks for carry a marker no media title can guess.
    const QString marker = QStringLiteral("orvanta-") + QUuid::createUuid().toString(QUuid::Id128);
    // The space at the end belongs to the tag, so cutting off the tag leaves plain JSON.
    const QByteArray progressTag = (marker + QStringLiteral("-progress ")).toUtf8();
    const QByteArray titleTag = (marker + QStringLiteral("-title ")).toUtf8();
    const QByteArray fileTag = (marker + QStringLiteral("-file ")).toUtf8();

    // The title and the file go to the output as files of their own: "--print"
    // would make the program quiet, and a quiet program keeps to itself that
    // it refused a file over the size limit.
    const QString output = QStringLiteral("/dev/stdout");
    // The output template cuts the title to 150 bytes and the identifier to 60; with brackets,
    // space and dot that makes at most 214 bytes before the extension, within the 255 bytes common
    // file systems allow for a name.
    QStringList arguments = baseArguments();
    arguments << QStringLiteral("-f") << m_selector << QStringLiteral("--newline") << QStringLiteral("--progress")
              << QStringLiteral("--progress-template")
              << QStringLiteral("download:%1-progress %(progress)j").arg(marker) << QStringLiteral("--print-to-file")
              << QStringLiteral("before_dl:%1-title %(title)j").arg(marker) << output
              << QStringLiteral("--print-to-file") << QStringLiteral("after_move:%1-file %(filepath)j").arg(marker)
              << output << QStringLiteral("--paths") << folder << QStringLiteral("--output")
              << QStringLiteral("%(title).150B [%(id).60B].%(ext)s") << QStringLiteral("--no-mtime")
              << QStringLiteral("--max-filesize") << QString::number(m_limits.maxBytes) << QStringLiteral("--")
              << address;

    // Filled by the line handler and read by the watch. Both are called from "run" on this thread,
    // so they need no lock.
    VideoDownloadApi::Progress last;
    std::optional<QString> file;
    const auto value = [](const QByteArray& line, const QByteArray& tag) {
        // The brackets make a bare JSON value an array, which Qt's parser accepts as a document:
        // "Clip" in quotes is read as a list of one. Damaged text gives an undefined value, which
        // turns into an empty text or object.
        return QJsonDocument::fromJson("[" + line.mid(tag.size()) + "]").array().at(0);
    };
    // Why the download must end before it is over.
    QString refusal;
    const auto refuse = [&refusal](const QString& reason) {
        // Keeps the first reason; later breaches are often just its consequences.
        if (refusal.isEmpty() && !reason.isEmpty())
            refusal = unableToDownloadPrefix + reason;
    };
    std::optional<std::chrono::steady_clock::time_point> watchedAt;
    qint64 roomCheckedAt = 0;
    const auto watch = [&]() -> QString {
        const auto now = std::chrono::steady_clock::now();
        // "run" asks about every 100 ms or whenever output arrives, so a burst of lines does not
        // walk the folder each time.
        if (refusal.isEmpty() && (!watchedAt || now - *watchedAt >= watchInterval)) {
            watchedAt = now;
            // Counts the folder as a whole, so formats fetched separately and the file they are
            // joined into add up, while a progress line speaks of one transfer.
            const qint64 landed = bytesIn(folder);
            refuse(m_limits.sizeBreach(landed));
            // Asks for room for what is still to come: of 500 MB with 120 MB landed, 380 MB. An
            // unknown total is 0 and gives a negative rest, raised to 0.
            refuse(m_limits.roomBreach(m_downloadsRoot, std::max<qint64>(last.totalBytes - landed, 0)));
        }
        // Also passes on a reason found by the line handler, which has no way of its own to stop
        // the process.
        return refusal;
    };
    QString errors;
    int exitCode = -1;
    try {
        exitCode = run(
            arguments,
            [&](const QByteArray& line) {
                if (line.startsWith(titleTag)) {
                    last.title = value(line, titleTag).toString();
                } else if (line.startsWith(fileTag)) {
                    file = value(line, fileTag).toString();
                } else if (line.startsWith(progressTag)) {
                    const QJsonObject report = value(line, progressTag).toObject();
                    const qint64 downloaded = bytesOf(report, "downloaded_bytes");
                    const qint64 announced = bytesOf(report, "total_bytes");
                    // The estimate is used for display and for the room still needed when no exact
                    // size was given.
                    const qint64 total = announced >= 0 ? announced : bytesOf(report, "total_bytes_estimate");
                    last.downloadedBytes = std::max<qint64>(downloaded, 0);
                    last.totalBytes = std::max<qint64>(total, 0);
                    last.filePath = report.value(QStringLiteral("filename")).toString();
                    // An estimate may be wrong; only a size that was said counts.
                    refuse(m_limits.sizeBreach(downloaded, announced));
                    // With the last look at 0, a report of 1500000 bytes passes the 1048576 step
                    // and is looked at; the next look comes from 2548576 on.
                    if (downloaded - roomCheckedAt >= roomCheckBytes) {
                        // Between looks at the folder, as fast as the data comes.
                        roomCheckedAt = downloaded;
                        refuse(m_limits.roomBreach(m_downloadsRoot, std::max<qint64>(total - downloaded, 0)));
                    }
                    progress(last);
                } else if (line.startsWith("[download] File is larger than max-filesize")) {
                    // The program's own refusal of a size the server announced.
                    refuse(m_limits.sizeBreach(m_limits.maxBytes + 1));
                }
            },
            errors, watch);
    } catch (...) {
        // Covers a cancel, a failed start, a limit reported by "run" and an exception from the
        // caller's progress handler; the partial files go before the error travels on.
        QDir(folder).removeRecursively();
        throw;
    }
    // A limit can be found in the last lines, after the watch was asked for the last time, and the
    // program may end normally after its own refusal. Tested before the exit code and the file, so
    // that the user reads the real reason.
    if (!refusal.isEmpty()) {
        QDir(folder).removeRecursively();
        throw Brelin::DownloadLimitError(refusal);
    }
    if (exitCode != 0) {
        QDir(folder).removeRecursively();
        qCWarning(lcYtDlp, "The download tool failed: %s", qUtf8Printable(lastLine(errors)));
        const QString reason = userMessage(errors);
        throw Core::Error(reason.isEmpty() ? QStringLiteral("The download tool failed (exit code %1).").arg(exitCode)
                                           : reason);
    }
    // Exit code 0 is not enough: the reported path must be an existing file inside this run's
    // folder.
    if (!file || !liesIn(*file, folder)) {
        QDir(folder).removeRecursively();
        throw Core::Error(file ? QStringLiteral("The download tool wrote its file outside the download folder.")
                               : QStringLiteral("The download tool reported no file."));
    }
    last.filePath = QFileInfo(*file).canonicalFilePath();
    // Makes the last report read as complete, even where the total was an estimate that the real
    // count missed.
    if (last.totalBytes > 0)
        last.downloadedBytes = last.totalBytes;
    progress(last);
}

void YtDlpDownloader::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    // A negative number signals the whole group. Without the test, a group of 0 would send the
    // signal to the application's own group. When no process is running yet, the flag alone makes
    // "run" stop.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGTERM);
}

int YtDlpDownloader::run(const QStringList& arguments, const std::function<void(const QByteArray&)>& onLine,
    QString& errors, const std::function<QString()>& watch)
{
    QProcess process;
    process.setProgram(m_interpreter);
    // "-I" is Python's isolated mode: environment variables such as PYTHONPATH and the user's own
    // site packages do not affect the program.
    process.setArguments(QStringList{QStringLiteral("-I"), m_program} + arguments);
    // Its own process group, so a cancel also ends what it starts (ffmpeg).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    {
        std::lock_guard lock(m_mutex);
        // Saves starting a process for a download that was cancelled beforehand.
        if (m_cancelled)
            throw Core::CancelledError();
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        throw Core::Error(
            QStringLiteral("Unable to start the download tool %1: %2").arg(m_program, process.errorString()));
    }
    std::optional<std::chrono::steady_clock::time_point> terminatedAt;
    {
        std::lock_guard lock(m_mutex);
        // Once the start is confirmed, the child has already moved into its own group, whose
        // number is its process id.
        m_group = process.processId();
        // A cancel that came between the first test and this point found no group to signal, so
        // the signal is sent here in its place.
        if (m_cancelled) {
            ::kill(-pid_t(m_group), SIGTERM);
            terminatedAt = std::chrono::steady_clock::now();
        }
    }

    QByteArray pending;
    QByteArray errorTail;
    const auto drain = [&] {
        pending += process.readAllStandardOutput();
        qsizetype end;
        // Hands over complete lines and keeps the rest for the next call: "ab\ncd" delivers "ab"
        // and leaves "cd" waiting.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                onLine(line);
        }
        errorTail += process.readAllStandardError();
        // Keeps the end of the error output, where the final error stands, and bounds the memory a
        // talkative program can take.
        if (errorTail.size() > keptErrorBytes)
            errorTail = errorTail.right(keptErrorBytes);
    };
    QString stopReason;
    while (process.state() != QProcess::NotRunning) {
        // Returns early when output arrives or the process ends, else after the poll time, so the
        // checks below also run while the program is silent.
        process.waitForReadyRead(pollMillis);
        drain();
        // Looked at outside the lock: a cancel never waits for the folder.
        const QString reason = stopReason.isEmpty() && watch ? watch() : QString();
        std::lock_guard lock(m_mutex);
        // A cancel that is already set wins over a limit found in the same round.
        if (!reason.isEmpty() && !m_cancelled) {
            stopReason = reason;
            ::kill(-pid_t(m_group), SIGTERM);
        }
        if (!m_cancelled && stopReason.isEmpty())
            continue;
        const auto now = std::chrono::steady_clock::now();
        // "cancel" records no time, so the grace period starts at the first round that sees the
        // stop. A cancel noticed at 0.1 s leads to SIGKILL from about 3.1 s on, repeated each
        // round until the process is gone.
        if (!terminatedAt)
            terminatedAt = now; // SIGTERM went already
        else if (now - *terminatedAt >= terminationGrace)
            ::kill(-pid_t(m_group), SIGKILL);
    }
    process.waitForFinished(-1);
    // The process can end with output still unread, so it is drained once more; a last line
    // without a line break is then taken from "pending".
    drain();
    if (!pending.trimmed().isEmpty())
        onLine(pending.trimmed());
    errors = QString::fromUtf8(errorTail);

    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        cancelled = m_cancelled;
        if (cancelled || !stopReason.isEmpty())
            // Whatever of the group outlived its leader goes too.
            ::kill(-pid_t(m_group), SIGKILL);
        // Cleared under the lock, so a later "cancel" does not signal a number the system may have
        // given to another process.
        m_group = 0;
    }
    // Thrown after the group is cleared, and ahead of the limit, so a user who cancelled is not
    // shown a limit error.
    if (cancelled)
        throw Core::CancelledError();
    if (!stopReason.isEmpty())
        throw Brelin::DownloadLimitError(stopReason);
    // A process ended by a signal has no exit code of its own; -1 makes callers treat it as a
    // failure.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace Downloading
