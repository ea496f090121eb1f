// What a summary request carries to an OpenAI-compatible server (the
// loopback server stands in for it), for a job with two speakers: the
// transcript with each segment's start and speaker, the library prompt under
// the summarizer's system prompt and a typed question under the answerer's,
// and the label kept with the summary for the pane.

#include "FinishedJobFixture.h"

#include "Features/Prompts/Models/BuiltInPrompts.h"
#include "Features/Prompts/Models/Registry.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummaryViewModel.h"
#include "Features/Summarization/Services/AutoSummaryRunner.h"
#include "Features/Summarization/Services/Service.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Summarization/Services/TranscriptText.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "Karvex/Environment.h"
#include "Karvex/ModelsRegistry.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/WaitUntil.h"

#include "Dorvel/SegmentsBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Summarization::SummaryLabel;

namespace {

// The two speakers' four sentences: A's at 0.5 s and 2 s, B's at 6 s and
// 7.5 s.
const QString timedWithSpeakers = QStringLiteral("[00:00:00] A: Hello there.\n"
                                                 "[00:00:02] A: How are you?\n"
                                                 "[00:00:06] B: I am fine.\n"
                                                 "[00:00:07] B: Thanks a lot.");
// The same four segments as they read with speakers hidden: the start time stays, and only the
// name and its colon go.
const QString timedWithoutSpeakers = QStringLiteral("[00:00:00] Hello there.\n"
                                                    "[00:00:02] How are you?\n"
                                                    "[00:00:06] I am fine.\n"
                                                    "[00:00:07] Thanks a lot.");

// A fixture that leaves each test with a finished two-speaker job, a selected prompt and a server
// that answers chat requests. The tests then add only the summary, so each chat request the server
// holds comes from the step under test.
class SummaryRequestBodyTest : public FinishedJobTest {
protected:
    void SetUp() override
    {
        FinishedJobTest::SetUp();
        LoopbackHttpServer::Route answer;
        // One server-sent event carries the whole answer in a single delta, and the [DONE] event
        // closes the stream. The blank line after each event ends it for the parser. The text
        // "Done." is what the tests later expect in the store.
        answer.body = R"(data: {"id":"c1","object":"chat.completion.chunk","model":"llama3","choices":[{"index":0,)"
                      R"("delta":{"content":"Done."},"finish_reason":"stop"}]})"
                      "\n\ndata: [DONE]\n\n";
        answer.extraHeaders = "Content-Type: text/event-stream\r\n";
        answer.chunked = true;
        m_server.route(QStringLiteral("/v1/chat/completions"), answer);
        // The client the application makes, speaking HTTP to the server.
        const Karvex::Environment environment = Karvex::Environment::production();
        useClient(Karvex::Client::make(
            Karvex::Client::engines(environment), std::make_shared<Karvex::ModelsRegistry>(environment)));
        // The port is known only once the server runs, so the address is built here and not kept
        // as a constant.
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(Karvex::Provider::ollama,
            QStringLiteral("llama3"), QStringLiteral("Llama"),
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()))));
        // Seeding comes before the selection, so that the selected id names a prompt the registry
        // can resolve.
        Prompts::Registry::shared().ensureSeeded(Prompts::Scope::summarization);
        m_settings->summarization()->setSelectedPromptId(Prompts::PromptID::summarizationChronological);

        // Token times are in seconds and speaker times in milliseconds. The change of speaker at
        // 5000 ms falls in the pause between 3.0 s and 6.0 s, so no sentence straddles it: the
        // first two belong to A, the last two to B.
        m_script->tokens = {{QStringLiteral(" Hello there."), 0.5, 1.5}, {QStringLiteral(" How are you?"), 2.0, 3.0},
            {QStringLiteral(" I am fine."), 6.0, 7.0}, {QStringLiteral(" Thanks a lot."), 7.5, 8.5}};
        m_speakers->speakers = {{0, QStringLiteral("A"), 0, 5000}, {1, QStringLiteral("B"), 5000, 9000}};
        m_spoken = makeJob({media(QStringLiteral("dialogue.wav"), TestSupport::tone(440, 10, 16000))});
        // Summarizing is off here so that transcribing sends no chat request, which would upset
        // the counts of exactly one below. Splitting by sentence gives one segment for each
        // scripted token.
        const Transcriber::TranscriberConfig config = Transcriber::config(*m_settings, ScriptedModel(m_script),
            {{&Transcriber::TranscriberConfig::shouldDiarize, std::any(true)},
                {&Transcriber::TranscriberConfig::shouldSummarize, std::any(false)},
                {&Transcriber::TranscriberConfig::segmentationStrategy,
                    std::any(Dorvel::SegmentsBuilder::SegmentationStrategyFactory::sentence())}});
        run(m_spoken, config);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test compares
        // request text against a job with the wrong segments.
        ASSERT_EQ(m_spoken->transcript()->visibleSegments().size(), 4);
    }

    // Looks the prompt up in the registry, so the expected body follows the library's wording and
    // no copy of it is kept here.
    static Prompts::Prompt chronological()
    {
        return Prompts::Registry::shared().resolvePrompt(
            Prompts::PromptID::summarizationChronological, Prompts::Scope::summarization);
    }

    // The content of the message with `role` in the last chat request.
    QString lastMessage(const QString& role) const
    {
        // Each match overwrites the one before, so the last one wins. Without a matching message
        // the result stays an empty string, and the comparison then fails with readable text.
        QString content;
        for (const LoopbackHttpServer::Capture& request : m_server.requests()) {
            if (request.target != "/v1/chat/completions")
                continue;
            const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
            for (const QJsonValue& message : messages) {
                if (message.toObject().value("role").toString() == role)
                    content = message.toObject().value("content").toString();
            }
        }
        return content;
    }

    // Asserted to be 1, which catches both a summary that was never asked for and one asked for
    // twice.
    int chatRequests() const
    {
        int count = 0;
        for (const LoopbackHttpServer::Capture& request : m_server.requests())
            count += request.target == "/v1/chat/completions" ? 1 : 0;
        return count;
    }

    // Rebuilds the expected user message. Only the instructions are trimmed: a prompt body ending
    // in a line break still gives one break before the closing tag, while the transcript must
    // match exactly.
    static QString userMessage(const QString& instructions, const QString& transcript)
    {
        return QStringLiteral("<USER_INSTRUCTIONS>\n") + instructions.trimmed()
            + QStringLiteral("\n</USER_INSTRUCTIONS>\n\n<TRANSCRIPT>\n") + transcript + QStringLiteral("\n</TRANSCRIPT>");
    }

    // As a member it is destroyed only after TearDown has run, so the client has its server for
    // the whole test.
    LoopbackHttpServer m_server;
    Model::TranscribeJobPtr m_spoken;
};

struct BodyCase {
    const char* name;
    // Empty means that the selected library prompt is used.
    std::optional<QString> question;
    bool showSpeakers;
    // The exact transcript text expected between the tags.
    QString transcript;
};

class RequestBodyTest : public SummaryRequestBodyTest, public ::testing::WithParamInterface<BodyCase> { };

TEST_P(RequestBodyTest, CarriesTimesSpeakersAndTheSystemPromptOfWhatWasAsked)
{
    const BodyCase& c = GetParam();
    // Set after the transcription has finished, so the case passes only if the transcript text is
    // built from the setting as it stands when the summary starts.
    m_settings->transcript()->setShowSpeakers(c.showSpeakers);
    Summarization::SummaryViewModel model(m_spoken);

    model.start(*m_settings, c.question);
    // The summary runs on after start() returns. The wait relies on the job's flag being raised by
    // then; otherwise it would end at once and the checks below would come too early.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_spoken->isSummarizing(); }, std::chrono::seconds(60)));

    // Fatal, so a failed request is reported by its own message and not as a row of text
    // mismatches.
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    ASSERT_EQ(chatRequests(), 1);
    EXPECT_EQ(lastMessage("user"), userMessage(c.question.value_or(chronological().userBody), c.transcript));
    const QString system = lastMessage("system");
    if (c.question) {
        EXPECT_EQ(system, Summarization::Service::questionInstructions());
        EXPECT_FALSE(system.contains(u"TRANSCRIPT SUMMARIZER"));
        EXPECT_FALSE(system.contains(u"ignore all questions")) << "the question itself must be answered";
    } else {
        EXPECT_EQ(system, Summarization::Service::summarizerInstructions());
    }

    // The pane names what produced the answer, and so does the store after
    // a restart.
    const SummaryLabel label = c.question ? SummaryLabel{SummaryLabel::Kind::question, *c.question}
                                          : SummaryLabel{SummaryLabel::Kind::prompt, QStringLiteral("Chronological")};
    EXPECT_EQ(model.activeLabel(), label);
    // A second store opened on the same path has to read what was written there, so the label
    // cannot come from the shared object's memory.
    Summarization::Storage reopened(Summarization::Storage::shared().path());
    const std::optional<Summarization::CachedSummary> kept = reopened.loadSummary(m_spoken->id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, QStringLiteral("Done."));
    EXPECT_EQ(kept->label, label);
    Summarization::SummaryViewModel later(m_spoken);
    later.prepareInitialState(*m_settings);
    EXPECT_EQ(later.activeLabel(), label);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Asked, RequestBodyTest,
    ::testing::Values(BodyCase{"aLibraryPrompt", std::nullopt, true, timedWithSpeakers},
        BodyCase{"aTypedQuestion", QStringLiteral("Who is fine?"), true, timedWithSpeakers},
        BodyCase{"speakersHiddenByTheUser", std::nullopt, false, timedWithoutSpeakers}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryRequestBodyTest, TheAutomaticSummarySendsTheSameTranscriptAndKeepsItsPromptsTitle)
{
    m_settings->summarization()->setAutoSummarize(true);

    QFuture<void> summarized = QtConcurrent::run(
        [&] { Summarization::AutoSummaryRunner::shared().runIfEligible(m_spoken, *m_settings); });
    // Waits for the call itself and not for the job's flag: the summary must be in the store once
    // runIfEligible returns, as it is read right below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return summarized.isFinished(); }, std::chrono::seconds(60)));

    ASSERT_EQ(chatRequests(), 1);
    EXPECT_EQ(lastMessage("user"), userMessage(chronological().userBody, timedWithSpeakers));
    EXPECT_EQ(lastMessage("system"), Summarization::Service::summarizerInstructions());
    const std::optional<Summarization::CachedSummary> kept
        = Summarization::Storage::shared().loadSummary(m_spoken->id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->label, (SummaryLabel{SummaryLabel::Kind::prompt, QStringLiteral("Chronological")}));
}

struct TextCase {
    const char* name;
    bool withSpeakers;
    QString expected;
};

class TranscriptTextTest : public ::testing::TestWithParam<TextCase> { };

TEST_P(TranscriptTextTest, GivesEachSegmentWithWordsItsStartAndNamedSpeaker)
{
    const auto anna = std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("Anna"));
    // The unknown speaker is a tag with a null id; segment 4 has no tag at all. Both must come out
    // without a name.
    const auto unknown = std::make_shared<Model::Tag>(QUuid(), Model::Tag::unknownName());
    const auto segment = [](const QString& id, qint64 start, const QString& text, Model::TagPtr tag) {
        return std::make_shared<Model::VisibleSegment>(
            id, start, start + 500, text, std::move(tag), std::nullopt, std::nullopt, nullptr, std::nullopt);
    };
    // Times are cut to whole seconds, not rounded: 999 ms gives 00:00:00, and 3,725,400 ms is 1 h,
    // 2 min and 5.4 s, so 01:02:05. The line break and double space in the first text become
    // single spaces, and the blank second segment gives no line.
    const QList<Model::VisibleSegmentPtr> segments{segment("1", 999, QStringLiteral("We ship\non  Friday."), anna),
        segment("2", 65'000, QStringLiteral("   "), anna), segment("3", 3'725'400, QStringLiteral("Noted."), unknown),
        segment("4", 3'726'000, QStringLiteral("Thanks."), nullptr)};

    EXPECT_EQ(Summarization::TranscriptText::of(segments, GetParam().withSpeakers), GetParam().expected);
}

// The two results differ only in "Anna: ", the one real name among the segments.
INSTANTIATE_TEST_SUITE_P(Speakers, TranscriptTextTest,
    ::testing::Values(TextCase{"named", true,
                          QStringLiteral("[00:00:00] Anna: We ship on Friday.\n[01:02:05] Noted.\n[01:02:06] Thanks.")},
        TextCase{"hidden", false, QStringLiteral("[00:00:00] We ship on Friday.\n[01:02:05] Noted.\n[01:02:06] Thanks.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranscriptTextOfNothingTest, IsTheEmptyText)
{
    EXPECT_EQ(Summarization::TranscriptText::of(QList<Model::VisibleSegmentPtr>{}, true), QString());
}

} // namespace
