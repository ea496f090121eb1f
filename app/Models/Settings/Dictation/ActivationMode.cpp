/*
 * Maps the activation mode to its stored text and back by an exact, case-sensitive comparison, so
 * "toggle" in lower case reads as push.
 */
#include "Models/Settings/Dictation/ActivationMode.h"

namespace Dictation {

namespace {

const QString toggleText = QStringLiteral("Toggle");
const QString pushText = QStringLiteral("Push to Talk");

} // namespace

QString rawValue(ActivationMode mode)
{
    return mode == ActivationMode::toggle ? toggleText : pushText;
}

ActivationMode activationModeFrom(const QString& raw)
{
    return raw == toggleText ? ActivationMode::toggle : ActivationMode::push;
}

} // namespace Dictation
