// Exports as a user gets them: the desktop clipboard (in-process under the
// offscreen platform), files read back with other programs, and a real audio
// export through ffmpeg.

#include "Models/Export/ExportMenuModel.h"
#include "Models/Export/ExportPreviewModel.h"

#include "ExportFixtures.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Models/Settings/General.h"
#include "Utilities/Audio/AudioMap.h"
#include "Views/Platform/DesktopClipboard.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using Format = Exporter::Format;
using ExportType = ExportPreviewModel::ExportType;

namespace {

class ExportOutput : public ExportFixture {
protected:
    ExportOutput()
    {
        Clipboard::setShared(std::make_shared<Views::DesktopClipboard>());
        services = ExportPreviewModel::Services::desktop();
        services.reveal = [this](const QUrl& url) { revealed.append(url); };
        services.showError = [this](const QString& message) { errors.append(message); };
        services.notify
            = [this](const QString& title, const QString& body) { notifications.append(title + u'|' + body); };
        segments = {segment(0, 2500, QStringLiteral("Hello <there> & welcome."), QStringLiteral("Ana")),
            segment(2500, 6100, QStringLiteral("Thanks, glad to be here."), QStringLiteral("Ben"))};
    }
    ~ExportOutput() override { Clipboard::setShared(nullptr); }

    std::unique_ptr<ExportPreviewModel> makeModel()
    {
        ExportPreviewModel::Source source;
        source.jobId = QStringLiteral("job");
        source.segments = [this] { return segments; };
        source.title = [] { return QStringLiteral("Interview 3"); };
        return std::make_unique<ExportPreviewModel>(source, *settings, std::nullopt, services);
    }

    static const QMimeData& clipboard() { return *QGuiApplication::clipboard()->mimeData(); }

    ExportPreviewModel::Services services;
    ExportPreviewModel::Segments segments;
    QList<QUrl> revealed;
    QStringList errors;
    QStringList notifications;
};

TEST_F(ExportOutput, CopyPutsTheFormatsAPastingApplicationReads)
{
    auto model = makeModel();

    model->selectFormat(Format::html);
    ASSERT_TRUE(model->copy());
    EXPECT_TRUE(clipboard().hasHtml());
    EXPECT_THAT(clipboard().html().toStdString(), ::testing::HasSubstr("&lt;there&gt;"));
    // Plain-text applications get the page's text, not its markup.
    EXPECT_THAT(clipboard().text().toStdString(), ::testing::HasSubstr("Hello <there> & welcome."));
    EXPECT_THAT(clipboard().text().toStdString(), ::testing::Not(::testing::HasSubstr("<p")));

    model->selectFormat(Format::txt);
    ASSERT_TRUE(model->copy());
    EXPECT_EQ(clipboard().formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(clipboard().text(), model->fullTranscript());

    model->selectFormat(Format::pdf);
    ASSERT_TRUE(model->copy());
    EXPECT_TRUE(clipboard().data(QStringLiteral("application/pdf")).startsWith("%PDF-"));
    EXPECT_FALSE(clipboard().hasText());
}

TEST_F(ExportOutput, NothingToCopyKeepsTheClipboard)
{
    services.buildPdf
        = [](const ExportPreviewModel::Segments&, const QString&, const Exporter::Options&) -> QByteArray {
        throw Exporter::ExportError(QStringLiteral("no PDF"));
    };
    auto model = makeModel();
    QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
    model->selectFormat(Format::pdf);
    EXPECT_FALSE(model->copy());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
    EXPECT_FALSE(model->copied());
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifications.isEmpty());
}

TEST_F(ExportOutput, CopyFeedbackLastsASecondThenNotifiesWhileNotificationsAreOn)
{
    auto model = makeModel();
    QList<bool> copiedStates;
    QList<qsizetype> notificationsWhenIdle;
    QObject::connect(model.get(), &ExportPreviewModel::copiedChanged, [&](bool copied) {
        copiedStates.append(copied);
        if (!copied)
            notificationsWhenIdle.append(notifications.size());
    });
    ASSERT_TRUE(model->copy());
    EXPECT_TRUE(model->copied());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !notifications.isEmpty(); }));
    EXPECT_THAT(copiedStates, ::testing::ElementsAre(true, false));
    EXPECT_THAT(notificationsWhenIdle, ::testing::ElementsAre(0)) << "the notification follows the feedback";
    EXPECT_THAT(notifications, ::testing::ElementsAre(QStringLiteral("Orvanta|Transcript copied")));

    settings->general()->setShowNotifications(false);
    model->selectType(ExportType::subtitles);
    ASSERT_TRUE(model->copy());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model->copied(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications.size(), 1);
}

TEST_F(ExportOutput, SavedFilesReadBackWithOtherPrograms)
{
    QTemporaryDir folder;
    auto model = makeModel();

    model->selectType(ExportType::subtitles);
    const QString srt = folder.filePath(QStringLiteral("subs.srt"));
    panels->answer = QUrl::fromLocalFile(srt);
    model->save();
    const TestSupport::ProcessResult cues = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, srt\n"
                           "subs = list(srt.parse(open(sys.argv[1], encoding='utf-8').read()))\n"
                           "print(len(subs), subs[1].start.total_seconds(), subs[1].content.replace('\\n', ' '))"),
            srt});
    ASSERT_EQ(cues.exitCode, 0) << cues.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(cues.out).trimmed(), QStringLiteral("2 2.5 [Ben]: Thanks, glad to be here."));

    model->selectType(ExportType::segments);
    model->selectFormat(Format::pdf);
    const QString pdf = folder.filePath(QStringLiteral("Interview 3.pdf"));
    panels->answer = QUrl::fromLocalFile(pdf);
    model->save();
    const TestSupport::ProcessResult info = TestSupport::runProgram(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_THAT(info.out.toStdString(), ::testing::ContainsRegex("Pages: +1"));
    const TestSupport::ProcessResult text
        = TestSupport::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_THAT(text.out.toStdString(), ::testing::HasSubstr("glad to be here"));
    EXPECT_EQ(revealed.size(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportOutput, CombinedAudioThroughTheMenuIsOneAacFile)
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first.wav"));
    const QString second = folder.filePath(QStringLiteral("second.m4a"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 1.0), first));
    ASSERT_TRUE(TestSupport::makeMedia(
        TestSupport::tone(660, 2.0) + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}, second));

    Audio::AudioMap audio;
    audio.setItems({Audio::AudioItem::probe(QStringLiteral("first"), QStringLiteral("wav"), first),
        Audio::AudioItem::probe(QStringLiteral("second"), QStringLiteral("m4a"), second)});
    Model::BusyProcess busy;
    ExportMenuModel::Services menuServices = ExportMenuModel::Services::desktop();
    QList<QUrl> menuRevealed;
    QStringList alerts;
    menuServices.reveal = [&](const QUrl& url) { menuRevealed.append(url); };
    menuServices.showAlert = [&](const QString& message, const QString& detail) { alerts.append(message + detail); };
    ExportMenuModel::Job job;
    job.id = QStringLiteral("job");
    job.audio = &audio;
    job.title = [] { return QStringLiteral("Two files"); };
    ExportMenuModel menu(job, busy, menuServices);

    const QList<ExportMenuModel::Entry> entries = menu.entries();
    ASSERT_EQ(entries.at(1).entries.first().title, QStringLiteral("Combined audio (.m4a)"));
    const QString destination = folder.filePath(QStringLiteral("Two files.m4a"));
    panels->answer = QUrl::fromLocalFile(destination);
    menu.trigger(entries.at(1).entries.first());
    EXPECT_TRUE(busy.isBusy());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_THAT(menuRevealed, ::testing::ElementsAre(QUrl::fromLocalFile(destination)));

    const QJsonObject probed
        = TestSupport::ffprobe(destination, QStringLiteral("format=duration:stream=codec_type,codec_name"));
    const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.first().toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    const double duration
        = probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    EXPECT_NEAR(duration, 2.0, 0.2);
}

} // namespace
