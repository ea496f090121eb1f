/*
 * Supplies the prompts that ship with the application. The instruction texts are constants, and
 * builtInSeeds() joins each with its fixed id, title, icon and colour in a list chosen by scope.
 * builtInPrompts() turns that list into Prompt values and uses the position in it as the order.
 * Both build their result anew on each call and store nothing.
 */
#include "Features/Prompts/Models/BuiltInPrompts.h"

namespace Prompts {

namespace {

// The bodies are raw literals: line breaks, asterisks and hyphens reach the prompt exactly as
// typed, so an indented line would carry its spaces along. A closing parenthesis directly followed
// by a double quote ends the literal, so that pair cannot occur within a text.
const char* const generalBody = R"(You are an expert analyst of transcripts. Read the transcript that follows and write a structured summary of it in the format below.
**Summary**: An overview of 3 to 5 sentences giving the main topic and the key message, in simple, clear language.
**Key Points**: The 5 to 10 main takeaways as bullet points, the most important first.)";

// The introduction speaks of five numbered sections, so adding or removing one means changing that
// number as well.
const char* const meetingBody = R"(Write a comprehensive summary of the meeting transcript below. Organise it in the five numbered sections that follow, with hyphen bullets under each heading.

1. Executive Summary (2-3 sentences):
- The overall purpose or objective of the meeting.
- The key outcome or main takeaway.

2. Main Discussion Points:
- List the major topics and summarize each of them.
- Keep only significant points and their outcomes.
- Group related discussions together, whenever in the meeting they took place.

3. Decisions Made:
- Every decision and agreement that was reached.
- Any conditions or caveats attached to them.

4. Action Items:
- The tasks and next steps.
- Who is responsible, where that was mentioned.
- Deadlines or time frames, where they were mentioned.

5. Open Items/Follow-up Required:
- Questions that remain unresolved.
- Items deferred to later discussions.
- Blocking issues, highlighted.

Keep the language concise and favour substance over process: leave out casual conversation and procedural talk unless it matters to the outcomes.)";

// The limit of one paragraph per chapter stands both in the layout and in the guidelines; change
// the two together, or the prompt contradicts itself.
const char* const chronologicalBody = R"(Write a concise summary of the transcript below, divided into chapters, in this layout:

Meeting Title

**Chapter Title** [timestamp]

One paragraph of 2 to 4 sentences with the key points of this stretch of the discussion: the main ideas, decisions or presentations of that period, in clear, concise language that keeps the essential context.

Guidelines:
- Begin a new chapter wherever the topic of the discussion changes.
- Start each chapter with a clear, descriptive title followed by the timestamp where its topic begins.
- Write the summaries in the present tense.
- Include specific numbers, metrics and key data whenever they are mentioned.
- Keep a professional tone throughout.
- Combine related points from nearby timestamps into coherent paragraphs.
- Write exactly one paragraph per chapter.
- Put substance before speaker attribution, unless the speaker is crucial to the context.)";

// The words in square brackets are part of the text, and nothing in this code replaces them.
// [timestamp] and [Speaker] are for the language model to fill in, while [Open Question] and
// [Deferred] are marks it is to write as they stand.
const char* const qnaBody = R"(Summarize the discussion below as a clear series of questions and answers.

Write each pair in two lines:
Q: [timestamp] A brief, clear question (asked by [Speaker] if relevant)
A: A concise answer that captures every key point of the response, with any relevant data, numbers or details. Where several speakers contributed, merge their points into one coherent answer.

Guidelines:
- Take in explicit and implied questions alike.
- Present the pairs in chronological order, with their timestamps.
- Keep the essential context of each question.
- Merge related follow-up questions and their answers into one pair.
- Prefer substantive questions to rhetorical ones.
- Include technical details where they are relevant.
- Keep the answers clear and concise, but accurate.
- Mark a question that was not fully answered with [Open Question].
- Mark an answer that was deferred with [Deferred].

End the summary with a section headed Pending Questions: that lists the questions raised but not addressed and the topics that need follow-up clarification.)";

// The last line asks for the bare email, which keeps introductions and remarks of the language
// model out of the result.
const char* const emailBody = R"(Rewrite the text below as a professional, formal email.

Requirements:
- Use clear, grammatically correct language.
- Keep a polite, professional tone.
- Be concise and well structured.
- Remove filler words and informal phrasing.
- Preserve the meaning exactly.
- Add no new information.

Answer with the rewritten email text and nothing else.)";

// Shares its last two requirements and the closing line with emailBody, so a change to what a
// rewrite may alter usually belongs in both. Unlike the email, it allows sentences to be
// shortened.
const char* const chatBody = R"(Rewrite the text below as a message for a work chat, in the style of Slack.

Requirements:
- Use a friendly, concise, conversational tone.
- Stay professional without sounding formal.
- Make it suitable for Slack or similar work chat applications.
- Shorten sentences where appropriate.
- Preserve the meaning exactly.
- Add no new information.

Answer with the rewritten message text and nothing else.)";

} // namespace

// Only dictation is tested for; every other scope gets the summary prompts. A scope added later
// would receive them too unless it gets a branch of its own.
QList<BuiltInSeed> builtInSeeds(Scope scope)
{
    if (scope == Scope::dictation) {
        // The position counts: Email becomes 0 and Chat 1 in builtInPrompts(). The bodies are
        // narrow strings decoded as UTF-8, so this source has to stay in that encoding if a text
        // gains characters beyond ASCII.
        return {
            {PromptID::dictationEmail, QStringLiteral("Email"), QString::fromUtf8(emailBody),
                QStringLiteral("envelope"), PromptColor::blue},
            {PromptID::dictationChat, QStringLiteral("Chat"), QString::fromUtf8(chatBody),
                QStringLiteral("bubble.left.and.bubble.right"), PromptColor::teal},
        };
    }
    // General, Meeting, Chronological and Q&A take the positions 0 to 3. Inserting a seed in the
    // middle shifts the order of all that follow, while their ids stay the same; a new one at the
    // end leaves the others alone.
    return {
        {PromptID::summarizationGeneral, QStringLiteral("General"), QString::fromUtf8(generalBody),
            QStringLiteral("doc.text"), PromptColor::blue},
        {PromptID::summarizationMeeting, QStringLiteral("Meeting"), QString::fromUtf8(meetingBody),
            QStringLiteral("person.2"), PromptColor::purple},
        {PromptID::summarizationChronological, QStringLiteral("Chronological"), QString::fromUtf8(chronologicalBody),
            QStringLiteral("clock"), PromptColor::orange},
        {PromptID::summarizationQnA, QStringLiteral("Q&A"), QString::fromUtf8(qnaBody),
            QStringLiteral("questionmark.bubble"), PromptColor::green},
    };
}

QList<Prompt> builtInPrompts(Scope scope)
{
    QList<Prompt> prompts;
    const QList<BuiltInSeed> seeds = builtInSeeds(scope);
    // Counts by index because the position itself is needed as the order value: Chronological, the
    // third summary seed, gets 2.
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const BuiltInSeed& seed = seeds[i];
        // The values are matched to Prompt by position, so their order here must follow the one
        // Prompt expects. `true` marks the prompt as built-in, and the colour is passed as its raw
        // value, not as a PromptColor.
        prompts.append(Prompt{seed.id, seed.title, seed.userBody, true, qint64(i), scope, seed.icon,
            seed.iconColor.rawValue()});
    }
    return prompts;
}

} // namespace Prompts
