/*
 * Runs a transcription by a cloud service and reports its outcome as events on a channel. Samples
 * and files share one path: both entry points start a run with a `prepare` function, and `run`
 * checks the key, calls `prepare` to build the upload and passes it to the subclass's
 * `transcribeUpload`. A successful run pushes progress 0, progress 100 and the segments, then
 * finishes the channel. Errors end in `fail`, while a cancel or a consumer that no longer takes
 * events ends the run without either.
 */
#include "Sonari/VoiceEngines/CloudEngines.h"

#include "Sonari/AVFileSampler.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Cloud/Readers.h"
#include "VoiceEngines/Cloud/ServiceCall.h"
#include "VoiceEngines/Cloud/Upload.h"
#include "VoiceEngines/Cloud/Wav.h"
#include "VoiceEngines/Work.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

// A `maxFileSize` in the options replaces the service's own `uploadLimit`, whether it is larger or
// smaller. The address and the time limits are read from the settings here, at construction.
CloudEngine::CloudEngine(AnyVoiceModel model, VoiceLanguage language, CloudServiceSettings::Service service,
    QString serviceName, std::int64_t uploadLimit, Options options)
    : m_model(std::move(model))
    , m_language(language)
    , m_serviceName(std::move(serviceName))
    , m_uploadLimit(options.maxFileSize.value_or(uploadLimit))
    , m_options(std::move(options))
    , m_baseAddress(CloudServiceSettings::baseAddress(service))
    , m_timeLimits(CloudServiceSettings::timeLimits(service))
{
}

// Two language values carry outdated ISO 639 codes, so Hebrew goes out as `he` instead of `iw` and
// Javanese as `jv` instead of `jw`.
QString CloudEngine::serviceLanguageCode(VoiceLanguage language)
{
    switch (language.value()) {
    case VoiceLanguage::iw:
        return QStringLiteral("he");
    case VoiceLanguage::jw:
        return QStringLiteral("jv");
    default:
        return language.code();
    }
}

// False for the two values that name no single language; the subclasses then leave the language
// out or ask for detection.
bool CloudEngine::sendsLanguage() const
{
    return m_language != VoiceLanguage::auto_ && m_language != VoiceLanguage::various;
}

Core::Channel<Event> CloudEngine::transcribe(std::vector<float> samples)
{
    Core::Channel<Event> events;
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    // The run holds a shared pointer to the engine, so the engine outlives a caller that drops it.
    // This needs an engine already owned by a `shared_ptr`.
    startRun([self = std::static_pointer_cast<const CloudEngine>(shared_from_this()), events, shared] {
        self->run(events, [shared] {
            // Built inside `prepare` rather than before the run, so a count that does not fit is
            // reported through the channel like other failures.
            const std::optional<QByteArray> header = Cloud::wavHeader(shared->size(), 16'000);
            if (!header) {
                throw Errors::internalEngineError(
                    QStringLiteral("The recording holds more samples than one WAV file can carry (%1 at most).")
                        .arg(Cloud::maxWavSamples));
            }
            // The samples are shared with the upload, not copied. The duration follows from the
            // count: 48,000 samples at 16 kHz are 3 seconds.
            return Cloud::Upload{QStringLiteral("audio.wav"), {*header, Cloud::UploadBody::Samples{shared}},
                [count = shared->size()] { return std::optional(double(count) / 16'000.0); }};
        });
    });
    return events;
}

Core::Channel<Event> CloudEngine::transcribeFile(const QString& audioFile)
{
    Core::Channel<Event> events;
    startRun([self = std::static_pointer_cast<const CloudEngine>(shared_from_this()), events, audioFile] {
        // Capturing by reference works because `run` calls `prepare` before it returns.
        self->run(events, [&] { return self->fileUpload(audioFile); });
    });
    return events;
}

Cloud::Upload CloudEngine::fileUpload(const QString& audioFile) const
{
    const QFileInfo info(audioFile);
    // Decided by the name alone, before the file is touched.
    const QString extension = info.suffix().toLower();
    if (!supportedExtensions().contains(extension))
        throw Errors::unsupportedFileFormat(extension, m_serviceName);
    auto file = std::make_shared<const Cloud::OpenFile>(audioFile);
    // The size comes from the opened file, the same one the upload reads. A file exactly at the
    // limit is accepted.
    if (file->size() > m_uploadLimit)
        throw Errors::fileSizeTooLarge(file->size(), m_uploadLimit, m_serviceName);
    return Cloud::Upload{info.fileName(), {Cloud::UploadBody::FileRange{file, 0, file->size()}},
        [audioFile] { return AVFileSampler(audioFile).durationSeconds(); }};
}

void CloudEngine::run(Core::Channel<Event> events, const std::function<Cloud::Upload()>& prepare) const
{
    // The trimmed key from the options is used for redaction because this must also work before
    // `key` has been set.
    const auto failed = [&](const Errors& error) {
        qCWarning(log()).noquote() << m_serviceName + QStringLiteral(" API transcription failed: ")
                + Cloud::redactKey(error.userMessage(), m_options.apiKey.trimmed());
        events.fail(error);
    };

    std::optional<QString> key;
    try {
        key = Cloud::usableKey(m_options.apiKey, m_serviceName);
    } catch (const Errors& error) {
        failed(error);
        return;
    }
    // No key can mean that none was entered or that reading it failed; the stored reason tells the
    // two apart. Both end the run before `prepare` opens a file.
    if (!key) {
        if (!m_options.apiKeyUnreadable.isEmpty()) {
            failed(Errors::apiKeyUnreadable(m_serviceName, m_options.apiKeyUnreadable));
            return;
        }
        qCWarning(log()) << "API key is missing";
        events.fail(Errors::apiKeyMissing(m_serviceName));
        return;
    }

    const auto state = [this](QList<Dorvel::Segment> segments, int progress) {
        return State{m_model, m_language, std::move(segments), progress};
    };
    if (!events.push(Event::didProgress(state({}, 0))))
        return;

    QList<Dorvel::Segment> segments;
    try {
        const Cloud::Upload upload = prepare();
        const Cloud::ServiceCall call(m_serviceName, m_baseAddress, *key, m_timeLimits, events.stopToken());
        segments = transcribeUpload(upload, call);
    } catch (const Cloud::Cancelled&) {
        return;
    } catch (const Errors& error) {
        failed(error);
        return;
    } catch (const Cloud::UnreadableAnswer& error) {
        failed(Errors::internalEngineError(QStringLiteral("The answer of %1 could not be read: %2. Try again later.")
                                               .arg(m_serviceName, Cloud::redactKey(error.reason(), *key))));
        return;
    } catch (const std::exception& error) {
        failed(Errors::internalEngineError(Cloud::redactKey(QString::fromLocal8Bit(error.what()), *key)));
        return;
    }
    // Progress 100 carries no segments; they follow in an event of their own.
    if (!events.push(Event::didProgress(state({}, 100))))
        return;
    if (!events.push(Event::didComputeSegments(state(std::move(segments), 100))))
        return;
    events.finish();
}

} // namespace Sonari::VoiceEngines
