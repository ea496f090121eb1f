#include "PlayerHarness.h"

#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 180 && qRed(pixel) < 80 && qGreen(pixel) < 80;
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qBlue(pixel) < 80 && qGreen(pixel) < 80;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

class RecordingClipboard : public Clipboard {
public:
    bool setText(const QString&) override { return false; }
    bool setImage(const QImage& image) override
    {
        images.push_back(image);
        return true;
    }
    std::vector<QImage> images;
};

class ChosenFolderPanels : public FilePanels {
public:
    explicit ChosenFolderPanels(QString folder)
        : m_folder(std::move(folder))
    {
    }
    std::optional<QUrl> runSavePanel(const SaveOptions& options) override
    {
        suggested = options.suggestedName;
        if (m_folder.isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(QDir(m_folder).filePath(target.isEmpty() ? options.suggestedName : target));
    }
    std::optional<QUrl> runOpenPanel(const OpenOptions&) override { return std::nullopt; }

    QString suggested;
    QString target; // a fixed name instead of the suggested one

private:
    QString m_folder;
};

class VideoTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Clipboard::setShared(nullptr);
        FilePanels::setShared(nullptr);
    }

    PlayerHarness h;
};

TEST_F(VideoTest, ShowsThePictureAtTheAudibleTime)
{
    ASSERT_TRUE(h.open({h.media.redThenBlueVideo(QStringLiteral("v.mp4"))}));
    ASSERT_TRUE(h.player->hasVideo());
    EXPECT_NEAR(*h.player->duration(), 2.0, 0.05);
    ASSERT_TRUE(waitUntil([&] { return !h.player->videoFrame().isNull(); }));
    EXPECT_TRUE(isRed(h.player->videoFrame().pixel(40, 30)));

    h.player->seekToTime(1.5);
    EXPECT_TRUE(waitUntil([&] { return isBlue(h.player->videoFrame().pixel(40, 30)); }));

    // Playing on moves the picture with the heard frames.
    h.player->seekToTime(0.5);
    ASSERT_TRUE(waitUntil([&] { return isRed(h.player->videoFrame().pixel(40, 30)); }));
    h.player->play();
    h.pull(0.7);
    EXPECT_TRUE(waitUntil([&] { return isBlue(h.player->videoFrame().pixel(40, 30)); }));
}

TEST_F(VideoTest, CapturesCopyAndSaveTheExactFrame)
{
    auto clipboard = std::make_shared<RecordingClipboard>();
    Clipboard::setShared(clipboard);
    QTemporaryDir folder;
    auto panels = std::make_shared<ChosenFolderPanels>(folder.path());
    FilePanels::setShared(panels);

    ASSERT_TRUE(h.open({h.media.redThenBlueVideo(QStringLiteral("v.mp4"))}));
    h.player->seekToTime(1.5);
    ASSERT_TRUE(h.player->copyCurrentFrame());
    ASSERT_EQ(clipboard->images.size(), 1u);
    EXPECT_EQ(clipboard->images[0].size(), QSize(64, 48));
    EXPECT_TRUE(isBlue(clipboard->images[0].pixel(40, 30)));

    EXPECT_FALSE(h.player->saveCurrentFrame().has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^frame_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.png$"))
                    .match(panels->suggested)
                    .hasMatch())
        << panels->suggested.toStdString();
    const QImage saved(QDir(folder.path()).filePath(panels->suggested), "png");
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(isBlue(saved.pixel(40, 30)));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1); // no temporary left

    // A target that cannot be written tells the user.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken.png")));
    panels->target = QStringLiteral("taken.png");
    EXPECT_EQ(h.player->saveCurrentFrame(), std::optional<QString>(QStringLiteral("Could not save the video frame.")));
}

TEST_F(VideoTest, CapturesAtTheVideoTracksOwnTime)
{
    const QString audio = h.media.tone(QStringLiteral("long.wav"), 440, 5);
    const QString video = h.media.redThenBlueVideo(QStringLiteral("v.mp4"));
    // End-aligned: the two-second video starts at 3 s on the timeline.
    ASSERT_TRUE(h.open({audio, video}, true));
    h.player->seekToTime(3.5);
    auto image = h.player->captureCurrentFrame();
    ASSERT_TRUE(image);
    EXPECT_TRUE(isRed(image->pixel(40, 30)));
    h.player->seekToTime(4.5);
    image = h.player->captureCurrentFrame();
    ASSERT_TRUE(image);
    EXPECT_TRUE(isBlue(image->pixel(40, 30)));
}

TEST_F(VideoTest, RotatedRecordingsComeOutUpright)
{
    ASSERT_TRUE(h.open({h.media.redThenBlueVideo(QStringLiteral("r.mp4"), 90)}));
    const auto image = h.player->captureCurrentFrame();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), QSize(48, 64));
    // The display matrix turns the stored picture a quarter counterclockwise,
    // so its white top-left corner shows at the bottom left.
    EXPECT_TRUE(isWhite(image->pixel(4, 60)));
    EXPECT_FALSE(isWhite(image->pixel(4, 4)));
    EXPECT_FALSE(isWhite(image->pixel(40, 4)));
    ASSERT_TRUE(waitUntil([&] { return !h.player->videoFrame().isNull(); }));
    EXPECT_EQ(h.player->videoFrame().size(), QSize(48, 64));
}

} // namespace
