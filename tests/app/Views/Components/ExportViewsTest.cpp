#include "Views/Components/ExportMenu.h"
#include "Views/Components/PDFPreview.h"

#include "Models/Export/ExportPreviewRequests.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Processing/Export/Exporter.h"
#include "Utilities/Audio/AudioMap.h"

#include "TestSupport/WaitUntil.h"

#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QSignalSpy>
#include <QWidgetAction>

#include <gmock/gmock.h>

namespace {

QByteArray pdfOf(const QString& text, int copies)
{
    QList<Exporter::ExportableSegment> segments;
    for (int i = 0; i < copies; ++i)
        segments.append({i * 1000, i * 1000 + 900, text, QStringLiteral("Ana"), std::nullopt});
    QByteArray bytes;
    Exporter(segments)
        .usingFormat(Exporter::Format::pdf)
        .exportDocument(
            [&](const Exporter::ResultContent& content, const QString&) { bytes = std::get<QByteArray>(content); });
    return bytes;
}

TEST(PDFPreviewTest, ShowsAValidDocumentAndKeepsItForUnreadableBytes)
{
    PDFPreview preview;
    preview.resize(600, 500);
    preview.show();
    EXPECT_EQ(preview.view()->pageMode(), QPdfView::PageMode::SinglePage);
    EXPECT_EQ(preview.view()->zoomMode(), QPdfView::ZoomMode::Custom);
    EXPECT_EQ(preview.view()->zoomFactor(), 1.0);

    // Bytes that are no PDF leave an empty view empty.
    preview.setPdfData(QByteArray("not a pdf"));
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(preview.document(), nullptr);

    QSignalSpy shown(&preview, &PDFPreview::documentShown);
    preview.setPdfData(pdfOf(QStringLiteral("A line of the transcript, long enough to fill pages."), 120));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.size() == 1; }));
    QPdfDocument* document = preview.document();
    ASSERT_NE(document, nullptr);
    EXPECT_GE(document->pageCount(), 2);
    EXPECT_EQ(preview.view()->document(), document);

    for (const QByteArray& bad : {QByteArray("%PDF-1.4 broken"), QByteArray()}) {
        preview.setPdfData(bad);
        TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(preview.document(), document);
        EXPECT_EQ(preview.view()->document(), document);
        EXPECT_EQ(document->status(), QPdfDocument::Status::Ready);
    }

    // A new valid document replaces the shown one.
    preview.setPdfData(pdfOf(QStringLiteral("Short."), 1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(preview.document()->pageCount(), 1);
}

Audio::AudioItem item(const QString& name, QList<Audio::TrackItem> tracks)
{
    Audio::AudioItem i;
    i.name = name;
    i.binary = QStringLiteral("/media/") + name;
    i.tracks = std::move(tracks);
    return i;
}

QStringList texts(const QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            out.append(QStringLiteral("---"));
        else if (auto* widget = qobject_cast<QWidgetAction*>(action))
            out.append(QStringLiteral("# ") + qobject_cast<QLabel*>(widget->defaultWidget())->text());
        else
            out.append(action->text());
    }
    return out;
}

TEST(ExportMenuTest, RebuildsFromTheAudioMapWhenShown)
{
    Audio::AudioMap audio;
    Model::BusyProcess busy;
    ExportMenuModel::Job job;
    job.id = QStringLiteral("job-3");
    job.audio = &audio;
    job.title = [] { return QStringLiteral("T"); };
    job.sources = [] {
        return QList<ExportMenuModel::SourceFile>{{QStringLiteral("/m/clip.MOV"), QStringLiteral("MOV")}};
    };
    ExportMenuModel model(job, busy);
    ExportMenu menu(&model);

    EXPECT_EQ(texts(menu), (QStringList{"Text", "Audio", "Video", "Orvanta"}));
    const auto submenu = [&](int index) { return menu.actions().at(index)->menu(); };
    EXPECT_EQ(texts(*submenu(1)), QStringList{".m4a"});
    EXPECT_EQ(texts(*submenu(2)), QStringList{".mov"});
    EXPECT_EQ(submenu(3)->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

    audio.setItems({item(QStringLiteral("A & B"), {{1, QStringLiteral("voice")}, {2, QString()}}),
        item(QStringLiteral("two"), {{1, QStringLiteral("x")}, {2, QStringLiteral("y")}})});
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(texts(*submenu(1)),
        (QStringList{"Combined audio (.m4a)", "---", "# A & B", "voice (.m4a)", "Track 2 (.m4a)", "---", "# two",
            "x (.m4a)", "y (.m4a)"}));
    for (QAction* action : submenu(1)->actions())
        EXPECT_TRUE(action->isEnabled());

    QSignalSpy requests(&ExportPreviewRequests::shared(), &ExportPreviewRequests::openExportPreview);
    menu.actions().first()->trigger();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().first().toString(), QStringLiteral("job-3"));
}

} // namespace
