// The built application serving its history to a client on this machine, as a user who turned the server
// on meets it.

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class DeveloperApiRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }

    QString speech(const char* words)
    {
        const QString text = m_app.filePath(QStringLiteral("speech.txt"));
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QByteArray(words) + '\n');
        file.close();
        const QString wav = m_app.filePath(QStringLiteral("speech.wav"));
        int spoken = -1;
        m_app.run(QStringLiteral("text2wave"),
            {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), text, QStringLiteral("-o"), wav},
            &spoken);
        return spoken == 0 ? wav : QString();
    }

    QByteArray token() const
    {
        QFile file(m_app.filePath(QStringLiteral("data/developer-api-token")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    // curl's status line and body; `headers` replace the usual ones.
    std::pair<int, QByteArray> request(const QString& path, std::optional<QStringList> headers = std::nullopt)
    {
        const QStringList sent = headers.value_or(
            QStringList{QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token())});
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-w"),
            QStringLiteral("\n%{http_code}"), QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)};
        for (const QString& header : sent)
            arguments << QStringLiteral("-H") << header;
        const QString out = m_app.run(QStringLiteral("curl"), arguments);
        const qsizetype split = out.lastIndexOf(u'\n');
        return {out.mid(split + 1).trimmed().toInt(), out.left(split).toUtf8()};
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    quint16 m_port = 0;
};

TEST_F(DeveloperApiRunTest, ServesTheHistoryToAClientWithTheToken)
{
    const QString wav = speech("The weather is nice today. We will walk to the park.");
    ASSERT_FALSE(wav.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{QStringLiteral("developer.serverEnabled"), true},
        {QStringLiteral("developer.serverPort"), m_port},
        {QStringLiteral("models.active"), QStringLiteral("apple-transcription-multilingual")}}));
    QString error;
    ASSERT_TRUE(m_app.start({wav}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("speech \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(u'|').toStdString() << m_app.output().toStdString();

    std::pair<int, QByteArray> status;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        status = request(QStringLiteral("/api/v1/status"));
        return status.first == 200;
    }, 30s)) << status.first << m_app.output().toStdString();
    const QJsonObject voice = QJsonDocument::fromJson(status.second).object().value(QStringLiteral("activeVoiceModel")).toObject();
    EXPECT_EQ(voice.value(QStringLiteral("id")).toString(), QStringLiteral("apple-transcription-multilingual"));

    // The job of the opened file is listed, and once transcribed its document holds the words.
    QString id;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QJsonArray list = QJsonDocument::fromJson(request(QStringLiteral("/api/v1/transcriptions")).second)
                                    .object()
                                    .value(QStringLiteral("transcriptions"))
                                    .toArray();
        id = list.isEmpty() ? QString() : list.first().toObject().value(QStringLiteral("id")).toString();
        return !id.isEmpty();
    }, 60s)) << m_app.output().toStdString();
    QString words;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QJsonObject job = QJsonDocument::fromJson(request(QStringLiteral("/api/v1/transcriptions/") + id).second).object();
        words.clear();
        for (const QJsonValue& segment : job.value(QStringLiteral("segments")).toArray())
            words += segment.toObject().value(QStringLiteral("text")).toString().toLower() + u' ';
        return words.contains(QStringLiteral("weather")) && words.contains(QStringLiteral("park"));
    }, 120s)) << words.toStdString();

    EXPECT_EQ(request(QStringLiteral("/api/v1/status"),
                  QStringList{QStringLiteral("Host: evil.test"), QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token())})
                  .first,
        403);
    EXPECT_EQ(request(QStringLiteral("/api/v1/status"), QStringList{}).first, 401);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
