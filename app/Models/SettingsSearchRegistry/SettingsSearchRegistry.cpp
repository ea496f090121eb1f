/*
 * A fixed table of setting titles, each tied to the settings section it belongs to, is searched by
 * plain substring. The table is built once, on the first call of shared(), and is only read
 * afterwards. search() brings the typed text and each title into the same form before comparing,
 * and returns copies of the matches in table order, without ranking.
 */
#include "Models/SettingsSearchRegistry/SettingsSearchRegistry.h"

namespace {

// Lower case and one canonical form, so precomposed and decomposed letters
// match each other.
QString searchForm(const QString& text)
{
    // For example, "É" typed as E plus a combining accent and "É" as one letter both become the
    // single letter "é".
    return text.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

const SettingsSearchRegistry& SettingsSearchRegistry::shared()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const SettingsSearchRegistry registry;
    return registry;
}

SettingsSearchRegistry::SettingsSearchRegistry()
{
    using S = SettingsSection;
    // The order here is the order of the results, and a section may have several titles. Only
    // titles are searched, so a setting is found under another word only if that word has its own
    // row, as "Vocabulary" has for the dictation section.
    const QList<std::pair<const char*, SettingsSection>> entries{
        {"Update application", S::general},
        {"Launch on login", S::general},
        {"Always on top", S::general},
        {"Show in system tray", S::general},
        {"Default view", S::general},
        {"Show notifications", S::general},
        {"Play sound effects", S::general},
        {"Show Save dialogs", S::general},
        {"Default input device", S::general},
        {"Save destination", S::general},
        {"Optimize audio", S::transcription},
        {"Noise sensitivity", S::transcription},
        {"Remove duplicated segments", S::transcription},
        {"Chunking mode", S::transcription},
        {"Maximum segment length", S::transcription},
        {"Flash attention", S::transcription},
        {"Whisper strategy", S::transcription},
        {"Beam size", S::transcription},
        {"Anonymous usage data", S::transcription},
        {"Voice Models", S::voiceModels},
        {"Dictation", S::dictation},
        {"Dictionary", S::dictation},
        {"Custom terms", S::dictation},
        {"Vocabulary", S::dictation},
        {"Intelligence Models", S::intelligenceModels},
        {"Summarization", S::summarySettings},
        {"Record meetings", S::recordmeetings},
        {"Start recording automatically", S::recordmeetings},
        {"Volume meters", S::recordmeetings},
        {"On a calendar event", S::recordmeetings},
        {"On activation of a microphone", S::recordmeetings},
        {"Calendar integration", S::recordmeetings},
        {"Downloads", S::downloads},
        {"Prefer video downloads", S::downloads},
        {"Download quality", S::downloads},
        {"Watch Folders", S::watchFolders},
        {"Add to History List", S::watchFolders},
        {"Ignore List", S::ignoreList},
        {"Find & Replace", S::findAndReplace},
        {"Integrations", S::integrations},
        {"Webhook", S::integrations},
        {"Cleanup", S::dataPrivacy},
        {"About", S::about},
    };
    m_items.reserve(entries.size());
    for (const auto& [title, section] : entries)
        m_items.append({QUuid::createUuid(), QString::fromUtf8(title), section});
}

QList<SearchableSettingItem> SettingsSearchRegistry::search(const QString& text) const
{
    // Every string contains the empty string, so without this check an empty field would return
    // the whole table.
    if (text.isEmpty())
        return {};
    const QString needle = searchForm(text);
    QList<SearchableSettingItem> found;
    for (const SearchableSettingItem& item : m_items) {
        // A match may lie anywhere in the title: "DICT" finds "Dictation" and then "Dictionary",
        // but not "Custom terms", although it shares their section.
        if (searchForm(item.title).contains(needle))
            found.append(item);
    }
    return found;
}
