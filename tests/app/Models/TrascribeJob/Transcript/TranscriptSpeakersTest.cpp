#include "TranscriptFixture.h"

#include "Utilities/Extensions/Color.h"

using SpeakerTag = Model::Tag;
using Model::TagPtr;
using Model::Transcript;

namespace {

class TranscriptSpeakers : public TranscriptTest {
protected:
    // Segments "s0".."s3" and the speakers Alice, "Unknown" and Bob, in that
    // list order.
    Model::TranscriptPtr withSpeakers()
    {
        reopenWith({stored("s0", 0, 1000, m_alice), stored("s1", 1000, 2000), stored("s2", 2000, 3000, m_bob),
                       stored("s3", 3000, 4000)},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_unknown, "Unknown", 0x7F7F7FFF}, {m_bob, "Bob", 0xD93A30FF}});
        return restore();
    }

    QString speakerOf(const Transcript& transcript, const QString& id) const
    {
        return transcript.segment(id)->tag()->content();
    }

    const QUuid m_alice = QUuid::createUuid();
    const QUuid m_unknown = QUuid::createUuid();
    const QUuid m_bob = QUuid::createUuid();
};

TEST_F(TranscriptSpeakers, SpeakerNumbersCountNamedSpeakersOnly)
{
    const auto transcript = withSpeakers();
    transcript->assignSpeaker(2, {"s1"});
    EXPECT_EQ(speakerOf(*transcript, "s1"), QStringLiteral("Bob"));
    // Out of range: nothing changes.
    for (const int number : {0, 3, -1})
        transcript->assignSpeaker(number, {"s3"});
    EXPECT_EQ(speakerOf(*transcript, "s3"), QStringLiteral("Unknown"));
    drain();
    EXPECT_EQ(record().segments.at(1).tag, m_bob);
}

struct CycleCase {
    const char* name;
    const char* segment;
    int direction;
    const char* speaker;
};

class CycleSpeaker : public TranscriptSpeakers, public ::testing::WithParamInterface<CycleCase> { };

TEST_P(CycleSpeaker, StepsThroughNamedSpeakersAndWraps)
{
    const CycleCase& c = GetParam();
    const auto transcript = withSpeakers();
    transcript->cycleSpeaker(QString::fromUtf8(c.segment), c.direction);
    EXPECT_EQ(speakerOf(*transcript, QString::fromUtf8(c.segment)), QString::fromUtf8(c.speaker));
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleSpeaker,
    ::testing::Values(CycleCase{"unknownForward", "s1", 1, "Alice"}, CycleCase{"unknownBackward", "s1", -1, "Bob"},
        CycleCase{"lastWraps", "s2", 1, "Alice"}, CycleCase{"firstWraps", "s0", -1, "Bob"},
        CycleCase{"forward", "s0", 1, "Bob"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptSpeakers, WithoutNamedSpeakersAssigningAndCyclingChangeNothing)
{
    reopenWith({stored("s0", 0, 1000, m_unknown)}, {{m_unknown, "Unknown", 0x7F7F7FFF}});
    const auto transcript = restore();
    transcript->assignSpeaker(1, {"s0"});
    transcript->cycleSpeaker("s0", 1);
    EXPECT_TRUE(transcript->segment("s0")->tag()->isUnknown());
}

TEST_F(TranscriptSpeakers, MarkingAsUnknownGivesEachSegmentItsOwnNoSpeakerTag)
{
    const auto transcript = withSpeakers();
    transcript->deleteSegments({"s0", "s2"}, true);
    const TagPtr first = transcript->segment("s0")->tag();
    const TagPtr second = transcript->segment("s2")->tag();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->id().isNull() && second->id().isNull());
    EXPECT_EQ(transcript->tags()->all().size(), 3);
    EXPECT_EQ(transcript->visibleSegments().size(), 4);
    drain();
    EXPECT_FALSE(record().segments.at(0).tag.has_value());
}

TEST_F(TranscriptSpeakers, RemovingASpeakerLeavesItsSegmentsWithoutOne)
{
    const auto transcript = withSpeakers();
    settle(transcript->remove(transcript->tags()->find(m_bob)));
    EXPECT_FALSE(transcript->tags()->find(m_bob));
    EXPECT_TRUE(transcript->segment("s2")->tag()->isUnknown());
    drain();
    EXPECT_FALSE(record().segments.at(2).tag.has_value());
    for (const Store::StoredTag& tag : record().tags)
        EXPECT_NE(tag.id, m_bob);
}

TEST_F(TranscriptSpeakers, SplittingByChannelsNamesSpeakersAfterTheirAudioOnce)
{
    const auto transcript = withSpeakers();
    settle(transcript->splitByChannels());
    for (const QString& id : shownIds(*transcript))
        EXPECT_EQ(speakerOf(*transcript, id), QStringLiteral("Interview Recording"));
    drain();
    const Store::StoredJob before = record();
    settle(transcript->splitByChannels());
    drain();
    EXPECT_EQ(record(), before);
}

TEST_F(TranscriptSpeakers, UpdateAllReplacesTheSegmentsItGaveTheSpeaker)
{
    const auto transcript = withSpeakers();
    const TagPtr carol = transcript->tags()->tag(QStringLiteral("Carol"));
    const QList<Model::VisibleSegmentPtr> old{transcript->segment("s1"), transcript->segment("s3")};
    const auto replaced = settle(transcript->updateAll(old, carol));
    ASSERT_EQ(replaced.size(), 2);
    for (const Model::VisibleSegmentPtr& segment : old) {
        EXPECT_NE(replaced.value(segment->id()), segment);
        EXPECT_EQ(transcript->segment(segment->id()), replaced.value(segment->id()));
        EXPECT_EQ(transcript->segment(segment->id())->tag(), carol);
    }
    expectIndexConsistent(*transcript);
}

TEST_F(TranscriptSpeakers, RecolouringAndRenamingReachTheStoreForStoredSpeakersOnly)
{
    const auto transcript = withSpeakers();
    Model::Tags& tags = *transcript->tags();
    tags.updateTagContent(tags.find(m_alice), QStringLiteral("Alicia"));
    tags.updateTagColor(tags.find(m_alice), QColor(255, 0, 0, 128));
    const TagPtr loose = tags.tag(QStringLiteral("Dave"));
    tags.updateTagColor(loose, Qt::green);
    drain();
    EXPECT_EQ(record().tags.at(0).content, QStringLiteral("Alicia"));
    EXPECT_EQ(record().tags.at(0).color, 0xFF000080u);
    EXPECT_EQ(record().tags.size(), 3);
    EXPECT_EQ(transcript->segment("s0")->tag()->content(), QStringLiteral("Alicia"));
}

TEST(SpeakerTags, NamedTagsTakeThePaletteInTurnAndTheTwelfthWraps)
{
    QList<TagPtr> made;
    for (int i = 0; i < 12; ++i) {
        made.append(std::make_shared<SpeakerTag>(QUuid::createUuid(), QStringLiteral("Speaker %1").arg(i)));
        // "Unknown" tags are gray and leave the counter alone.
        EXPECT_EQ(std::make_shared<SpeakerTag>(QUuid::createUuid(), QStringLiteral("Unknown"))->color(), SpeakerTag::unknownColor());
    }
    EXPECT_EQ(made.at(11)->color(), made.at(0)->color());
    EXPECT_NE(made.at(1)->color(), made.at(0)->color());
    EXPECT_EQ(Color::rgba(SpeakerTag::unknownColor()), Store::Tag::emptyTag().color());
    // A lower-case "unknown" is a named speaker.
    const int before = SpeakerTag::currentColorIndex();
    SpeakerTag lower(QUuid::createUuid(), QStringLiteral("unknown"));
    EXPECT_NE(SpeakerTag::currentColorIndex(), before);
}

TEST(SpeakerTags, NewSpeakersSortInAfterTheNamedOnesUntilTheNextInsertion)
{
    Model::Tags tags(nullptr);
    tags.tag(QStringLiteral("Alice"));
    tags.tag(QStringLiteral("Unknown"));
    tags.tag(QStringLiteral("Bob"));
    auto names = [&] {
        QStringList list;
        for (const TagPtr& tag : tags.all())
            list << tag->content();
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Unknown"}));
    tags.tag(QStringLiteral("Zoe"));
    EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Unknown", "Zoe"}));
    tags.tag(QStringLiteral("Carl"));
    EXPECT_EQ(names(), (QStringList{"Alice", "Bob", "Zoe", "Carl", "Unknown"}));
    // The first of a shared name; an imported id already listed is kept as it is.
    const TagPtr alice = tags.tag(QStringLiteral("Alice"));
    EXPECT_EQ(tags.importTag({alice->id(), QStringLiteral("Other"), 0}), alice);
    EXPECT_EQ(alice->content(), QStringLiteral("Alice"));
}

} // namespace
