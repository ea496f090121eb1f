/*
 * Seeds, resolves and edits prompts on top of the prompt store and the settings. Reading through
 * resolvePrompt() or prompts() runs ensureSeeded() first, which may run LegacyMigration before it
 * stores the built-ins. Adding, updating and deleting go straight to the store and let its errors
 * through. The shared instance and the source of older prompts live in function statics, the
 * latter behind a mutex.
 */
#include "Features/Prompts/Models/Registry.h"

#include "Core/MainThread.h"
#include "Core/SharedSlot.h"
#include "Features/Prompts/Models/LegacyMigration.h"
#include "Features/Prompts/Models/OlderPrompts.h"
#include "Features/Prompts/Services/Storage.h"
#include "Utilities/Persistence/SettingsStore.h"

#include <QLoggingCategory>
#include <QPromise>

#include <mutex>

namespace Prompts {

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "orvanta.Prompts.Registry")

Core::SharedSlot<Registry, Registry>& promptsRegistrySlot()
{
    static Core::SharedSlot<Registry, Registry> slot;
    return slot;
}

// The mutex guards source, which useOlderPrompts() sets and olderPrompts() calls.
struct OlderPromptsSource {
    std::mutex lock;
    std::function<const OlderPrompts&()> source;
};

OlderPromptsSource& olderPromptsSource()
{
    static OlderPromptsSource given;
    return given;
}

bool isDuplicateTitle(const Core::Error& error)
{
    const auto* refusal = dynamic_cast<const StorageError*>(&error);
    return refusal && refusal->kind() == StorageError::Case::duplicateTitle;
}

} // namespace

QString Registry::seedingKey(Scope scope)
{
    return QStringLiteral("prompts.seeded.") + rawValue(scope);
}

Registry& Registry::shared()
{
    return promptsRegistrySlot().get();
}

std::unique_ptr<Registry> Registry::replaceShared(std::unique_ptr<Registry> replacement)
{
    return promptsRegistrySlot().replace(std::move(replacement));
}

void Registry::useOlderPrompts(std::function<const OlderPrompts&()> source)
{
    OlderPromptsSource& given = olderPromptsSource();
    std::lock_guard hold(given.lock);
    given.source = std::move(source);
}

Registry::Registry()
    : m_storage(Storage::shared())
    , m_settings(SettingsStore::shared())
{
}

Registry::Registry(Storage& storage, const OlderPrompts& legacy, SettingsStore& settings)
    : m_storage(storage)
    , m_legacy(&legacy)
    , m_settings(settings)
{
}

const OlderPrompts* Registry::olderPrompts() const
{
    if (m_legacy)
        return m_legacy;
    OlderPromptsSource& given = olderPromptsSource();
    std::lock_guard hold(given.lock);
    // The source runs while the lock is held, so it must not call useOlderPrompts(). The lock ends
    // with this call, so the object it refers to has to outlive its use by the caller.
    return given.source ? &given.source() : nullptr;
}

void Registry::ensureSeeded(Scope scope)
{
    std::optional<LegacyMigration::Answer> migration;
    // The import comes before the seeded check, so one that was put off or failed is tried again
    // even after the scope has been marked.
    if (scope == Scope::summarization) {
        if (const OlderPrompts* legacy = olderPrompts())
            migration = LegacyMigration(m_storage, *legacy, m_settings).migrateIfNeeded();
    }
    const QString key = seedingKey(scope);
    if (m_settings.boolValue(key).value_or(false))
        return;
    // A scope whose store cannot be read is never marked seeded.
    if (!m_storage.fetchPrompts(scope))
        return;
    // Without a finished import the earlier built-ins may not be in the store, so the old seed key
    // alone is not enough to skip seeding.
    if (migration && migration->legacySeeded && migration->didMigrate) {
        // Earlier versions seeded built-ins of their own, now imported.
        m_settings.setBool(key, true);
        return;
    }
    const QList<BuiltInSeed> seeds = builtInSeeds(scope);
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const BuiltInSeed& seed = seeds[i];
        // Picks up an interrupted seeding: built-ins stored by an earlier attempt are left as they
        // are.
        if (m_storage.promptExists(seed.id))
            continue;
        try {
            // The list index becomes the order, so the first seed gets 0 and the third gets 2 even
            // when the second is skipped.
            m_storage.createPrompt(
                seed.id, scope, seed.title, seed.userBody, true, qint64(i), seed.icon, seed.iconColor.rawValue());
        } catch (const Core::Error& error) {
            // A title already taken does not hold up the other built-ins, and the scope can still
            // be marked.
            if (isDuplicateTitle(error))
                continue;
            qCWarning(lcRegistry, "Seeding the %s prompts stopped: %s", qUtf8Printable(rawValue(scope)),
                qUtf8Printable(error.userMessage()));
            return;
        }
    }
    // From now on a built-in that the user deletes stays deleted until resetBuiltIns() brings it
    // back.
    m_settings.setBool(key, true);
}

Prompt Registry::resolvePrompt(const std::optional<QUuid>& id, Scope scope)
{
    ensureSeeded(scope);
    if (id) {
        if (std::optional<Prompt> chosen = getPrompt(*id, scope))
            return *chosen;
    }
    // An unknown id, or one from another scope, ends up here as well.
    if (std::optional<Prompt> first = firstStoredPrompt(scope))
        return *first;
    // first() needs a non-empty list, so a scope must have at least one built-in.
    return builtInPrompts(scope).first();
}

QFuture<Prompt> Registry::resolvePromptAsync(const std::optional<QUuid>& id, Scope scope)
{
    // QPromise can be moved but not copied; sharing it lets the lambda be copied and keeps the
    // promise alive until it runs.
    auto promise = std::make_shared<QPromise<Prompt>>();
    QFuture<Prompt> future = promise->future();
    promise->start();
    // The id is captured by value because the caller's reference may be gone by then; the registry
    // is captured by pointer and must still exist.
    Core::postToMain([this, promise, id, scope] {
        promise->addResult(resolvePrompt(id, scope));
        promise->finish();
    });
    return future;
}

QList<Prompt> Registry::prompts(Scope scope)
{
    ensureSeeded(scope);
    return m_storage.fetchPrompts(scope).value_or(QList<Prompt>());
}

Prompt Registry::addPrompt(
    Scope scope, const QString& title, const QString& userBody, const QString& icon, const QString& iconColor)
{
    return m_storage.createPrompt(std::nullopt, scope, title, userBody, false, std::nullopt, icon, iconColor);
}

Prompt Registry::updatePrompt(const QUuid& id, Scope scope, const QString& title, const QString& userBody,
    const QString& icon, const QString& iconColor)
{
    return m_storage.updatePrompt(id, scope, title, userBody, std::nullopt, std::nullopt, icon, iconColor);
}

Prompt Registry::duplicatePrompt(const QUuid& id, Scope scope)
{
    const std::optional<Prompt> source = getPrompt(id, scope);
    if (!source)
        throw StorageError::promptNotFound();
    return addPrompt(scope, source->title + QStringLiteral(" (Copy)"), source->userBody, source->icon,
        source->iconColor);
}

void Registry::deletePrompt(const QUuid& id)
{
    m_storage.deletePrompt(id);
}

void Registry::resetBuiltIns(Scope scope)
{
    const QList<BuiltInSeed> seeds = builtInSeeds(scope);
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const BuiltInSeed& seed = seeds[i];
        try {
            if (m_storage.promptExists(seed.id)) {
                m_storage.updatePrompt(
                    seed.id, scope, seed.title, seed.userBody, true, qint64(i), seed.icon, seed.iconColor.rawValue());
            } else {
                m_storage.createPrompt(
                    seed.id, scope, seed.title, seed.userBody, true, qint64(i), seed.icon, seed.iconColor.rawValue());
            }
        } catch (const Core::Error& error) {
            // Another error leaves the loop with the earlier built-ins already restored and the
            // seeding key untouched.
            if (!isDuplicateTitle(error))
                throw;
        }
    }
    m_settings.setBool(seedingKey(scope), true);
}

std::optional<Prompt> Registry::getPrompt(const QUuid& id, Scope scope)
{
    // The search covers just this scope, and an unreadable store looks like an empty one.
    for (const Prompt& prompt : m_storage.fetchPrompts(scope).value_or(QList<Prompt>())) {
        if (prompt.id == id)
            return prompt;
    }
    return std::nullopt;
}

std::optional<Prompt> Registry::firstStoredPrompt(Scope scope)
{
    const QList<Prompt> prompts = m_storage.fetchPrompts(scope).value_or(QList<Prompt>());
    if (prompts.isEmpty())
        return std::nullopt;
    return prompts.first();
}

} // namespace Prompts
