#include "Services/Http/Downloader.h"

#include "TestSupport/LoopbackHttpServer.h"

#include "Brelin/HttpTransfer.h"
#include "Quillon/Activity.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Http::Downloader;
using Quillon::Activity;
using Quillon::Status;
using TestSupport::waitUntil;

namespace {

constexpr auto transferTimeout = std::chrono::seconds(30);

QByteArray payload(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a download run through an activity reported.
struct Outcome {
    std::vector<Downloader::Update> updates;
    bool ended = false;
    std::exception_ptr error;

    QString message() const { return Core::messageOf(error); }
};

class DownloaderTest : public ::testing::Test {
protected:
    QString target(const QString& name = QStringLiteral("model.bin")) const { return m_folder.filePath(name); }

    // Everything in the folder, hidden files included: a leftover temporary
    // file shows here.
    QStringList folderEntries() const
    {
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    void start(const std::shared_ptr<Downloader::DownloadTask>& task)
    {
        m_activity.run(
            task, [this](const Downloader::Update& update, Activity&) { m_outcome.updates.push_back(update); },
            [this](std::exception_ptr error) {
                m_outcome.ended = true;
                m_outcome.error = std::move(error);
            });
    }

    const Outcome& run(const QString& url, const QString& path)
    {
        start(Downloader(QUrl(url)).download(path));
        EXPECT_TRUE(waitUntil([&] { return m_outcome.ended; }, transferTimeout));
        return m_outcome;
    }

    LoopbackHttpServer m_server;
    QTemporaryDir m_folder;
    Activity m_activity;
    Outcome m_outcome;
};

TEST_F(DownloaderTest, FetchesTheFileAndReportsEveryByte)
{
    const QByteArray body = payload(3 * 1024 * 1024 + 17);
    m_server.route(QStringLiteral("/model.bin"), {.body = body});

    const Outcome& outcome = run(m_server.url(QStringLiteral("/model.bin")), target());

    EXPECT_EQ(outcome.error, nullptr) << outcome.message().toStdString();
    EXPECT_EQ(readFile(target()), body);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("model.bin")}) << "no temporary file is left";
    ASSERT_FALSE(outcome.updates.empty());
    for (std::size_t i = 1; i < outcome.updates.size(); ++i)
        EXPECT_LE(outcome.updates[i - 1].current, outcome.updates[i].current);
    EXPECT_EQ(outcome.updates.back(), (Downloader::Update{body.size(), body.size()}));
}

TEST_F(DownloaderTest, AnUnannouncedLengthIsReportedAsUnknown)
{
    const QByteArray body = payload(2 * 1024 * 1024);
    m_server.route(QStringLiteral("/stream"), {.body = body, .announceLength = false});

    const Outcome& outcome = run(m_server.url(QStringLiteral("/stream")), target());

    EXPECT_EQ(outcome.error, nullptr) << outcome.message().toStdString();
    EXPECT_EQ(readFile(target()), body);
    ASSERT_FALSE(outcome.updates.empty());
    EXPECT_EQ(outcome.updates.front().expected, -1);
    EXPECT_EQ(outcome.updates.back().current, body.size());
}

TEST_F(DownloaderTest, FollowsRedirects)
{
    const QByteArray body = payload(4096);
    m_server.route(
        QStringLiteral("/latest"), {.status = 302, .reason = "Found", .extraHeaders = "Location: /v2/model.bin\r\n"});
    m_server.route(QStringLiteral("/v2/model.bin"), {.body = body});

    const Outcome& outcome = run(m_server.url(QStringLiteral("/latest")), target());

    EXPECT_EQ(outcome.error, nullptr) << outcome.message().toStdString();
    EXPECT_EQ(readFile(target()), body);
}

// ---- failures: nothing half-written, nothing replaced ----

struct FailureCase {
    const char* name;
    const char* path; // on the loopback server
    std::optional<QByteArray> existingTarget; // content already at the target
    const char* messageStart;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloaderFailure : public DownloaderTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(DownloaderFailure, LeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const FailureCase& c = GetParam();
    const QByteArray body = payload(512 * 1024);
    m_server.route(QStringLiteral("/model.bin"), {.body = body});
    m_server.route(QStringLiteral("/broken"), {.status = 500, .reason = "Internal Server Error", .body = "oops"});
    m_server.route(QStringLiteral("/truncated"), {.body = body, .stopAfter = 1000, .closeAfterStop = true});
    if (c.existingTarget) {
        QFile existing(target());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(*c.existingTarget);
    }
    const QStringList before = folderEntries();

    const Outcome& outcome = run(m_server.url(QString::fromUtf8(c.path)), target());

    ASSERT_NE(outcome.error, nullptr);
    EXPECT_TRUE(outcome.message().startsWith(QString::fromUtf8(c.messageStart))) << outcome.message().toStdString();
    EXPECT_THROW(std::rethrow_exception(outcome.error), Downloader::Errors);
    EXPECT_TRUE(m_activity.status().is(Status::failed()));
    // The worker removes its temporary file before it ends the stream.
    EXPECT_EQ(folderEntries(), before);
    if (c.existingTarget) {
        EXPECT_EQ(readFile(target()), *c.existingTarget);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloaderFailure,
    ::testing::Values(FailureCase{"not_found", "/nothing-here", std::nullopt,
                          "Unable to download: the server answered 404 Not Found"},
        FailureCase{"not_found_over_an_existing_file", "/nothing-here", QByteArray("the user's own file"),
            "Unable to download: the server answered 404 Not Found"},
        FailureCase{"server_error", "/broken", std::nullopt,
            "Unable to download: the server answered 500 Internal Server Error"},
        FailureCase{"truncated_answer", "/truncated", QByteArray("an older model"), "Unable to download: "},
        // A complete download never replaces a file already at the target.
        FailureCase{
            "target_exists", "/model.bin", QByteArray("the user's own file"), "Unable to move item to target: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, AddressesOtherThanHttpAreRefused)
{
    const Outcome& outcome = run(QStringLiteral("file:///etc/passwd"), target());
    EXPECT_TRUE(outcome.message().startsWith(QStringLiteral("Unable to download: only http and https")))
        << outcome.message().toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(DownloaderTest, AnUnreachableServerFails)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    const Outcome& outcome = run(QStringLiteral("http://127.0.0.1:%1/model.bin").arg(port), target());
    EXPECT_TRUE(outcome.message().startsWith(QStringLiteral("Unable to download: ")))
        << outcome.message().toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(DownloaderTest, AMissingFolderFailsAsAMove)
{
    m_server.route(QStringLiteral("/model.bin"), {.body = payload(10)});
    const Outcome& outcome
        = run(m_server.url(QStringLiteral("/model.bin")), m_folder.filePath(QStringLiteral("no/such/model.bin")));
    EXPECT_TRUE(outcome.message().startsWith(QStringLiteral("Unable to move item to target: ")))
        << outcome.message().toStdString();
}

// ---- cancelling ----

class DownloaderCancel : public DownloaderTest {
protected:
    void SetUp() override
    {
        // Sends a first part, then keeps the connection open without more.
        m_server.route(QStringLiteral("/slow"), {.body = payload(8 * 1024 * 1024), .stopAfter = 64 * 1024});
    }
};

TEST_F(DownloaderCancel, CancellingTheActivityStopsTheTransferAndCleansUp)
{
    start(Downloader(QUrl(m_server.url(QStringLiteral("/slow")))).download(target()));
    ASSERT_TRUE(waitUntil([&] { return !m_outcome.updates.empty(); }, transferTimeout));
    EXPECT_FALSE(QFile::exists(target())) << "half a file never shows at the target";

    m_activity.cancel();
    EXPECT_TRUE(m_activity.status().is(Status::cancelled()));

    ASSERT_TRUE(waitUntil([&] { return m_outcome.ended; }, transferTimeout));
    EXPECT_THROW(std::rethrow_exception(m_outcome.error), Core::CancelledError);
    ASSERT_TRUE(waitUntil([&] { return folderEntries().isEmpty(); }, transferTimeout))
        << "the temporary file goes, and no target appears";
    EXPECT_TRUE(m_activity.status().is(Status::cancelled()));
}

TEST_F(DownloaderCancel, CancellingTheTaskEndsItsStreamWithACancellationError)
{
    auto task = Downloader(QUrl(m_server.url(QStringLiteral("/slow")))).download(target());
    std::vector<Downloader::Update> updates;
    std::optional<QString> endMessage;
    // The application object outlives the worker that ends the stream.
    m_activity.run(task).onReceive(
        QCoreApplication::instance(), [&](const Downloader::Update& u) { updates.push_back(u); },
        [&](std::exception_ptr error) { endMessage = Core::messageOf(error); });
    ASSERT_TRUE(waitUntil([&] { return !updates.empty(); }, transferTimeout));

    task->cancel();

    ASSERT_TRUE(waitUntil([&] { return endMessage.has_value(); }, transferTimeout));
    EXPECT_EQ(*endMessage, QStringLiteral("Unable to download: the download was cancelled."));
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(DownloaderCancel, ATaskCancelledBeforeItStartsDoesNotDownload)
{
    auto task = Downloader(QUrl(m_server.url(QStringLiteral("/slow")))).download(target());
    task->cancel();
    start(task);
    ASSERT_TRUE(waitUntil([&] { return m_outcome.ended; }, transferTimeout));
    EXPECT_EQ(m_outcome.message(), QStringLiteral("Unable to download: the download was cancelled."));
    EXPECT_TRUE(folderEntries().isEmpty());
}

// ---- the transfer's own rules: a deadline for the first answer, a check of
// the finished file ----

class TransferTest : public DownloaderTest {
protected:
    // Runs `transfer` on a worker, as the downloads do, and answers its
    // error message (empty on success).
    QString runOnWorker(Brelin::HttpTransfer& transfer)
    {
        std::atomic<bool> ended = false;
        QString message;
        std::thread worker([&] {
            try {
                transfer.run({});
            } catch (const Brelin::DownloadError& error) {
                message = error.userMessage();
            }
            ended = true;
        });
        EXPECT_TRUE(waitUntil([&] { return ended.load(); }, transferTimeout));
        worker.join();
        return message;
    }
};

TEST_F(TransferTest, AConnectionThatFailsOrStaysSilentIsReportedWithItsHost)
{
    struct Case {
        const char* name;
        bool listening; // otherwise the port is closed
        QStringList said;
    };
    const QList<Case> cases{
        {"refused", false, {QStringLiteral("Unable to download: could not reach “127.0.0.1” (Connection refused)")}},
        {"silent", true,
            {QStringLiteral("Unable to download: could not reach “127.0.0.1” (no answer after 0.3 seconds)")}},
    };
    // Accepts the connection and never answers, as a swallowed connection
    // or a stalled name lookup looks to the user.
    m_server.route(QStringLiteral("/model.bin"), {.body = payload(10), .delay = std::chrono::seconds(60)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString address = m_server.url(QStringLiteral("/model.bin"));
        if (!c.listening) {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1/model.bin").arg(closed.serverPort());
            closed.close();
        }
        Brelin::HttpTransfer transfer(QUrl(address), target(), Brelin::HttpTransfer::Existing::replace);
        transfer.setAnswerTimeout(std::chrono::milliseconds(300));
        const QString message = runOnWorker(transfer);
        for (const QString& part : c.said + QStringList{QStringLiteral("Check your internet connection")})
            EXPECT_TRUE(message.contains(part)) << qPrintable(message);
        EXPECT_TRUE(folderEntries().isEmpty());
    }
}

TEST_F(TransferTest, AnAnswerSlowerThanTheDeadlineButBegunWithinItCompletes)
{
    // The head arrives at once; the body trickles in far past the deadline.
    const QByteArray body = payload(64 * 1024);
    m_server.route(QStringLiteral("/model.bin"),
        {.body = body, .dripBytes = 8 * 1024, .dripInterval = std::chrono::milliseconds(100)});
    Brelin::HttpTransfer transfer(
        QUrl(m_server.url(QStringLiteral("/model.bin"))), target(), Brelin::HttpTransfer::Existing::replace);
    transfer.setAnswerTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(runOnWorker(transfer), QString());
    EXPECT_EQ(readFile(target()), body);
}

TEST_F(TransferTest, TheCheckSeesTheWholeFileAndItsRefusalKeepsTheOldTarget)
{
    const QByteArray body = payload(256 * 1024);
    m_server.route(QStringLiteral("/model.bin"), {.body = body});
    {
        QFile existing(target());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the model that works");
    }
    struct Case {
        bool accept;
        QByteArray expected;
        QString message;
    };
    const QList<Case> cases{
        {false, QByteArray("the model that works"), QStringLiteral("Unable to download: not a model.")},
        {true, body, QString()},
    };
    for (const Case& c : cases) {
        QByteArray seen;
        Brelin::HttpTransfer transfer(QUrl(m_server.url(QStringLiteral("/model.bin"))), target(),
            Brelin::HttpTransfer::Existing::replace, [&](const QString& path) {
                seen = readFile(path);
                if (!c.accept)
                    throw Core::Error(QStringLiteral("not a model."));
            });
        EXPECT_EQ(runOnWorker(transfer), c.message);
        EXPECT_EQ(seen, body) << "the check reads the complete file";
        EXPECT_EQ(readFile(target()), c.expected);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("model.bin")}) << "no temporary file is left";
    }
}

// A resumable transfer keeps a cut file's beginning and asks for the rest
// only; it takes the whole file when the server sends that instead, and
// refuses a part other than the one it asked for rather than take it for
// the file.
TEST_F(TransferTest, AResumableTransferContinuesOnlyWhereItsPartEnds)
{
    const QByteArray body = payload(256 * 1024);
    const qint64 cut = 100 * 1024;
    const auto rangeHeader = [&](qint64 from) -> QByteArray {
        return "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(body.size() - 1) + "/"
            + QByteArray::number(body.size()) + "\r\n";
    };
    struct Case {
        const char* name;
        LoopbackHttpServer::Route route;
        QByteArray expected; // the target afterwards; empty when it fails
    };
    const QList<Case> cases{
        {"the rest", {.body = body, .ranges = true}, body},
        {"the whole file", {.body = body}, body},
        {"another part", {.status = 206, .reason = "Partial Content", .body = body.mid(cut), .extraHeaders = rangeHeader(0)},
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target());
        Brelin::HttpTransfer transfer(
            QUrl(m_server.url(QStringLiteral("/model.bin"))), target(), Brelin::HttpTransfer::Existing::replace);
        transfer.setResumable(true);
        m_server.route(QStringLiteral("/model.bin"), {.body = body, .stopAfter = cut, .closeAfterStop = true});
        EXPECT_TRUE(runOnWorker(transfer).startsWith(QStringLiteral("Unable to download")));
        EXPECT_EQ(folderEntries(), QStringList{QFileInfo(transfer.partialPath()).fileName()});
        const QByteArray kept = readFile(transfer.partialPath());
        ASSERT_GT(kept.size(), 0);
        EXPECT_EQ(kept, body.left(kept.size()));

        m_server.route(QStringLiteral("/model.bin"), c.route);
        const QString message = runOnWorker(transfer);
        EXPECT_EQ(m_server.requests().back().header("Range"), "bytes=" + QByteArray::number(kept.size()) + "-");
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(message.contains(QStringLiteral("another part of the file"))) << qPrintable(message);
            EXPECT_TRUE(folderEntries().isEmpty()) << qPrintable(folderEntries().join(u' '));
        } else {
            EXPECT_EQ(message, QString());
            EXPECT_EQ(readFile(target()), c.expected);
            EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("model.bin")}) << "no part is left";
        }
    }
}

// A transfer with a redirect rule follows only what the rule allows, each
// redirect judged from the address that answered it; a refused one ends the
// transfer with where it would have gone, and that address is never asked.
TEST_F(TransferTest, ARedirectRuleDecidesWhichRedirectsAreFollowed)
{
    const QByteArray body = payload(4096);
    const QString elsewhere = QStringLiteral("http://localhost:%1/elsewhere.bin").arg(m_server.port());
    m_server.route(QStringLiteral("/model.bin"),
        {.status = 302, .reason = "Found", .extraHeaders = "Location: /moved.bin\r\n"});
    m_server.route(QStringLiteral("/moved.bin"),
        {.status = 302, .reason = "Found", .extraHeaders = "Location: " + elsewhere.toUtf8() + "\r\n"});
    m_server.route(QStringLiteral("/elsewhere.bin"), {.body = body});
    struct Case {
        const char* name;
        bool toOtherHosts; // otherwise only redirects on the first host
        QString message;
    };
    const QList<Case> cases{
        {"on its host only", false,
            QStringLiteral("Unable to download: the server sent the download on to “localhost”, where it may not be "
                           "taken from.")},
        {"anywhere", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QString>> judged;
        Brelin::HttpTransfer transfer(
            QUrl(m_server.url(QStringLiteral("/model.bin"))), target(), Brelin::HttpTransfer::Existing::replace);
        transfer.setRedirectRule([&](const QUrl& from, const QUrl& to) {
            judged.append({from.toString(), to.toString()});
            return c.toOtherHosts || to.host() == QStringLiteral("127.0.0.1");
        });
        const int asked = m_server.requestCount();
        EXPECT_EQ(runOnWorker(transfer), c.message);
        EXPECT_EQ(judged,
            (QList<QPair<QString, QString>>{
                {m_server.url(QStringLiteral("/model.bin")), m_server.url(QStringLiteral("/moved.bin"))},
                {m_server.url(QStringLiteral("/moved.bin")), elsewhere}}));
        EXPECT_EQ(m_server.requestCount() - asked, c.toOtherHosts ? 3 : 2) << "a refused address is never asked";
        EXPECT_EQ(readFile(target()), c.toOtherHosts ? body : QByteArray());
        EXPECT_EQ(folderEntries(), c.toOtherHosts ? QStringList{QStringLiteral("model.bin")} : QStringList());
    }
}

// A server that sends without end, or announces more than the limit or
// than the disk holds, ends the transfer with the reason, long before the
// server would stop, and leaves no temporary file.
TEST_F(TransferTest, StopsAtItsLimitsAndLeavesNothing)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // Without a length and far past every limit here: a body without end as
    // far as the limits can tell, which a broken limit cannot turn into a
    // full disk or memory.
    LoopbackHttpServer::Route endless{
        .body = payload(64 * 1024), .announceLength = false, .repeatUntil = 256 * mebibyte};
    LoopbackHttpServer::Route announced{.body = payload(64 * 1024), .repeatUntil = 8 * mebibyte};
    struct Case {
        const char* name;
        LoopbackHttpServer::Route route;
        qint64 maxBytes;
        std::optional<qint64> room; // above what must stay free; none: plenty
        QString message;
    };
    const QList<Case> cases{
        {"a body without end", endless, 2 * mebibyte, std::nullopt,
            QStringLiteral("Unable to download: the file is larger than 2.00 MiB, the most one download may take.")},
        {"an announced length past the limit", announced, 2 * mebibyte, std::nullopt,
            QStringLiteral("Unable to download: the file is larger than 2.00 MiB")},
        {"a body without end on a disk that fills", endless, 1024 * mebibyte, 3 * mebibyte,
            QStringLiteral("Unable to download: the disk is almost full: only ")},
        {"an announced length past the room", announced, 1024 * mebibyte, 1 * mebibyte,
            QStringLiteral("Unable to download: the file needs 8.00 MiB, but only ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.route(QStringLiteral("/model.bin"), c.route);
        Brelin::DownloadLimits limits;
        limits.maxBytes = c.maxBytes;
        limits.keepFree = 64 * mebibyte;
        // The disk fills with what the transfer writes (its file has no name
        // in the folder until it is complete).
        auto received = std::make_shared<std::atomic<qint64>>(0);
        if (c.room) {
            limits.freeSpace = [received, keepFree = limits.keepFree, room = *c.room](const QString&) {
                return keepFree + room - received->load();
            };
        } else {
            limits.freeSpace = [](const QString&) { return qint64(1) << 40; };
        }
        Brelin::HttpTransfer transfer(
            QUrl(m_server.url(QStringLiteral("/model.bin"))), target(), Brelin::HttpTransfer::Existing::replace);
        transfer.setLimits(limits);
        std::atomic<bool> ended = false;
        QString message;
        bool byLimits = false;
        std::thread worker([&] {
            try {
                transfer.run([&](const Brelin::HttpTransfer::Progress& step) { *received = step.received; });
            } catch (const Brelin::DownloadLimitError& error) {
                message = error.userMessage();
                byLimits = true;
            } catch (const Brelin::DownloadError& error) {
                message = error.userMessage();
            }
            ended = true;
        });
        // A transfer that outlives a failed check is ended before the test.
        const auto stop = qScopeGuard([&] {
            transfer.cancel();
            worker.join();
        });
        ASSERT_TRUE(waitUntil([&] { return ended.load(); }, transferTimeout)) << "the transfer ends at its limit";
        EXPECT_TRUE(message.startsWith(c.message)) << qPrintable(message);
        EXPECT_TRUE(byLimits) << "a stop at the limits is told apart";
        // The disk's room is looked at again after each mebibyte.
        EXPECT_LE(received->load(), std::min(c.maxBytes, c.room.value_or(c.maxBytes) + mebibyte))
            << "nothing past the bound was written";
        EXPECT_TRUE(folderEntries().isEmpty()) << "no temporary file is left";
    }
}

// A server that answers one request with a body without end, sent from a
// thread of its own as fast as the client takes it: nothing of the test's
// event loop paces it, as nothing paces a hostile server.
class EndlessServer {
public:
    EndlessServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_listener, 1) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/release").arg(m_port)); }

    // Waits until `more` bytes went out after `since`, or until the client
    // took nothing for `quiet`; answers the bytes sent.
    qint64 waitForMore(qint64 since, qint64 more, std::chrono::milliseconds quiet)
    {
        std::unique_lock lock(m_mutex);
        while (m_sent - since < more && std::chrono::steady_clock::now() - m_lastSent < quiet)
            m_moved.wait_for(lock, quiet / 10);
        return m_sent;
    }
    qint64 sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    void serve()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::string head;
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &byte, 1, 0) == 1)
            head += byte;
        const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        const std::vector<char> block(64 * 1024, 'x');
        bool open = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) == qint64(answer.size());
        {
            std::lock_guard lock(m_mutex);
            m_lastSent = std::chrono::steady_clock::now();
        }
        while (open && !m_stop) {
            pollfd ready {client, POLLOUT, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t went = ::send(client, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            open = went > 0 || (went < 0 && errno == EAGAIN);
            if (went > 0) {
                std::lock_guard lock(m_mutex);
                m_sent += went;
                m_lastSent = std::chrono::steady_clock::now();
                m_moved.notify_all();
            }
        }
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_moved;
    qint64 m_sent = 0;
    std::chrono::steady_clock::time_point m_lastSent = std::chrono::steady_clock::now();
    std::thread m_thread;
};

// The resident memory of this process, in bytes.
qint64 residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// However fast a server sends and however slowly the download takes it,
// what has arrived and is not yet written stays within a small bound: the
// connection waits for the download rather than the memory taking it all.
// The download here stops taking data at its first piece until the server
// has pushed far more than that bound, or can push no more.
TEST_F(TransferTest, WhatArrivesFasterThanItIsWrittenWaitsInTheConnectionNotInMemory)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    constexpr qint64 pushed = 256 * mebibyte;
    constexpr qint64 bound = 64 * mebibyte;
    EndlessServer server;
    Brelin::HttpTransfer transfer(server.url(), target(), Brelin::HttpTransfer::Existing::replace);
    Brelin::DownloadLimits limits;
    limits.maxBytes = 4 * mebibyte;
    limits.freeSpace = [](const QString&) { return qint64(1) << 40; };
    transfer.setLimits(limits);

    const qint64 before = residentBytes();
    qint64 held = -1;
    qint64 sentWhileHeld = 0;
    std::atomic<bool> ended = false;
    QString message;
    std::thread worker([&] {
        try {
            transfer.run([&](const Brelin::HttpTransfer::Progress&) {
                if (held >= 0)
                    return;
                const qint64 sent = server.sent();
                sentWhileHeld = server.waitForMore(sent, pushed, std::chrono::seconds(1)) - sent;
                held = residentBytes() - before;
            });
        } catch (const Brelin::DownloadError& error) {
            message = error.userMessage();
        }
        ended = true;
    });
    const auto stop = qScopeGuard([&] {
        transfer.cancel();
        worker.join();
    });
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, transferTimeout));
    EXPECT_LT(held, bound) << "the memory grew by " << held / mebibyte << " MiB while the server pushed "
                           << sentWhileHeld / mebibyte << " MiB that was not written";
    EXPECT_LT(sentWhileHeld, pushed) << "the server could push all it wanted";
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to download: the file is larger than 4.00 MiB")))
        << qPrintable(message);
    EXPECT_TRUE(folderEntries().isEmpty()) << "no temporary file is left";
}

} // namespace
