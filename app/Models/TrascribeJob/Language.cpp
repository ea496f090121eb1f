#include "Models/TrascribeJob/Language.h"

#include "Core/Error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLanguage, "orvanta.TranscribeJob.Language")

namespace Model {

Language::Language(std::shared_ptr<Store::JobStore> store, Sonari::VoiceLanguage requested,
    Sonari::VoiceLanguage detected, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_requested(requested)
    , m_detected(detected)
{
}

void Language::setRequested(Sonari::VoiceLanguage value)
{
    m_requested = value;
    Q_EMIT requestedChanged();
    write();
}

void Language::setDetected(Sonari::VoiceLanguage value)
{
    m_detected = value;
    Q_EMIT detectedChanged();
    write();
}

void Language::write()
{
    const auto store = m_store;
    store->job()
        .then(this,
            [this, store](const Store::LinkableJob& job) {
                // The pair is read now, so quick successive changes each
                // write the latest one.
                const Store::InputVoiceModel model{job.voiceModel().variant, job.voiceModel().lang};
                return store->update(model, Store::InputLangauge{m_requested, m_detected});
            })
        .unwrap()
        .onFailed(this, [this](const std::exception& error) {
            const auto* own = dynamic_cast<const Core::Error*>(&error);
            const QString message = own ? own->userMessage() : QString::fromUtf8(error.what());
            qCWarning(lcLanguage, "Unable to store the job's language, it is written again with the next change: %s",
                qUtf8Printable(message));
            Q_EMIT writeFailed(message);
        });
}

} // namespace Model
