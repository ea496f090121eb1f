#include "Services/Desktop/GlobalShortcuts.h"

#include "Utilities/Persistence/SettingsStore.h"

#include "Core/SharedSlot.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGlobalShortcuts, "KeyboardService")

namespace {

class UnavailableGlobalShortcuts final : public GlobalShortcuts {
public:
    void onKeyDown(const Name&, Handler) override { note(); }
    void onKeyUp(const Name&, Handler) override { note(); }
    void removeAllHandlers() override { }
    std::optional<QKeySequence> chord(const Name&) const override { return std::nullopt; }
    QString displayText(const Name&) const override { return QStringLiteral("Not available"); }
    bool isOffered() const override { return false; }

private:
    void note() const
    {
        if (!m_told) {
            m_told = true;
            qCWarning(lcGlobalShortcuts, "Global shortcuts are not available");
        }
    }
    mutable bool m_told = false;
};

Core::SharedSlot<GlobalShortcuts, UnavailableGlobalShortcuts>& globalShortcutsSlot()
{
    static Core::SharedSlot<GlobalShortcuts, UnavailableGlobalShortcuts> shortcuts;
    return shortcuts;
}

} // namespace

// A grabbed chord reaches no other window, so the defaults hold Meta (the
// key with the Super or Windows sign) with Alt: desktops leave Meta+Alt with
// a letter free, and browsers, editors and terminals do not use Meta. Alt
// with a letter opens menus and moves the cursor, Ctrl+Alt with a letter
// switches views in IDEs and shows the desktop on some desktops.
const GlobalShortcuts::Name& GlobalShortcuts::triggerDictation()
{
    static const Name name{QStringLiteral("triggerDictation"), QKeySequence(Qt::META | Qt::ALT | Qt::Key_D)};
    return name;
}

const GlobalShortcuts::Name& GlobalShortcuts::triggerHistory()
{
    static const Name name{QStringLiteral("triggerHistory"), QKeySequence(Qt::META | Qt::ALT | Qt::Key_H)};
    return name;
}

std::optional<QKeySequence> GlobalShortcuts::storedChord(const SettingsStore& store, const Name& shortcut)
{
    const std::optional<QString> stored = store.stringValue(QStringLiteral("shortcuts.") + shortcut.name);
    if (!stored)
        return shortcut.defaultChord;
    const QKeySequence chord = QKeySequence::fromString(*stored, QKeySequence::PortableText);
    // One chord only: a sequence of several cannot be grabbed.
    if (stored->trimmed().isEmpty() || chord.count() != 1 || chord[0].key() == Qt::Key_unknown)
        return std::nullopt;
    return chord;
}

GlobalShortcuts& GlobalShortcuts::shared()
{
    return globalShortcutsSlot().get();
}

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::replaceShared(std::unique_ptr<GlobalShortcuts> shortcuts)
{
    return globalShortcutsSlot().replace(std::move(shortcuts));
}
