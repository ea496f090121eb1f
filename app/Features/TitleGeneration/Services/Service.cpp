#include "Features/TitleGeneration/Services/Service.h"

#include "Core/Background.h"
#include "Core/SharedSlot.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Services/Storage.h"
#include "Karvex/Client.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/MainHop.h"
#include "Store/Store/JobStore.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace TitleGeneration {

namespace {

Q_LOGGING_CATEGORY(lcTitleGeneration, "orvanta.TitleGeneration")

using TranscriberMain::await;
using TranscriberMain::onMain;

constexpr int inputLimit = 1000;
constexpr int titleLimit = 100;
constexpr int outputTokenLimit = 50;

QString describe(TitleGenerationError::Case kind)
{
    switch (kind) {
    case TitleGenerationError::Case::emptyInput:
        return QStringLiteral("Cannot generate title: transcript is empty");
    case TitleGenerationError::Case::noLLMConfiguration:
        return QStringLiteral("Cannot generate title: no AI model configured. Please configure an AI model in Settings > "
                              "Intelligence Models");
    case TitleGenerationError::Case::emptyOutput:
        return QStringLiteral("AI model returned empty title");
    }
    return {};
}

const QString& titleInstructions()
{
    static const QString text = QStringList{
        QStringLiteral("Generate a concise, descriptive title for this transcription. Guidelines:"),
        QStringLiteral("- Maximum 100 characters"),
        QStringLiteral("- Capture the main topic or purpose"),
        QStringLiteral("- No quotation marks around the title"),
        QStringLiteral("- Professional tone"),
        QStringLiteral("- Be specific and informative"),
        QStringLiteral("- Example format: \"Team meeting about Q4 revenue targets and budget planning\""),
        QString(),
        QStringLiteral("Respond with ONLY the title text, nothing else."),
    }.join(QLatin1Char('\n'));
    return text;
}

// The first `limit` user-perceived characters: an emoji or a letter with its
// marks is never cut apart.
QString firstCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

// A job name is one line: breaks and other control characters become
// spaces.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

// A model asked for plain text may still answer in Markdown ("**Fox and
// Mountains**", "# Budget"); a job name shows its words, not its marks.
QString withoutMarkdown(QString text)
{
    struct Rule {
        QRegularExpression pattern;
        QString replacement;
    };
    static const QList<Rule> rules{
        {QRegularExpression(QStringLiteral(R"(^(?:\s*(?:#{1,6}\s+|>|[-*+]\s+))+\s*)")), QString()},
        {QRegularExpression(QStringLiteral(R"(!\[([^\]]*)\]\([^)]*\))")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral(R"(\[([^\]]+)\]\([^)]*\))")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral(R"((\*\*|__|~~)([^\s*_~](?:.*?\S)?)\1)")), QStringLiteral("\\2")},
        {QRegularExpression(QStringLiteral(R"(\*([^\s*](?:[^*]*?[^\s*])?)\*)")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral(R"((?<!\w)_([^\s_](?:.*?[^\s_])?)_(?!\w))")), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral("`([^`]*)`")), QStringLiteral("\\1")},
    };
    for (const Rule& rule : rules)
        text.replace(rule.pattern, rule.replacement);
    return text;
}

// The first line of `text` that holds more than blanks.
QString firstLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{0085}]"));
    for (const QString& line : text.split(breaks)) {
        if (!line.trimmed().isEmpty())
            return line;
    }
    return {};
}

// A model may answer in HTML ("<b>Budget</b>"); a title shows the words.
QString withoutHtml(QString text)
{
    static const QRegularExpression tag(QStringLiteral("</?[A-Za-z][^<>]*>"));
    text.remove(tag);
    static const QList<std::pair<QString, QString>> entities{{QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")}, {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")}, {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")}, {QStringLiteral("&amp;"), QStringLiteral("&")}};
    for (const auto& [entity, character] : entities)
        text.replace(entity, character, Qt::CaseInsensitive);
    return text;
}

// "Title: Budget" and a title wrapped in quotes of any kind: the words alone.
QString withoutLabelAndQuotes(QString text)
{
    static const QRegularExpression label(
        QStringLiteral("^\\s*title\\s*[:\\x{FF1A}]\\s*"), QRegularExpression::CaseInsensitiveOption);
    static const QList<std::pair<QChar, QChar>> pairs{{u'"', u'"'}, {u'\'', u'\''}, {u'`', u'`'},
        {QChar(0x201C), QChar(0x201D)}, {QChar(0x2018), QChar(0x2019)}, {QChar(0x00AB), QChar(0x00BB)},
        {QChar(0x201E), QChar(0x201C)}};
    for (bool changed = true; changed;) {
        changed = false;
        text = text.trimmed();
        if (const QRegularExpressionMatch match = label.match(text); match.hasMatch()) {
            text.remove(0, match.capturedLength());
            changed = true;
            continue;
        }
        for (const auto& [open, close] : pairs) {
            if (text.size() >= 2 && text.front() == open && text.back() == close) {
                text = text.mid(1, text.size() - 2);
                changed = true;
                break;
            }
        }
    }
    return text;
}

// The language model titles are asked of. Main thread.
std::optional<Summarization::ModelConfiguration> activeConfiguration(const ::Settings& settings)
{
    const Summarization::Settings* summarization = settings.summarization();
    return summarization ? summarization->activeConfiguration() : std::nullopt;
}

class LanguageModelService final : public Service {
public:
    explicit LanguageModelService(std::shared_ptr<Karvex::Client> client = {})
        : m_client(std::move(client))
    {
    }

    QString generateTitle(
        const QString& jobId, const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings) override
    {
        const QString input = inputText(jobId, store);
        if (input.trimmed().isEmpty())
            throw TitleGenerationError(TitleGenerationError::Case::emptyInput);
        const std::optional<Summarization::ModelConfiguration> configuration
            = onMain([&settings] { return activeConfiguration(settings); });
        if (!configuration)
            throw TitleGenerationError(TitleGenerationError::Case::noLLMConfiguration);

        Karvex::Request request;
        request.systemPrompt = titleInstructions();
        request.userMessage = QStringLiteral("Create a title for this content:\n\n") + input;
        request.streaming = false;
        request.maxOutputTokens = outputTokenLimit;
        request.filterThinking = true;
        const std::shared_ptr<Karvex::Client> client = m_client ? m_client : Karvex::Client::shared();
        const Karvex::Result result = client->performNonStreaming(request, Karvex::Config::from(*configuration));

        const QString title = cleanTitle(result.text);
        if (title.isEmpty())
            throw TitleGenerationError(TitleGenerationError::Case::emptyOutput);
        qCInfo(lcTitleGeneration, "Generated title: %lld characters", static_cast<long long>(title.size()));
        return title;
    }

private:
    // The cached summary whole when there is one; else the stored segments
    // joined by spaces, cut to their first thousand characters.
    static QString inputText(const QString& jobId, const std::shared_ptr<Store::JobStore>& store)
    {
        const std::optional<Summarization::CachedSummary> cached
            = onMain([jobId] { return Summarization::Storage::shared().loadSummary(jobId); });
        if (cached && !cached->text.isEmpty())
            return cached->text;
        // Held by name: a loop over the segments of the awaited temporary
        // would read them after the job was gone.
        const auto job = await(store->job());
        QStringList texts;
        for (const auto& segment : job.segments())
            texts.append(segment.content());
        return firstCharacters(texts.join(QLatin1Char(' ')), inputLimit);
    }

    std::shared_ptr<Karvex::Client> m_client;
};

Core::SharedSlot<Service, LanguageModelService>& titleGenerationServiceSlot()
{
    static Core::SharedSlot<Service, LanguageModelService> slot;
    return slot;
}

} // namespace

QString Service::cleanTitle(const QString& answer)
{
    // Marks first, so that "**Title:** \"Budget\"" loses its label and quotes
    // too; then marks again, for a title whose quotes held them.
    QString title = withoutMarkdown(withoutHtml(oneLine(firstLine(answer)).trimmed()).trimmed());
    title = withoutMarkdown(withoutLabelAndQuotes(title).trimmed()).trimmed();
    return firstCharacters(title, titleLimit);
}

TitleGenerationError::TitleGenerationError(Case kind)
    : Core::Error(describe(kind))
    , m_case(kind)
{
}

Service& Service::shared()
{
    return titleGenerationServiceSlot().get();
}

std::unique_ptr<Service> Service::replaceShared(std::unique_ptr<Service> replacement)
{
    return titleGenerationServiceSlot().replace(std::move(replacement));
}

bool Service::isAvailable(const ::Settings& settings)
{
    return activeConfiguration(settings).has_value();
}

QFuture<QString> Service::generateInBackground(
    const QString& jobId, const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings)
{
    // Generating waits for the main thread (runBlocking).
    return Core::runBlocking([jobId, store, settings = QPointer<const ::Settings>(&settings)] {
        // The settings live as long as the application; the pointer only
        // guards a test's teardown.
        if (!settings)
            throw Core::Error(QStringLiteral("Cannot generate title: the settings are gone."));
        return shared().generateTitle(jobId, store, *settings);
    });
}

std::unique_ptr<Service> Service::make(std::shared_ptr<Karvex::Client> client)
{
    return std::make_unique<LanguageModelService>(std::move(client));
}

} // namespace TitleGeneration
