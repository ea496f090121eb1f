/*
 * Maps the settings pages to their titles and back. `rawValue` holds the only table of titles, and
 * the reverse lookup walks `allCases` and compares against it, so a new page needs both an
 * enumerator and a title here.
 */
#include "Models/Settings/SettingsSection.h"

QString SettingsSection::rawValue() const
{
    // Without a default label, compilers can warn when an enumerator has no title. A number
    // outside the enum falls through to the null string below.
    switch (m_case) {
    case general:
        return QStringLiteral("General");
    case microphone:
        return QStringLiteral("Microphone");
    case transcription:
        return QStringLiteral("Transcription");
    case voiceModels:
        return QStringLiteral("Voice Models");
    case intelligenceModels:
        return QStringLiteral("Intelligence Models");
    case summarySettings:
        return QStringLiteral("Summarization");
    case dictation:
        return QStringLiteral("Dictation");
    case downloads:
        return QStringLiteral("Downloads");
    case recordmeetings:
        return QStringLiteral("Record Meetings");
    case watchFolders:
        return QStringLiteral("Watch Folders");
    case ignoreList:
        return QStringLiteral("Ignore List");
    case findAndReplace:
        return QStringLiteral("Find & Replace");
    case integrations:
        return QStringLiteral("Integrations");
    // Titles do not always follow the enumerator names, so look pages up by title only through
    // `fromRawValue`.
    case dataPrivacy:
        return QStringLiteral("Cleanup");
    case developer:
        return QStringLiteral("Developer");
    case about:
        return QStringLiteral("About");
    }
    return {};
}

std::optional<SettingsSection> SettingsSection::fromRawValue(const QString& text)
{
    for (const SettingsSection section : allCases()) {
        if (section.rawValue() == text)
            return section;
    }
    return std::nullopt;
}

const QList<SettingsSection>& SettingsSection::allCases()
{
    // The cases are numbered in the window's order, from `general` to `about`.
    static const QList<SettingsSection> cases = [] {
        QList<SettingsSection> all;
        // The enumerators have no explicit numbers and run from 0 to 15, which gives 16 pages. One
        // added after `about` would be missed.
        for (int value = general; value <= about; ++value)
            all.append(SettingsSection(static_cast<Case>(value)));
        return all;
    }();
    return cases;
}
