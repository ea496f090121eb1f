#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// A page of the settings window. Its raw value is the page's title and also
// its identity.
class SettingsSection {
public:
    // In the window's order.
    enum Case {
        general,
        microphone,
        transcription,
        voiceModels,
        intelligenceModels,
        summarySettings,
        dictation,
        downloads,
        recordmeetings,
        watchFolders,
        ignoreList,
        findAndReplace,
        integrations,
        dataPrivacy,
        developer,
        about,
    };

    constexpr SettingsSection(Case value = general)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The page whose title is exactly `rawValue` (case-sensitive), if any.
    static std::optional<SettingsSection> fromRawValue(const QString& rawValue);
    // Every page, in the window's order.
    static const QList<SettingsSection>& allCases();

private:
    Case m_case;
};

Q_DECLARE_METATYPE(SettingsSection)
