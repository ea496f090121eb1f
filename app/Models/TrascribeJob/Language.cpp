#include "Models/TrascribeJob/Language.h"

#include "Core/Error.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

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
    // The store finishes its futures on its own thread, and Qt checks a
    // continuation's context from there: with this object as the context, a
    // language destroyed on the main thread at that moment would be handed
    // the continuation after it is freed. The application object outlives
    // every write, and the guard is checked on the main thread, where this
    // object dies.
    const auto store = m_store;
    const QPointer<Language> self(this);
    store->job()
        .then(QCoreApplication::instance(),
            [self, store](const Store::LinkableJob& job) {
                // Gone with its job: there is no pair left to write.
                if (!self)
                    return QtFuture::makeReadyFuture();
                // The pair is read now, so quick successive changes each
                // write the latest one.
                const Store::InputVoiceModel model{job.voiceModel().variant, job.voiceModel().lang};
                return store->update(model, Store::InputLangauge{self->m_requested, self->m_detected});
            })
        .unwrap()
        .onFailed(QCoreApplication::instance(), [self](const std::exception& error) {
            const auto* own = dynamic_cast<const Core::Error*>(&error);
            const QString message = own ? own->userMessage() : QString::fromUtf8(error.what());
            qCWarning(lcLanguage, "Unable to store the job's language, it is written again with the next change: %s",
                qUtf8Printable(message));
            if (self)
                Q_EMIT self->writeFailed(message);
        });
}

} // namespace Model
