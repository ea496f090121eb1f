/*
 * Copies older prompts one by one into the prompt store and records in the settings when that is
 * finished. The mark is set only when there is nothing left to try, so a run that stops early is
 * repeated by the next call. Registry uses the answer to decide whether the scope still needs its
 * built-ins.
 */
#include "Features/Prompts/Models/LegacyMigration.h"

#include "Features/Prompts/Models/OlderPrompts.h"
#include "Features/Prompts/Services/Storage.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/UUID/UUIDv6.h"

#include <QLoggingCategory>

namespace Prompts {

namespace {

Q_LOGGING_CATEGORY(lcMigration, "orvanta.Prompts.Migration")

} // namespace

LegacyMigration::LegacyMigration(Storage& prompts, const OlderPrompts& legacy, SettingsStore& settings)
    : m_prompts(prompts)
    , m_legacy(legacy)
    , m_settings(settings)
{
}

LegacyMigration::Answer LegacyMigration::migrateIfNeeded()
{
    if (m_settings.boolValue(migratedKey).value_or(false))
        return {m_settings.boolValue(legacySeedKey).value_or(false), true};
    // The seed key is not consulted on this path: nothing was imported, so the caller must still
    // store the built-ins.
    if (!m_legacy.storeExists()) {
        m_settings.setBool(migratedKey, true);
        return {false, true};
    }
    const bool legacySeeded = m_settings.boolValue(legacySeedKey).value_or(false);
    const std::optional<QList<Prompt>> older = m_legacy.fetchPrompts();
    if (!older) {
        // Unread is not empty: the next seeding tries again.
        qCWarning(lcMigration, "The older summarization prompts could not be read; the import is tried again later");
        return {legacySeeded, false};
    }
    int imported = 0;
    for (const Prompt& prompt : *older) {
        // Makes a retry resume: if the third prompt failed, the two already stored are passed over
        // by their ids.
        if (m_prompts.promptExists(prompt.id))
            continue;
        try {
            m_prompts.createPrompt(prompt.id, Scope::summarization, prompt.title, prompt.userBody, prompt.isBuiltIn,
                prompt.sortOrder, StoredPrompt::defaultIcon, StoredPrompt::defaultColorName);
            ++imported;
        } catch (const Core::Error& error) {
            const auto* refusal = dynamic_cast<const StorageError*>(&error);
            // Stopping on these refusals would hold up the remaining prompts and the mark, so only
            // this one prompt is given up.
            if (refusal
                && (refusal->kind() == StorageError::Case::duplicateTitle
                    || refusal->kind() == StorageError::Case::invalidPayload)) {
                qCInfo(lcMigration, "Older prompt %s not imported: %s", qUtf8Printable(UUID::text(prompt.id)),
                    qUtf8Printable(error.userMessage()));
                continue;
            }
            qCWarning(lcMigration, "Import of older prompts stopped at %s: %s", qUtf8Printable(UUID::text(prompt.id)),
                qUtf8Printable(error.userMessage()));
            return {legacySeeded, false};
        }
    }
    if (imported > 0)
        qCInfo(lcMigration, "Imported %d older summarization prompts", imported);
    m_settings.setBool(migratedKey, true);
    return {legacySeeded, true};
}

} // namespace Prompts
