#include "Models/Export/ExportPreviewModel.h"

#include "../Settings/UsageRecorder.h"
#include "ExportFixtures.h"
#include "Models/Export/ExportFileName.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <atomic>

using Format = Exporter::Format;
using ExportType = ExportPreviewModel::ExportType;
using Segments = ExportPreviewModel::Segments;

namespace {

QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

class ExportPreview : public ExportFixture {
protected:
    ExportPreview()
    {
        segments = {segment(0, 1500, QStringLiteral("Hello there."), QStringLiteral("Ana")),
            segment(1500, 4200, QStringLiteral("General Kenobi."), QStringLiteral("Ben"))};
        services.buildPdf = [this](const Segments& s, const QString& title, const Exporter::Options&) {
            ++pdfBuilds;
            return QStringLiteral("%PDF-fake %1%2").arg(title).arg(s.size()).toUtf8();
        };
        services.reveal = [this](const QUrl& url) { revealed.append(url); };
        services.showError = [this](const QString& message) { errors.append(message); };
        services.notify
            = [this](const QString& title, const QString& body) { notifications.append(title + u'|' + body); };
    }

    std::unique_ptr<ExportPreviewModel> makeModel(std::optional<ExportType> preselected = std::nullopt)
    {
        ExportPreviewModel::Source source;
        source.jobId = QStringLiteral("job-1");
        source.segments = [this] { return segments; };
        source.title = [this] { return title; };
        return std::make_unique<ExportPreviewModel>(source, *settings, preselected, services);
    }

    Segments segments;
    QString title = QStringLiteral("Interview 3");
    ExportPreviewModel::Services services;
    std::atomic<int> pdfBuilds = 0;
    QList<QUrl> revealed;
    QStringList errors;
    QStringList notifications;
};

TEST_F(ExportPreview, LimitSegmentsKeepsTheLongestLeadingRunWithinTheLimit)
{
    const auto texts = [](const Segments& kept) {
        QList<qsizetype> sizes;
        for (const auto& s : kept)
            sizes.append(s.text.size());
        return sizes;
    };
    const QString a3000 = repeated(QStringLiteral("a"), 3000);
    const QString a3001 = repeated(QStringLiteral("a"), 3001);
    EXPECT_THAT(texts(ExportPreviewModel::limitSegments(
                    {segment(0, 1, a3000), segment(1, 2, a3000), segment(2, 3, QStringLiteral("b"))}, 6000)),
        ::testing::ElementsAre(3000, 3000));
    // The third would fit after the second, but the walk stops at the first
    // segment that does not.
    EXPECT_THAT(texts(ExportPreviewModel::limitSegments(
                    {segment(0, 1, a3000), segment(1, 2, a3001), segment(2, 3, QStringLiteral("b"))}, 6000)),
        ::testing::ElementsAre(3000));
    EXPECT_TRUE(
        ExportPreviewModel::limitSegments({segment(0, 1, repeated(QStringLiteral("a"), 6001))}, 6000).isEmpty());
    EXPECT_TRUE(ExportPreviewModel::limitSegments({}, 6000).isEmpty());

    // Ten emoji (twenty UTF-16 units, with a skin tone modifier forty) are
    // ten characters.
    const QString emoji = repeated(QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"), 10);
    EXPECT_EQ(ExportPreviewModel::limitSegments({segment(0, 1, emoji)}, 10).size(), 1);
    EXPECT_TRUE(ExportPreviewModel::limitSegments({segment(0, 1, emoji)}, 9).isEmpty());
}

struct GroupCase {
    ExportType type;
    Format format;
    bool showTimestamps;
    bool lineWrap;
    ExportPreviewModel::OptionGroups groups;
};

TEST(ExportPreviewRules, OptionGroupsFollowTypeFormatAndSwitches)
{
    using G = ExportPreviewModel::OptionGroups;
    // projectName, speakers, timestamps, timestampDetails, textWrap, characterLimit
    const QList<GroupCase> cases{
        {ExportType::segments, Format::txt, true, false, G{true, true, true, true, true, false}},
        {ExportType::segments, Format::txt, false, true, G{true, true, true, false, true, true}},
        {ExportType::segments, Format::md, true, true, G{true, true, true, true, true, true}},
        {ExportType::segments, Format::html, true, true, G{true, true, true, true, false, false}},
        {ExportType::segments, Format::pdf, true, false, G{true, true, true, true, false, false}},
        {ExportType::segments, Format::json, true, false, G{false, true, true, true, false, false}},
        {ExportType::segments, Format::csv, true, true, G{false, true, true, true, false, false}},
        {ExportType::subtitles, Format::srt, true, true, G{true, true, false, false, false, false}},
        {ExportType::subtitles, Format::vtt, false, false, G{true, true, false, false, false, false}},
    };
    for (const GroupCase& c : cases) {
        EXPECT_EQ(ExportPreviewModel::optionGroups(c.type, c.format, c.showTimestamps, c.lineWrap), c.groups)
            << Exporter::ext(c.format).toStdString() << " timestamps " << c.showTimestamps << " wrap " << c.lineWrap;
    }
}

TEST(ExportPreviewRules, PreviewKindByFormat)
{
    const QList<std::pair<Format, ExportPreviewModel::PreviewKind>> cases{
        {Format::html, ExportPreviewModel::PreviewKind::html},
        {Format::docx, ExportPreviewModel::PreviewKind::html},
        {Format::pdf, ExportPreviewModel::PreviewKind::pdf},
        {Format::json, ExportPreviewModel::PreviewKind::monospacedText},
        {Format::csv, ExportPreviewModel::PreviewKind::monospacedText},
        {Format::txt, ExportPreviewModel::PreviewKind::text},
        {Format::md, ExportPreviewModel::PreviewKind::text},
        {Format::srt, ExportPreviewModel::PreviewKind::text},
        {Format::vtt, ExportPreviewModel::PreviewKind::text},
        {Format::sbv, ExportPreviewModel::PreviewKind::text},
    };
    for (const auto& [format, kind] : cases)
        EXPECT_EQ(ExportPreviewModel::previewKind(format), kind) << Exporter::ext(format).toStdString();
}

TEST(ExportPreviewRules, SuggestedNames)
{
    const QList<std::tuple<QString, QString, QString>> cases{
        {QStringLiteral("Interview 3"), QStringLiteral("md"), QStringLiteral("Interview 3.md")},
        {QStringLiteral("v1.2"), QStringLiteral("srt"), QStringLiteral("v1.2.srt")},
        {QStringLiteral("Meeting"), QStringLiteral("m4a"), QStringLiteral("Meeting.m4a")},
        {QStringLiteral("a/b\tc"), QStringLiteral("txt"), QStringLiteral("a-b-c.txt")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), QStringLiteral("txt"), QStringLiteral("x-y.txt")},
        {QStringLiteral("  ..hidden  "), QStringLiteral("txt"), QStringLiteral("hidden.txt")},
        {QStringLiteral(". . ."), QStringLiteral("pdf"), QStringLiteral("Transcript.pdf")},
        {QString(), QStringLiteral("mp4"), QStringLiteral("Transcript.mp4")},
        {QStringLiteral(" "), QStringLiteral("ov"), QStringLiteral("Transcript.ov")},
    };
    for (const auto& [title, ext, expected] : cases)
        EXPECT_EQ(ExportFiles::suggestedName(title, ext), expected) << title.toStdString();

    // Long titles are cut to 255 bytes with the extension kept, never in the
    // middle of a character.
    const QString longName
        = ExportFiles::suggestedName(repeated(QString::fromUtf8("\xC3\xA9"), 300), QStringLiteral("json"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_GE(longName.toUtf8().size(), 254);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".json")));
    EXPECT_FALSE(longName.contains(QChar::ReplacementCharacter));
}

TEST_F(ExportPreview, TypeTapResetsTheFormat)
{
    auto model = makeModel();
    EXPECT_EQ(model->selectedExportType(), ExportType::segments);
    EXPECT_EQ(model->selectedFormat(), Format::txt);

    model->selectFormat(Format::md);
    model->selectType(ExportType::segments);
    EXPECT_EQ(model->selectedFormat(), Format::txt) << "tapping the selected type resets the format";

    model->selectFormat(Format::json);
    model->selectType(ExportType::subtitles);
    EXPECT_EQ(model->selectedFormat(), Format::srt);
    model->selectFormat(Format::sbv);
    model->selectType(ExportType::subtitles);
    EXPECT_EQ(model->selectedFormat(), Format::srt);

    // A preselected type starts there; the format still starts as txt.
    EXPECT_EQ(makeModel(ExportType::subtitles)->selectedExportType(), ExportType::subtitles);
    EXPECT_EQ(makeModel(ExportType::subtitles)->selectedFormat(), Format::txt);
}

TEST_F(ExportPreview, OptionChangesRenewTheRefreshTriggerAndKeepHiddenValues)
{
    auto model = makeModel();
    const QUuid before = model->refreshTrigger();
    int changes = 0;
    QObject::connect(model.get(), &ExportPreviewModel::changed, [&] { ++changes; });
    settings->exportSection()->setShowTimestamps(false);
    EXPECT_NE(model->refreshTrigger(), before);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(model->optionGroups().timestampDetails);
    // The hidden switches keep their stored values.
    EXPECT_TRUE(settings->exportSection()->showFullTimestamps());
}

TEST_F(ExportPreview, PreviewIsLimitedWhileTheFullTextIsWhole)
{
    segments = {segment(0, 1000, repeated(QStringLiteral("x"), 6001)), segment(1000, 2000, QStringLiteral("tail"))};
    auto model = makeModel();
    for (const Format format : {Format::txt, Format::md, Format::html, Format::json}) {
        model->selectFormat(format);
        EXPECT_FALSE(model->previewTranscript().contains(QStringLiteral("xxxx")))
            << Exporter::ext(format).toStdString();
        EXPECT_TRUE(model->fullTranscript().contains(repeated(QStringLiteral("x"), 6001)))
            << Exporter::ext(format).toStdString();
        EXPECT_TRUE(model->fullTranscript().contains(QStringLiteral("tail")));
    }
    // txt carries the project name; json and csv carry none.
    model->selectFormat(Format::txt);
    EXPECT_TRUE(model->fullTranscript().contains(title));
    model->selectFormat(Format::csv);
    EXPECT_FALSE(model->fullTranscript().contains(title));
    // pdf has no text: its preview is the document.
    model->selectFormat(Format::pdf);
    EXPECT_TRUE(model->previewTranscript().isEmpty());
}

TEST_F(ExportPreview, PdfIsBuiltOncePerKeyAndAgainAfterAChange)
{
    auto model = makeModel();
    model->selectFormat(Format::pdf);
    model->requestPdf();
    model->requestPdf();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->pdfState() == ExportPreviewModel::PdfState::ready; }));
    for (int i = 0; i < 3; ++i)
        model->requestPdf();
    EXPECT_EQ(pdfBuilds.load(), 1);
    EXPECT_EQ(model->pdfData(), QByteArray("%PDF-fake Interview 32"));

    settings->exportSection()->setShowSpeakerNames(false);
    model->requestPdf();
    // The previous document stays while the new one is built.
    EXPECT_EQ(model->pdfState(), ExportPreviewModel::PdfState::ready);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pdfBuilds.load() == 2; }));

    title = QStringLiteral("Renamed");
    model->requestPdf();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->pdfData() == QByteArray("%PDF-fake Renamed2"); }));
    segments.append(segment(5000, 6000, QStringLiteral("More.")));
    model->requestPdf();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->pdfData() == QByteArray("%PDF-fake Renamed3"); }));
    EXPECT_EQ(pdfBuilds.load(), 4);

    // Copying a PDF just shown does not build it again.
    EXPECT_THAT(model->clipboardEntries(), ::testing::SizeIs(1));
    EXPECT_EQ(pdfBuilds.load(), 4);

    // Subtitles have no PDF.
    model->selectType(ExportType::subtitles);
    model->requestPdf();
    EXPECT_EQ(model->pdfState(), ExportPreviewModel::PdfState::none);
}

TEST_F(ExportPreview, AFailedPdfBuildIsReported)
{
    services.buildPdf = [](const Segments&, const QString&, const Exporter::Options&) -> QByteArray {
        throw Exporter::ExportError(QStringLiteral("no fonts"));
    };
    auto model = makeModel();
    model->selectFormat(Format::pdf);
    model->requestPdf();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model->pdfState() == ExportPreviewModel::PdfState::failed; }));
    EXPECT_TRUE(model->clipboardEntries().isEmpty());
}

// A text file holds what its preview showed, the project name on top too.
TEST_F(ExportPreview, ASavedTextFileIsWhatThePreviewShows)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.txt"));
    settings->exportSection()->setShowProjectName(true);
    auto model = makeModel();
    model->selectFormat(Format::txt);
    ASSERT_TRUE(model->previewTranscript().startsWith(QStringLiteral("Interview 3")));
    panels->answer = QUrl::fromLocalFile(path);
    model->save();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), model->fullTranscript());
}

TEST_F(ExportPreview, SaveWritesTheExportAndReportsIt)
{
    UsageRecorder usage;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.md"));
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old content");
    existing.close();

    auto model = makeModel();
    model->selectFormat(Format::md);
    panels->answer = QUrl::fromLocalFile(path);
    model->save();

    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked.first().suggestedName, QStringLiteral("Interview 3.md"));
    EXPECT_EQ(panels->asked.first().message, QStringLiteral("Export Transcript"));
    ASSERT_EQ(panels->asked.first().allowedTypes.size(), 1);
    EXPECT_EQ(panels->asked.first().allowedTypes.first(), Exporter::contentType(Format::md));

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("General Kenobi.")));
    EXPECT_FALSE(text.contains(QStringLiteral("old content")));
    EXPECT_TRUE(written.permissions() & QFileDevice::ReadOther) << "an export is readable like any saved file";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
    EXPECT_THAT(revealed, ::testing::ElementsAre(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_THAT(usage.reports(),
        ::testing::ElementsAre(UsageReport{QStringLiteral("App_exportWizard_Export_clicked"),
            {{QStringLiteral("format"), QStringLiteral("md")},
                {QStringLiteral("type"), QStringLiteral("Transcript")}}}));
}

TEST_F(ExportPreview, TranscriptsAreOfferedAndSavedAsWordDocuments)
{
    EXPECT_TRUE(ExportPreviewModel::formats(ExportType::segments).contains(Format::docx));
    EXPECT_FALSE(ExportPreviewModel::formats(ExportType::subtitles).contains(Format::docx));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.docx"));
    auto model = makeModel();
    model->selectFormat(Format::docx);
    panels->answer = QUrl::fromLocalFile(path);
    model->save();
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked.first().suggestedName, QStringLiteral("Interview 3.docx"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("PK\x03\x04")) << "a word-processing package, not a page";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ExportPreview, AFailedOrCancelledSaveNeitherReportsNorReveals)
{
    UsageRecorder usage;
    QTemporaryDir folder;
    // A regular file where the folder goes.
    const QString blocker = folder.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto model = makeModel();
    panels->answer = QUrl::fromLocalFile(blocker + QStringLiteral("/out.txt"));
    model->save();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_THAT(errors.first().toStdString(), ::testing::HasSubstr("out.txt"));
    EXPECT_TRUE(revealed.isEmpty());

    panels->answer.reset();
    model->save();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(usage.reports().isEmpty());
}

TEST_F(ExportPreview, CopySignalNamesTheFormatAndType)
{
    UsageRecorder usage;
    auto model = makeModel();
    model->selectType(ExportType::subtitles);
    model->selectFormat(Format::vtt);
    model->copy(); // no clipboard here: nothing is taken
    EXPECT_FALSE(model->copied());
    EXPECT_TRUE(notifications.isEmpty());
    EXPECT_THAT(usage.reports(),
        ::testing::ElementsAre(UsageReport{QStringLiteral("App_exportWizard_Copy_clicked"),
            {{QStringLiteral("format"), QStringLiteral("vtt")},
                {QStringLiteral("type"), QStringLiteral("Subtitles")}}}));
}

} // namespace
