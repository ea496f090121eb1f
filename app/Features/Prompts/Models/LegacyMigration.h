#pragma once

#include <QString>

class SettingsStore;

namespace Prompts {

class OlderPrompts;
class Storage;

// Carries the summarization prompts of earlier versions, kept in the
// summarization store, into the prompt store once, under their own ids. A
// step of seeding the summarization scope; the older store is only read.
class LegacyMigration {
public:
    static inline const QString migratedKey = QStringLiteral("prompts.migrated.summarization");
    // Written by earlier versions once they had seeded their own built-ins.
    static inline const QString legacySeedKey = QStringLiteral("summarization.builtInPromptsSeeded");

    struct Answer {
        // What `legacySeedKey` holds.
        bool legacySeeded = false;
        // The import is complete (now or before) or there was nothing to
        // import; false when it stopped on a failure and is to be retried.
        bool didMigrate = false;

        friend bool operator==(const Answer&, const Answer&) = default;
    };

    LegacyMigration(Storage& prompts, const OlderPrompts& legacy, SettingsStore& settings);

    // Older prompts whose id is stored already are skipped; those whose
    // title is taken in the scope, or that lack a title or body, are skipped
    // for good with a log line. Any other failure stops the import unmarked.
    Answer migrateIfNeeded();

private:
    Storage& m_prompts;
    const OlderPrompts& m_legacy;
    SettingsStore& m_settings;
};

} // namespace Prompts
