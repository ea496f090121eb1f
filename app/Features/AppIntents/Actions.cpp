#include "Features/AppIntents/Actions.h"

namespace AppIntents {

QString Actions::title(Action action)
{
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("Start Orvanta Recording");
    case Action::stopRecording:
        return QStringLiteral("Stop Orvanta Recording");
    case Action::transcribeFile:
        return QStringLiteral("Transcribe File with Orvanta");
    }
    return {};
}

QString Actions::dialog(Action action, const QString& fileName)
{
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("Orvanta recording started");
    case Action::stopRecording:
        return QStringLiteral("Orvanta recording stopped");
    case Action::transcribeFile:
        return QStringLiteral("Starting transcription of ") + fileName;
    }
    return {};
}

void Hub::setPerformer(Performer performer)
{
    m_performer = std::move(performer);
}

QFuture<Outcome> Hub::post(Action action, const QUrl& file)
{
    switch (action) {
    case Action::startRecording:
        Q_EMIT startRecording();
        break;
    case Action::stopRecording:
        Q_EMIT stopRecording();
        break;
    case Action::transcribeFile:
        Q_EMIT transcribeFile(file);
        break;
    }
    if (!m_performer)
        return QtFuture::makeReadyFuture(
            Outcome{Outcome::Kind::notAvailable, QStringLiteral("Orvanta cannot carry out requests yet")});
    return m_performer(action, file);
}

} // namespace AppIntents
