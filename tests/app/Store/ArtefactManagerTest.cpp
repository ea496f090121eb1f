#include "Store/Files/ArtefactManager.h"

#include "Store/Errors/Errors.h"

#include "StoreFixture.h"

#include "Core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Store;

namespace {

const QRegularExpression kId(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-6[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));

class ArtefactManagerTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_jobDir = jobsRoot() + QStringLiteral("/JOB");
        ASSERT_TRUE(QDir().mkpath(m_jobDir));
        m_manager = ArtefactManager::make(JobFolder(m_jobDir));
    }

    StoredArtefact::Meta metaOf(const LinkableArtefact& artefact) const
    {
        return StoredArtefact::Meta::fromData(readFile(artefact.metaPath()));
    }

    // An original as job creation makes it, with a duration measured on disk.
    LinkableArtefact original(const QString& name, std::optional<double> offset = std::nullopt)
    {
        const StoredArtefact record = m_manager->newStoredArtefact(
            OriginalArtefactKind(), name, QStringLiteral("wav"), name, std::nullopt, offset);
        return m_manager->linkable(record);
    }

    QString m_jobDir;
    std::shared_ptr<ArtefactManager> m_manager;
};

TEST_F(ArtefactManagerTest, NewArtefactIsNamedByKindIdAndExtension)
{
    const LinkableArtefact track = m_manager->newArtefact(
        CustomArtefactKind(QStringLiteral("track")), QStringLiteral("Speaker"), QStringLiteral("m4a"));

    const QRegularExpressionMatch media = QRegularExpression(QStringLiteral("^track_(%1)\\.m4a$").arg(kId.pattern()))
                                              .match(QFileInfo(track.binaryPath()).fileName());
    ASSERT_TRUE(media.hasMatch()) << track.binaryPath().toStdString();
    EXPECT_EQ(QFileInfo(track.metaPath()).fileName(), QStringLiteral("track_%1_m4a.plist").arg(media.captured(1)));
    EXPECT_EQ(QFileInfo(track.binaryPath()).absolutePath(), m_jobDir);

    EXPECT_EQ(track.name(), QStringLiteral("Speaker"));
    EXPECT_EQ(track.alternate(), QStringLiteral("Speaker"));
    EXPECT_FALSE(track.stored().location.has_value());
    EXPECT_FALSE(track.offset().has_value());
    EXPECT_FALSE(track.duration().has_value());
    EXPECT_FALSE(QFileInfo::exists(track.binaryPath()));

    const StoredArtefact::Meta meta = metaOf(track);
    EXPECT_EQ(meta.artefact, track.stored());
    EXPECT_TRUE(meta.links.isEmpty());
}

TEST_F(ArtefactManagerTest, CutsAreLinkedBothWaysInOrder)
{
    const LinkableArtefact source = original(QStringLiteral("Interview"));
    const CustomArtefactKind chunk(QStringLiteral("chunk"));
    const LinkableArtefact first
        = m_manager->newArtefact(chunk, QStringLiteral("Part 1"), QStringLiteral("wav"), {0, 30000}, source);
    const LinkableArtefact second
        = m_manager->newArtefact(chunk, QStringLiteral("Part 2"), QStringLiteral("wav"), {30000, 60000}, source);

    EXPECT_EQ(metaOf(first).links.value(QStringLiteral("source")), QList<QUrl>({source.meta()}));
    EXPECT_EQ(metaOf(source).links.value(QStringLiteral("chunk")), QList<QUrl>({first.meta(), second.meta()}));
    EXPECT_EQ(second.location(), (ArtefactLocation{30000, 60000}));

    EXPECT_EQ(source.link(LabledLink(QStringLiteral("chunk"))), QList<LinkableArtefact>({first, second}));
    const auto back = second.link(SourceLink());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->metaPath(), source.metaPath());
}

TEST_F(ArtefactManagerTest, TranscodingIsLinkedBothWays)
{
    const LinkableArtefact interview = m_manager->linkable(m_manager->newStoredArtefact(OriginalArtefactKind(),
        QStringLiteral("Interview"), QStringLiteral("m4a"), QStringLiteral("Original 1"), std::nullopt, 2.5));
    const LinkableArtefact transcoding = m_manager->newTranscoding(interview);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tc_%1\\.wav$").arg(kId.pattern()))
                    .match(QFileInfo(transcoding.binaryPath()).fileName())
                    .hasMatch());
    EXPECT_TRUE(QFileInfo(transcoding.metaPath()).fileName().endsWith(QStringLiteral("_wav.plist")));
    EXPECT_EQ(transcoding.name(), QStringLiteral("Interview"));
    EXPECT_EQ(transcoding.ext(), QStringLiteral("wav"));
    EXPECT_EQ(transcoding.alternate(), QStringLiteral("Original 1"));
    EXPECT_EQ(transcoding.offset(), 2.5);
    EXPECT_FALSE(transcoding.stored().location.has_value());
    EXPECT_FALSE(transcoding.duration().has_value());

    EXPECT_EQ(metaOf(interview).links.value(QStringLiteral("transcodings")), QList<QUrl>({transcoding.meta()}));
    EXPECT_EQ(metaOf(transcoding).links.value(QStringLiteral("original")), QList<QUrl>({interview.meta()}));
    const auto found = interview.link(TranscodingLink());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, transcoding);
    EXPECT_EQ(m_manager->original(transcoding), interview);
}

TEST_F(ArtefactManagerTest, LinkingChangesOnlyTheLinksOfTheFileAsItIsNow)
{
    const LinkableArtefact stale = original(QStringLiteral("Interview"));
    // The duration is measured after the caller took its copy.
    StoredArtefact measured = stale.stored();
    measured.duration = 12.5;
    writeFile(stale.metaPath(), StoredArtefact::Meta{measured, {}}.toData());

    const LinkableArtefact track = m_manager->newArtefact(
        CustomArtefactKind(QStringLiteral("track")), QStringLiteral("Voice"), QStringLiteral("wav"));
    stale.link(track, LabledLink(QStringLiteral("track")));

    const StoredArtefact::Meta meta = metaOf(stale);
    EXPECT_EQ(meta.artefact.duration, 12.5);
    EXPECT_FALSE(meta.artefact.location.has_value());
    EXPECT_EQ(meta.links.value(QStringLiteral("track")), QList<QUrl>({track.meta()}));
}

TEST_F(ArtefactManagerTest, OriginalFollowsOriginalThenSource)
{
    const LinkableArtefact interview = original(QStringLiteral("Interview"));
    const LinkableArtefact transcoding = m_manager->newTranscoding(interview);
    const LinkableArtefact piece = m_manager->newArtefact(CustomArtefactKind(QStringLiteral("chunk_0")),
        QStringLiteral("Piece"), QStringLiteral("wav"), {0, 1000}, transcoding);

    EXPECT_EQ(m_manager->original(transcoding), interview);
    EXPECT_EQ(m_manager->original(piece), interview);
    EXPECT_EQ(m_manager->original(interview), interview);
}

TEST_F(ArtefactManagerTest, LinksThatGoInACircleFailInsteadOfLooping)
{
    const LinkableArtefact a = original(QStringLiteral("A"));
    const LinkableArtefact b = original(QStringLiteral("B"));
    a.link(b, SourceLink());
    b.link(a, SourceLink());
    EXPECT_THROW(m_manager->original(a), Core::Error);
}

TEST_F(ArtefactManagerTest, MissingOrEmptyLinksAnswerNothing)
{
    const LinkableArtefact interview = original(QStringLiteral("Interview"));
    EXPECT_FALSE(interview.link(TranscodingLink()).has_value());
    EXPECT_TRUE(interview.link(LabledLink(QStringLiteral("track"))).isEmpty());

    StoredArtefact::Meta meta = metaOf(interview);
    meta.links[QStringLiteral("transcodings")] = {};
    meta.links[QStringLiteral("track")] = {};
    writeFile(interview.metaPath(), meta.toData());
    EXPECT_FALSE(interview.link(TranscodingLink()).has_value());
    EXPECT_TRUE(interview.link(LabledLink(QStringLiteral("track"))).isEmpty());
}

TEST_F(ArtefactManagerTest, ListsAKindInCreationOrderByItsLabelAndSeparator)
{
    EXPECT_TRUE(m_manager->originals().isEmpty());

    const LinkableArtefact zebra = original(QStringLiteral("Zebra"));
    const LinkableArtefact apple = original(QStringLiteral("Apple"));
    const LinkableArtefact transcoding = m_manager->newTranscoding(zebra);
    const LinkableArtefact track = m_manager->newArtefact(
        CustomArtefactKind(QStringLiteral("track")), QStringLiteral("T"), QStringLiteral("wav"));
    const LinkableArtefact t = m_manager->newArtefact(
        CustomArtefactKind(QStringLiteral("t")), QStringLiteral("Short"), QStringLiteral("wav"));

    EXPECT_EQ(m_manager->originals(), QList<LinkableArtefact>({zebra, apple}));
    EXPECT_EQ(m_manager->all(CustomArtefactKind(QStringLiteral("t"))), QList<LinkableArtefact>({t}));
    EXPECT_EQ(m_manager->all(CustomArtefactKind(QStringLiteral("tc"))).size(), 1);
    EXPECT_EQ(m_manager->all(CustomArtefactKind(QStringLiteral("track"))), QList<LinkableArtefact>({track}));
    Q_UNUSED(transcoding);
}

TEST_F(ArtefactManagerTest, ACorruptMetadataFileIsLeftOutOfTheList)
{
    const LinkableArtefact first = original(QStringLiteral("First"));
    const LinkableArtefact second = original(QStringLiteral("Second"));
    writeFile(m_jobDir + QStringLiteral("/or_00000000-0000-6000-8000-000000000000_wav.plist"), "garbage");
    writeFile(second.metaPath(), "not a list either");
    EXPECT_EQ(m_manager->originals(), QList<LinkableArtefact>({first}));
}

TEST_F(ArtefactManagerTest, ListingAMissingDirectoryFails)
{
    const auto gone = ArtefactManager::make(JobFolder(jobsRoot() + QStringLiteral("/GONE")));
    EXPECT_THROW(gone->originals(), Core::Error);
}

TEST_F(ArtefactManagerTest, DurationIsMeasuredOnlyForExistingLocalFiles)
{
    EXPECT_FALSE(ArtefactManager::calculateDuration(QUrl(QStringLiteral("https://example.org/a.wav"))).has_value());
    EXPECT_FALSE(ArtefactManager::calculateDuration(QUrl::fromLocalFile(m_jobDir + QStringLiteral("/none.wav"))));
    const auto seconds = ArtefactManager::calculateDuration(tone(QStringLiteral("tone.wav"), 2));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 2.0, 0.01);
}

TEST_F(ArtefactManagerTest, KindLabelsAndExtensionsCannotLeaveTheDirectory)
{
    EXPECT_THROW(
        m_manager->newArtefact(CustomArtefactKind(QStringLiteral("../x")), QStringLiteral("n"), QStringLiteral("wav")),
        Errors);
    EXPECT_THROW(m_manager->newArtefact(
                     CustomArtefactKind(QStringLiteral("track")), QStringLiteral("n"), QStringLiteral("wav/../../x")),
        Errors);
    EXPECT_EQ(
        QDir(jobsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({QStringLiteral("JOB")}));
}

} // namespace
