#include "Features/AppIntents/Errors.h"

namespace AppIntents {

QString errorDescription(Errors error)
{
    switch (error) {
    case Errors::componentsUnavailable:
        return QStringLiteral("Required app components are not available");
    case Errors::invalidRecordingState:
        return QStringLiteral("Recording is not in the expected state");
    case Errors::noRecorderOutput:
        return QStringLiteral("No recorder output available for transcription");
    }
    return {};
}

} // namespace AppIntents
