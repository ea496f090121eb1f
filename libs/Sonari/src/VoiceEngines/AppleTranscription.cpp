#include "Sonari/VoiceEngines/AppleTranscription.h"

#include "Sonari/AVFileSampler.h"
#include "Sonari/AppleTranscriptionVoiceModel.h"
#include "Sonari/AudioFormat.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Work.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/NoOpDownloader.h"

#include "Dorvel/PauseBreaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <pocketsphinx.h>

#include <algorithm>
#include <mutex>

namespace Sonari {

namespace {

Q_LOGGING_CATEGORY(lcApple, "Sonari.AppleTranscription")

struct ModelLocation {
    std::mutex mutex;
    QString directory;
};

ModelLocation& modelLocation()
{
    static ModelLocation instance;
    return instance;
}

QString acousticModel(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("en-us"));
}
QString languageModel(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("en-us.lm.bin"));
}
QString dictionary(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("cmudict-en-us.dict"));
}

} // namespace

QString AppleTranscriptionVoiceModel::defaultModelDirectory()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

void AppleTranscriptionVoiceModel::setModelDirectory(const QString& path)
{
    std::lock_guard lock(modelLocation().mutex);
    modelLocation().directory = path;
}

QString AppleTranscriptionVoiceModel::modelDirectory()
{
    std::lock_guard lock(modelLocation().mutex);
    return modelLocation().directory.isEmpty() ? defaultModelDirectory() : modelLocation().directory;
}

bool AppleTranscriptionVoiceModel::isInstalled()
{
    const QString folder = modelDirectory();
    return QFileInfo(acousticModel(folder)).isDir() && QFileInfo(languageModel(folder)).isFile()
        && QFileInfo(dictionary(folder)).isFile();
}

Brelin::AnyDownloader AppleTranscriptionVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(Brelin::NoOpDownloader());
}

VoiceEngines::AnyEngine AppleTranscriptionVoiceModel::engine(
    VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return VoiceEngines::AnyEngine(VoiceEngines::AppleTranscription::make(AnyVoiceModel(*this), language, config));
}

namespace VoiceEngines {

namespace {

// Samples handed to the recogniser at a time: a second of audio, between
// which progress is reported and cancellation looked at.
constexpr std::size_t blockSamples = 16000;

// Recogniser output that is not a word: sentence marks, silence, fillers
// ("++NOISE++", "[NOISE]") and the null word.
bool isWord(const QString& word)
{
    if (word.isEmpty() || word == u"<s>" || word == u"</s>" || word == u"<sil>" || word == u"(NULL)")
        return false;
    if (word.startsWith(u"++") || word.startsWith(u'['))
        return false;
    return true;
}

// "read(2)" is the dictionary's second pronunciation of "read".
QString plainWord(QString word)
{
    static const QRegularExpression alternate(QStringLiteral("\\(\\d+\\)$"));
    return word.remove(alternate);
}

// The recogniser writes lower case only; a segment reads as a sentence when
// its first letter is a capital.
Dorvel::Segment capitalised(const Dorvel::Segment& segment)
{
    QList<Dorvel::Token> tokens = segment.tokens();
    if (tokens.isEmpty())
        return segment;
    QString& first = tokens.first().value;
    const auto letter = std::find_if(first.begin(), first.end(), [](QChar c) { return !c.isSpace(); });
    if (letter == first.end() || !letter->isLower())
        return segment;
    *letter = letter->toUpper();
    return Dorvel::Segment(segment.id(), std::move(tokens), segment.tag());
}

} // namespace

struct AppleTranscription::Decoder {
    ps_decoder_t* decoder = nullptr;
    int frameRate = 100;

    ~Decoder()
    {
        if (decoder)
            ps_free(decoder);
    }
};

std::shared_ptr<AppleTranscription> AppleTranscription::make(
    AnyVoiceModel model, VoiceLanguage language, const Config& config)
{
    return std::make_shared<AppleTranscription>(Token{}, std::move(model), language, config);
}

AppleTranscription::AppleTranscription(Token, AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : m_model(std::move(model))
    , m_language(language)
    , m_configurator(config)
    , m_decoder(std::make_unique<Decoder>())
{
    if (!AppleTranscriptionVoiceModel::isInstalled()) {
        qCWarning(lcApple) << "The recogniser's model is not installed in"
                           << AppleTranscriptionVoiceModel::modelDirectory();
        throw Errors::modelUnavailable(
            QStringLiteral("The offline recogniser's English model is not installed (Debian package "
                           "“pocketsphinx-en-us”)."));
    }
    const QString folder = AppleTranscriptionVoiceModel::modelDirectory();
    const QByteArray hmm = QFile::encodeName(acousticModel(folder));
    const QByteArray lm = QFile::encodeName(languageModel(folder));
    const QByteArray dict = QFile::encodeName(dictionary(folder));
    cmd_ln_t* arguments = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-logfn", "/dev/null",
        // Dropping silent frames before decoding renumbers the frames the
        // words are found in: every word after a pause would be placed too
        // early, and words after a long silence off the end of the audio.
        "-remove_silence", "no", static_cast<char*>(nullptr));
    if (!arguments)
        throw Errors::modelUnavailable(QStringLiteral("The offline recogniser's settings were refused."));
    m_decoder->decoder = ps_init(arguments);
    if (m_decoder->decoder)
        m_decoder->frameRate = std::max(1, int(cmd_ln_int32_r(arguments, "-frate")));
    cmd_ln_free_r(arguments);
    if (!m_decoder->decoder) {
        qCWarning(lcApple) << "The recogniser's model in" << folder << "cannot be loaded";
        throw Errors::modelUnavailable(QStringLiteral("The offline recogniser's English model cannot be loaded. "
                                                      "Reinstall the package “pocketsphinx-en-us”."));
    }
    qCInfo(lcApple) << "Offline recogniser ready with the model in" << folder;
}

AppleTranscription::~AppleTranscription() = default;

State AppleTranscription::state(QList<Dorvel::Segment> segments, int progress) const
{
    return State{m_model, m_language, std::move(segments), progress};
}

Core::Channel<Event> AppleTranscription::transcribe(std::vector<float> samples)
{
    Core::Channel<Event> events;
    auto self = std::static_pointer_cast<AppleTranscription>(shared_from_this());
    startRun([self, samples = std::move(samples), events]() mutable { self->run(samples, events); });
    return events;
}

Core::Channel<Event> AppleTranscription::transcribeFile(const QString& audioFile)
{
    Core::Channel<Event> events;
    auto self = std::static_pointer_cast<AppleTranscription>(shared_from_this());
    startRun([self, audioFile, events]() mutable {
        std::vector<float> samples;
        try {
            samples = AVFileSampler(audioFile).readSamples(int(AudioFormat::sampleRate), events.stopToken());
        } catch (const Core::CancelledError&) {
            events.finish();
            return;
        } catch (const Core::Error& error) {
            qCWarning(lcApple).noquote() << "Offline transcription failed:" << error.userMessage();
            events.fail(Errors::internalEngineError(error.userMessage()));
            return;
        }
        events.push(Event::didProgress(self->state({}, 0)));
        self->run(samples, events);
    });
    return events;
}

void AppleTranscription::run(const std::vector<float>& samples, Core::Channel<Event>& events)
{
    const std::lock_guard runLock(m_runMutex);
    ps_decoder_t* decoder = m_decoder->decoder;
    const std::vector<std::int16_t> pcm = AudioFormat::toInt16(samples);

    if (ps_start_utt(decoder) < 0) {
        events.fail(Errors::internalEngineError(QStringLiteral("The offline recogniser could not start.")));
        return;
    }
    for (std::size_t at = 0; at < pcm.size(); at += blockSamples) {
        if (events.isCancelled()) {
            ps_end_utt(decoder);
            qCInfo(lcApple) << "Offline transcription cancelled";
            return;
        }
        const std::size_t count = std::min(blockSamples, pcm.size() - at);
        if (ps_process_raw(decoder, pcm.data() + at, count, FALSE, FALSE) < 0) {
            ps_end_utt(decoder);
            qCWarning(lcApple) << "Offline transcription failed while decoding";
            events.fail(Errors::internalEngineError(QStringLiteral("The offline recogniser failed to decode the "
                                                                   "audio.")));
            return;
        }
        const int percent = int(double(at + count) / double(pcm.size()) * 100.0);
        events.push(Event::didProgress(state({}, std::min(percent, 99))));
    }
    if (ps_end_utt(decoder) < 0) {
        events.fail(Errors::internalEngineError(QStringLiteral("The offline recogniser failed to finish.")));
        return;
    }

    const auto factory = m_configurator.segmentationStrategyFactory
        ? m_configurator.segmentationStrategyFactory
        : Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(3);
    Dorvel::SegmentsBuilder builder(*factory);
    const double frameSeconds = 1.0 / double(m_decoder->frameRate);
    int words = 0;
    for (ps_seg_t* segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
        const QString word = QString::fromUtf8(ps_seg_word(segment));
        if (!isWord(word))
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        builder.append(Dorvel::Token{u' ' + plainWord(word), startFrame * frameSeconds, (endFrame + 1) * frameSeconds});
        ++words;
    }
    builder.complete();
    // The recogniser writes no punctuation, so the sentence rules leave one
    // segment per run; pauses and length stand in for them.
    QList<Dorvel::Segment> segments = Dorvel::PauseBreaker().split(builder.segments());
    std::transform(segments.begin(), segments.end(), segments.begin(), capitalised);
    events.push(Event::didProgress(state({}, 100)));
    events.push(Event::didComputeSegments(state(segments, 100)));
    qCInfo(lcApple) << "Offline transcription completed. Segments:" << segments.size() << "words:" << words;
    events.finish();
}

} // namespace VoiceEngines

} // namespace Sonari
