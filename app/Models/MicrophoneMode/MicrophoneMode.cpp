/*
 * Converts modes to their text and back. Parsing compares against rawValue() of each listed case,
 * so the texts are written once, but a new mode must be added to both the switch and allCases().
 */
#include "Models/MicrophoneMode/MicrophoneMode.h"

QString MicrophoneMode::rawValue() const
{
    switch (m_case) {
    case systemDefault:
        return QStringLiteral("System Default");
    case fixedMicrophone:
        return QStringLiteral("Fixed Microphone");
    case priorityList:
        return QStringLiteral("Priority List");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<MicrophoneMode> MicrophoneMode::fromRawValue(const QString& text)
{
    for (const MicrophoneMode mode : allCases()) {
        if (mode.rawValue() == text)
            return mode;
    }
    return std::nullopt;
}

const QList<MicrophoneMode>& MicrophoneMode::allCases()
{
    static const QList<MicrophoneMode> cases{systemDefault, fixedMicrophone, priorityList};
    return cases;
}
