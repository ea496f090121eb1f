#include "Sonari/VoiceEngines/Qwen.h"

#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Work.h"

#include "QwenRuntime/QwenRuntime.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <thread>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcQwen, "Sonari.Qwen")

constexpr int sampleRate = 16000;

// A number under the key, as the recognition's dictionaries hold them.
std::optional<double> numberAt(const QVariantMap& map, const QString& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    const QMetaType::Type type = QMetaType::Type(it->typeId());
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::Int && type != QMetaType::LongLong)
        return std::nullopt;
    return it->toDouble();
}

} // namespace

std::shared_ptr<Qwen> Qwen::make(AnyVoiceModel model, VoiceLanguage language, const Config& config)
{
    return std::make_shared<Qwen>(Token{}, std::move(model), language, config);
}

Qwen::Qwen(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : m_model(std::move(model))
    , m_language(language)
    , m_configurator(config)
{
    if (!m_model.isDownloaded())
        throw Errors::modelUnavailable(QStringLiteral("“%1” has not been downloaded.").arg(m_model.name()));
    const QString folder = m_model.localURL().toLocalFile();
    try {
        m_runtime = QwenRuntime::Model::load(folder.toStdString(), {.threads = runThreadCount()});
    } catch (const std::exception& error) {
        qCWarning(lcQwen).noquote() << "Unable to load" << folder << error.what();
        throw Errors::internalEngineError(
            QStringLiteral("The model “%1” cannot be loaded: %2 Download the model again.")
                .arg(m_model.name(), QString::fromUtf8(error.what())));
    }
}

Qwen::~Qwen() = default;

QString Qwen::languageText(VoiceLanguage language)
{
    if (language == VoiceLanguage::auto_ || language == VoiceLanguage::various)
        return QStringLiteral("auto");
    return language.rawValue();
}

QList<Qwen::AudioChunk> Qwen::splitIntoChunks(std::span<const float> samples, float chunkDuration)
{
    const float seconds = chunkDuration >= 1.0f ? chunkDuration : defaultChunkDuration;
    const std::size_t length = std::size_t(seconds) * sampleRate;
    QList<AudioChunk> chunks;
    if (length >= samples.size()) {
        chunks.append({samples, 0.0});
        return chunks;
    }
    for (std::size_t first = 0; first < samples.size(); first += length)
        chunks.append({samples.subspan(first, std::min(length, samples.size() - first)), double(first) / sampleRate});
    return chunks;
}

QList<Dorvel::Token> Qwen::buildTokens(const Output& output, double timeOffset)
{
    QList<Dorvel::Token> tokens;
    if (!output.segments || output.segments->isEmpty()) {
        if (!output.text.isEmpty())
            tokens.append({output.text, timeOffset, timeOffset});
        return tokens;
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QVariantMap& segment : *output.segments) {
        const auto text = segment.find(QStringLiteral("text"));
        const std::optional<double> start = numberAt(segment, QStringLiteral("start"));
        const std::optional<double> end = numberAt(segment, QStringLiteral("end"));
        if (segment.isEmpty() || text == segment.end() || text->typeId() != QMetaType::QString || !start || !end)
            continue;
        const QStringList words = text->toString().split(space, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const double share = (*end - *start) / double(words.size());
        for (qsizetype k = 0; k < words.size(); ++k) {
            const double from = *start + timeOffset + double(k) * share;
            tokens.append({k == 0 ? words[k] : u' ' + words[k], from, from + share});
        }
    }
    return tokens;
}

State Qwen::state(QList<Dorvel::Segment> segments, int progress) const
{
    return State{m_model, m_language, std::move(segments), progress};
}

Core::Channel<Event> Qwen::transcribe(std::vector<float> samples)
{
    Core::Channel<Event> events;
    auto self = std::static_pointer_cast<Qwen>(shared_from_this());
    startRun([self, samples = std::move(samples), events]() mutable {
        self->run(samples, events);
        events.finish();
    });
    return events;
}

Qwen::Output Qwen::recognise(std::span<const float> samples, const QString& language, const Core::Channel<Event>& events)
{
    // One generation over a chunk, as the recognition package runs it: pieces
    // of at most the longest duration it takes at once (twenty minutes), each
    // at least a second long (a shorter one is padded with silence), each
    // giving one span of the chunk.
    constexpr std::size_t longest = std::size_t(longestPieceSeconds) * sampleRate;
    constexpr std::size_t shortest = std::size_t(shortestPieceSeconds * sampleRate);
    Output output;
    output.segments = QList<QVariantMap>{};
    QStringList texts;
    std::size_t first = 0;
    do {
        std::span<const float> piece = samples.subspan(first, std::min(longest, samples.size() - first));
        std::vector<float> padded;
        if (piece.size() < shortest) {
            padded.assign(piece.begin(), piece.end());
            padded.resize(shortest, 0.0f);
            piece = padded;
        }
        QwenRuntime::Request request;
        request.language = language.toStdString();
        request.maxTokens = maxTokens;
        request.cancelled = [&events] { return events.isCancelled(); };
        const QString text = QString::fromStdString(m_runtime->transcribe(piece, request).text);
        texts.append(text);
        const double start = double(first) / sampleRate;
        output.segments->append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("start"), start},
            {QStringLiteral("end"), start + double(piece.size()) / sampleRate}});
        first += longest;
    } while (first < samples.size() && !events.isCancelled());
    output.text = texts.join(u' ');
    return output;
}

void Qwen::run(const std::vector<float>& samples, Core::Channel<Event> events)
{
    const std::lock_guard runLock(m_runMutex);
    events.push(Event::didProgress(state({}, 0)));
    const QString language = languageText(m_language);
    const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> strategy
        = m_configurator.segmentStrategy ? m_configurator.segmentStrategy
                                         : Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(3);
    Dorvel::SegmentsBuilder builder(*strategy);
    const QList<AudioChunk> chunks = splitIntoChunks(samples, m_configurator.chunkDuration);
    try {
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            if (events.isCancelled())
                break;
            const Output output = recognise(chunks[i].samples, language, events);
            for (const Dorvel::Token& token : buildTokens(output, chunks[i].offsetSeconds))
                if (auto closed = builder.append(token))
                    events.push(Event::didComputeSegments(state({*closed}, 100)));
            events.push(Event::didProgress(state({}, int(double(i + 1) / double(chunks.size()) * 100.0))));
        }
    } catch (const std::exception& error) {
        qCWarning(lcQwen).noquote() << "Failed to run transcription:" << error.what();
        if (auto last = builder.complete())
            events.push(Event::didComputeSegments(state({*last}, 100)));
        events.fail(Errors::internalEngineError(
            QStringLiteral("The transcription failed: %1").arg(QString::fromUtf8(error.what()))));
        return;
    }
    if (auto last = builder.complete())
        events.push(Event::didComputeSegments(state({*last}, 100)));
}

} // namespace Sonari::VoiceEngines
