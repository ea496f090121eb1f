/*
 * Gives the capsule's text and behaviour for each kind of state, and turns microphone levels into
 * lit dots. The state's answers depend on its kind and message alone, while the meter carries its
 * last smoothed value into the next reading, so readings must arrive in order.
 */
#include "Features/Dictation/Models/IndicatorState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Dictation::Models {

bool IndicatorState::dismissesItself() const
{
    return kind == Kind::accessibilityError || kind == Kind::enhancementError || kind == Kind::captureError
        || kind == Kind::copied || kind == Kind::undelivered;
}

bool IndicatorState::acceptsInput() const
{
    return kind == Kind::accessibilityError || kind == Kind::enhancementError || kind == Kind::captureError;
}

QString IndicatorState::caption() const
{
    switch (kind) {
    case Kind::recording:
        return {};
    case Kind::transcribing:
        return QStringLiteral("Transcribing");
    case Kind::enhancing:
        return QStringLiteral("Enhancing");
    case Kind::accessibilityError:
        return QStringLiteral("Pasting needs an X11 session");
    case Kind::enhancementError:
        return QStringLiteral("Dictation prompt failed");
    case Kind::captureError:
    case Kind::undelivered:
        return message;
    case Kind::copied:
        return QStringLiteral("Copied: press Ctrl+V");
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // about a kind left out above.
    return {};
}

// A first reading of -20 is taken as it is and lights 3 dots; a following -40 gives 0.75 * -40 +
// 0.25 * -20 = -35, which lights 2. A non-finite reading counts as -100 and pulls the next one
// down too.
int VoiceMeter::read(float dbfs)
{
    constexpr float floor = -100.0F;
    float smoothed = floor;
    if (std::isfinite(dbfs)) {
        if (!m_recent)
            smoothed = std::abs(dbfs) < 100.0F ? dbfs : floor;
        else
            smoothed = std::max(0.75F * dbfs + 0.25F * *m_recent, floor);
    }
    m_recent = smoothed;
    m_level = levelFor(smoothed);
    return m_level;
}

int VoiceMeter::levelFor(float smoothed)
{
    const float e = ((smoothed + 60.0F) * 100.0F) / 60.0F;
    // Such values must not reach the cast to qint64, whose result would be undefined.
    if (!std::isfinite(e) || e < static_cast<float>(std::numeric_limits<qint64>::min())
        || e > static_cast<float>(std::numeric_limits<qint64>::max()))
        return 0;
    // -30 gives 50 percent and so 2 dots; full 5 dots need 0 or more.
    const qint64 percent = std::clamp<qint64>(static_cast<qint64>(e), 0, 100);
    return static_cast<int>(percent / 20);
}

} // namespace Dictation::Models
