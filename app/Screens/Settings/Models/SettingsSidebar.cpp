#include "Screens/Settings/Models/SettingsSidebar.h"

namespace SettingsSidebar {

QList<QList<SettingsSection>> groups()
{
    const QList<SettingsSection> first{SettingsSection::general, SettingsSection::microphone};
    const QList<SettingsSection> second{SettingsSection::voiceModels, SettingsSection::intelligenceModels};
    const QList<SettingsSection> last{SettingsSection::about};
    QList<SettingsSection> third;
    for (const SettingsSection section : SettingsSection::allCases()) {
        if (!first.contains(section) && !second.contains(section) && !last.contains(section))
            third.append(section);
    }
    return {first, second, third, last};
}

QString iconName(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("gearshape");
    case SettingsSection::microphone:
        return QStringLiteral("microphone.fill");
    case SettingsSection::transcription:
        return QStringLiteral("text.word.spacing");
    case SettingsSection::voiceModels:
        return QStringLiteral("custom.waveform.mid.badge.sparkles.alt");
    case SettingsSection::intelligenceModels:
        return QStringLiteral("sparkles");
    case SettingsSection::summarySettings:
        return QStringLiteral("text.bubble");
    case SettingsSection::dictation:
        return QStringLiteral("character.cursor.ibeam");
    case SettingsSection::downloads:
        return QStringLiteral("arrow.down.circle");
    case SettingsSection::recordmeetings:
        return QStringLiteral("calendar.and.person");
    case SettingsSection::watchFolders:
        return QStringLiteral("custom.folder.badge.eye");
    case SettingsSection::ignoreList:
        return QStringLiteral("custom.text.justify.badge.xmark");
    case SettingsSection::findAndReplace:
        return QStringLiteral("arrow.2.squarepath");
    case SettingsSection::integrations:
        return QStringLiteral("link");
    case SettingsSection::dataPrivacy:
        return QStringLiteral("trash");
    case SettingsSection::developer:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case SettingsSection::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

bool isCustomIcon(const QString& iconName)
{
    return iconName.startsWith(QLatin1String("custom."));
}

} // namespace SettingsSidebar
