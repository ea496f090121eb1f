#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// How the microphone that recordings and dictation capture from is chosen.
class MicrophoneMode {
public:
    // In the order pickers list them.
    enum Case {
        systemDefault,
        fixedMicrophone,
        priorityList,
    };

    constexpr MicrophoneMode(Case value = systemDefault)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    // "System Default", "Fixed Microphone" or "Priority List".
    QString rawValue() const;

    // The mode whose raw value is exactly `rawValue` (case-sensitive), if any.
    static std::optional<MicrophoneMode> fromRawValue(const QString& rawValue);
    static const QList<MicrophoneMode>& allCases();

private:
    Case m_case;
};

Q_DECLARE_METATYPE(MicrophoneMode)
