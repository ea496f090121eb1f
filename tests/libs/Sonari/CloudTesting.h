#pragma once

#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceEngines/Event.h"

#include "Core/Channel.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/PeakMemory.h"
#include "TestSupport/WaitUntil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// What the cloud engines' tests share: a run's stream received on the test's
// thread (where the loopback server answers too), and what they measure.
namespace CloudTesting {

using Sonari::VoiceEngines::Errors;
using Sonari::VoiceEngines::Event;

// Everything a stream delivered, received on the test's thread while the
// loopback server answers there too.
struct Outcome {
    std::vector<Event> events;
    std::exception_ptr error;
    bool ended = false;

    std::vector<int> progress() const
    {
        std::vector<int> values;
        for (const Event& event : events)
            values.push_back(event.kind == Event::Kind::didProgress ? event.state.progress : -1);
        return values;
    }
    Errors failure() const
    {
        if (!error) {
            ADD_FAILURE() << "the run did not fail";
            return Errors::internalEngineError(QStringLiteral("(no failure)"));
        }
        try {
            std::rethrow_exception(error);
        } catch (const Errors& errors) {
            return errors;
        }
    }
    QList<Dorvel::Segment> segments() const
    {
        QList<Dorvel::Segment> all;
        for (const Event& event : events) {
            if (event.kind == Event::Kind::didComputeSegments)
                all += event.state.segments;
        }
        return all;
    }
    // "value [start, end]" per token, segments apart by " | ".
    QString tokens() const
    {
        QStringList parts;
        for (const Dorvel::Segment& segment : segments()) {
            QStringList tokens;
            for (const Dorvel::Token& token : segment.tokens())
                tokens.append(QStringLiteral("%1 [%2, %3]").arg(token.value).arg(token.startTime).arg(token.endTime));
            parts.append(tokens.join(u';'));
        }
        return parts.join(QStringLiteral(" | "));
    }
};

class Receiver {
public:
    explicit Receiver(Core::Channel<Event> stream)
        : m_stream(stream)
        , m_run(std::make_shared<Outcome>())
    {
        auto run = m_run;
        m_stream.onReceive(
            &m_object, [run](const Event& event) { run->events.push_back(event); },
            [run](std::exception_ptr error) {
                run->error = error;
                run->ended = true;
            });
    }
    const Outcome& run() const { return *m_run; }
    bool ended() const { return m_run->ended; }
    void cancel() { m_stream.cancel(); }

private:
    Core::Channel<Event> m_stream;
    std::shared_ptr<Outcome> m_run;
    QObject m_object;
};

inline Outcome finish(Core::Channel<Event> stream)
{
    Receiver receiver(stream);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return receiver.ended(); }, std::chrono::seconds(60)));
    return receiver.run();
}

// Whether `text` holds the key or any 8 characters of it in a row.
inline bool holdsKeyPiece(const QString& text, const QString& key)
{
    for (qsizetype start = 0; start + 8 <= key.size(); ++start) {
        if (text.contains(key.mid(start, 8)))
            return true;
    }
    return false;
}

using PeakMemory = TestSupport::PeakMemory;

// Writes `size` bytes of noise that no compression shrinks to `path`;
// returns their SHA-256 in hexadecimal, empty when writing failed.
inline QByteArray writeNoise(const QString& path, qint64 size)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, '\0');
    quint64 state = 1;
    for (qint64 written = 0; written < size;) {
        for (qsizetype i = 0; i < block.size(); i += 8) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            std::memcpy(block.data() + i, &state, 8);
        }
        const QByteArray piece = block.left(std::min<qint64>(block.size(), size - written));
        hash.addData(piece);
        if (out.write(piece) != piece.size())
            return {};
        written += piece.size();
    }
    return hash.result().toHex();
}

// A cloud engine's test: the loopback server standing for the service and
// a folder for the files the engine uploads.
class ServiceTest : public ::testing::Test {
protected:
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // A file of `size` bytes that takes no room on disk.
    QString sparseFile(const QString& name, qint64 size)
    {
        const QString path = file(name, {});
        EXPECT_TRUE(QFile::resize(path, size));
        return path;
    }
    // Header lines in order: Qt's Host, `documented`, our User-Agent, then
    // Qt's own; nothing else.
    void expectHeaders(const LoopbackHttpServer::Capture& request, const QList<QByteArray>& documented,
        std::optional<qint64> contentLength) const
    {
        QList<QByteArray> expected{"Host: 127.0.0.1:" + QByteArray::number(m_server.port())};
        expected += documented;
        expected.append("User-Agent: Orvanta/" ORVANTA_TEST_VERSION);
        if (contentLength)
            expected.append("Content-Length: " + QByteArray::number(*contentLength));
        expected.append("Connection: Keep-Alive");
        QList<QByteArray> lines = request.headerLines();
        ASSERT_EQ(lines.size(), expected.size() + 2) << lines.join("\n").toStdString();
        EXPECT_TRUE(lines.takeLast().startsWith("Accept-Language: "));
        EXPECT_TRUE(lines.takeLast().startsWith("Accept-Encoding: "));
        EXPECT_EQ(lines, expected);
    }

    LoopbackHttpServer m_server;
    QTemporaryDir m_folder;
};

} // namespace CloudTesting
