#pragma once

#include "Features/Prompts/Models/BuiltInPrompts.h"
#include "Features/Prompts/Models/Prompt.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class SettingsStore;

namespace Prompts {

class OlderPrompts;
class Storage;

// The one way the features read and change the prompt library. It seeds a
// scope's built-in prompts the first time the scope is used (after the
// one-time import of older summarization prompts), always resolves a request
// to a prompt, and carries out the user's changes. It keeps no prompts: every
// call reads or writes the store.
//
// Main thread, where the store lives and calls are short; other threads use
// `resolvePromptAsync`. Seeding flags are settings keys written only true.
class Registry {
public:
    using PromptID = Prompts::PromptID;

    static inline const QString legacySummarizationSeedKey = QStringLiteral("summarization.builtInPromptsSeeded");
    // "prompts.seeded." followed by the scope's raw value.
    static QString seedingKey(Scope scope);

    // The shared registry over the shared stores and settings, made on first
    // use.
    static Registry& shared();
    // Puts `replacement` in place of the shared registry (tests); answers
    // the previous one.
    static std::unique_ptr<Registry> replaceShared(std::unique_ptr<Registry> replacement);
    // Where a registry made without a store of older prompts reads them,
    // asked at each seeding of the summarization scope; an empty function
    // takes it back. Until one is given, such a registry seeds the built-ins
    // and leaves the import undone, so that it still happens once one is.
    static void useOlderPrompts(std::function<const OlderPrompts&()> source);

    // Over the shared prompt store and settings, with the older prompts
    // given to `useOlderPrompts`.
    Registry();
    Registry(Storage& storage, const OlderPrompts& legacy, SettingsStore& settings);

    // The prompt of `id` in `scope`; else the scope's first stored prompt;
    // else (nothing stored, or no store) its first built-in, not stored.
    Prompt resolvePrompt(const std::optional<QUuid>& id, Scope scope);
    // The same from any thread: the work is handed to the main thread.
    QFuture<Prompt> resolvePromptAsync(const std::optional<QUuid>& id, Scope scope);

    // The scope's prompts in display order; empty when the store cannot be
    // read.
    QList<Prompt> prompts(Scope scope);

    // A user's prompt: not built-in, no order. Throws the store's errors.
    Prompt addPrompt(
        Scope scope, const QString& title, const QString& userBody, const QString& icon, const QString& iconColor);
    // Keeps the built-in flag and the order, so an edited built-in stays in
    // its place.
    Prompt updatePrompt(const QUuid& id, Scope scope, const QString& title, const QString& userBody,
        const QString& icon, const QString& iconColor);
    // A copy titled "<title> (Copy)", a user's prompt; a second copy of the
    // same prompt is a duplicate title. `promptNotFound` when the scope has
    // no prompt of that id.
    Prompt duplicatePrompt(const QUuid& id, Scope scope);
    void deletePrompt(const QUuid& id);
    // Brings the scope's built-ins back to their shipped form under their
    // ids, recreating deleted ones; a built-in whose title another prompt
    // holds is skipped. The user's own prompts are untouched.
    void resetBuiltIns(Scope scope);

    // Stores the scope's built-ins once. Never fails; an incomplete seeding
    // is not marked and is completed by a later call.
    void ensureSeeded(Scope scope);

private:
    const OlderPrompts* olderPrompts() const;
    std::optional<Prompt> getPrompt(const QUuid& id, Scope scope);
    std::optional<Prompt> firstStoredPrompt(Scope scope);

    Storage& m_storage;
    // Null for the older prompts given to `useOlderPrompts`.
    const OlderPrompts* m_legacy = nullptr;
    SettingsStore& m_settings;
};

} // namespace Prompts
