#include "Utilities/URL/URL.h"
#include "TestSupport/QtPrinters.h"
#include "LogCollector/RecordedLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

class ValidFileUrlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString folder() const { return m_folder.path(); }

    QTemporaryDir m_folder;
    RecordedLog m_log;
};

TEST_F(ValidFileUrlTest, AWebAddressIsNoFileAddress)
{
    EXPECT_FALSE(URL::validFileUrl(QUrl("https://example.com/talk.wav")));
    EXPECT_EQ(m_log.messages("orvanta.URL"), QStringList({"This is not a file URL: <private>"}));
}

TEST_F(ValidFileUrlTest, AMissingFileIsLogged)
{
    EXPECT_FALSE(URL::validFileUrl(QUrl::fromLocalFile(folder() + "/missing.wav")));
    EXPECT_EQ(m_log.messages("orvanta.URL"), QStringList({"File does not exist: <private>"}));
}

TEST_F(ValidFileUrlTest, AnExistingFolderIsValid)
{
    const QUrl url = QUrl::fromLocalFile(folder());
    EXPECT_EQ(URL::validFileUrl(url), url);
    EXPECT_TRUE(m_log.messages("orvanta.URL").isEmpty());
}

TEST_F(ValidFileUrlTest, APercentEncodedSpaceIsCheckedDecoded)
{
    QFile file(folder() + "/my talk.wav");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl url(QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded));
    ASSERT_TRUE(url.toString(QUrl::FullyEncoded).contains("%20"));
    EXPECT_EQ(URL::validFileUrl(url), url);
}

struct IconCase {
    const char* address;
    const char* icon;
};

void PrintTo(const IconCase& c, std::ostream* out)
{
    *out << c.address;
}

class MediaTypeIconTest : public ::testing::TestWithParam<IconCase> { };

TEST_P(MediaTypeIconTest, VideoAndMovieFilesShowThePlaySymbol)
{
    EXPECT_EQ(URL::mediaTypeIcon(QUrl(QString::fromUtf8(GetParam().address))), QString::fromUtf8(GetParam().icon));
}

INSTANTIATE_TEST_SUITE_P(Addresses, MediaTypeIconTest,
    ::testing::Values(IconCase{"file:///media/clip.MOV", "play.rectangle"},
        IconCase{"file:///media/clip.mp4", "play.rectangle"}, IconCase{"file:///media/clip.mkv", "play.rectangle"},
        IconCase{"file:///media/clip.webm", "play.rectangle"}, IconCase{"file:///media/talk.m4a", "waveform"},
        IconCase{"file:///media/talk.mp3", "waveform"}, IconCase{"file:///media/notes", "waveform"},
        IconCase{"file:///media/notes.txt", "waveform"}, IconCase{"file:///media/data.zzqx", "waveform"},
        IconCase{"https://example.com/clip.mp4", "play.rectangle"}));

struct ExtensionCase {
    const char* address;
    const char* extension;
};

void PrintTo(const ExtensionCase& c, std::ostream* out)
{
    *out << c.address;
}

class PathExtensionTest : public ::testing::TestWithParam<ExtensionCase> { };

TEST_P(PathExtensionTest, TheExtensionIsAfterTheLastDotOfTheLastName)
{
    EXPECT_EQ(URL::pathExtension(QUrl(QString::fromUtf8(GetParam().address))), QString::fromUtf8(GetParam().extension));
}

INSTANTIATE_TEST_SUITE_P(Addresses, PathExtensionTest,
    ::testing::Values(ExtensionCase{"file:///a/archive.tar.gz", "gz"}, ExtensionCase{"file:///a/.hidden", ""},
        ExtensionCase{"file:///a/name.", ""}, ExtensionCase{"file:///a.d/noext", ""},
        ExtensionCase{"file:///a/Talk.ov/", "ov"}, ExtensionCase{"file:///a/my%20talk.M4A", "M4A"}));

} // namespace
