#include "Features/Dictation/Views/ShortcutRecorder.h"

#include "Utilities/Persistence/SettingsStore.h"

#include <QFocusEvent>
#include <QLoggingCategory>
#include <QKeyEvent>

Q_LOGGING_CATEGORY(lcShortcutRecorder, "KeyboardService")

namespace Dictation::Views {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(
    const GlobalShortcuts::Name& shortcut, SettingsStore* store, GlobalShortcuts* shortcuts, QWidget* parent)
    : QPushButton(parent)
    , m_shortcut(shortcut)
    , m_store(store)
    , m_shortcuts(shortcuts)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(150);
    connect(this, &QPushButton::clicked, this, [this] { setFocus(Qt::MouseFocusReason); });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // A recorder that goes while recording must not leave the shortcuts off.
    if (m_recording)
        shortcuts().resume();
}

GlobalShortcuts& ShortcutRecorder::shortcuts() const
{
    return m_shortcuts ? *m_shortcuts : GlobalShortcuts::shared();
}

SettingsStore& ShortcutRecorder::settingsStore() const
{
    return m_store ? *m_store : SettingsStore::shared();
}

bool ShortcutRecorder::isAcceptable(QKeyCombination combination)
{
    const int key = combination.key();
    if (key == 0 || key == Qt::Key_unknown || isModifierKey(key))
        return false;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    return combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

void ShortcutRecorder::refresh()
{
    if (m_recording) {
        setText(tr("Type Shortcut"));
        setToolTip(tr("Type the new shortcut; Escape keeps the old one, Backspace removes it"));
        return;
    }
    const std::optional<QKeySequence> chord = GlobalShortcuts::storedChord(settingsStore(), m_shortcut);
    if (!chord) {
        setText(tr("Record Shortcut"));
        setToolTip(QString());
        return;
    }
    const QString text = chord->toString(QKeySequence::NativeText);
    if (shortcuts().isTaken(m_shortcut)) {
        setText(tr("%1 (taken)").arg(text));
        setToolTip(tr("Another application uses this shortcut; choose another one"));
    } else {
        setText(text);
        setToolTip(QString());
    }
}

void ShortcutRecorder::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    if (!m_recording) {
        m_recording = true;
        qCInfo(lcShortcutRecorder, "Recording a chord for %s; global shortcuts wait", qUtf8Printable(m_shortcut.name));
        shortcuts().pause();
    }
    refresh();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    // Also when another window takes the focus: the shortcuts work there.
    if (m_recording) {
        m_recording = false;
        shortcuts().resume();
    }
    refresh();
}

bool ShortcutRecorder::event(QEvent* event)
{
    // While recording, Tab and the application's own shortcuts are chords
    // like any other.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        finish();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        store(QString());
        finish();
        return;
    }
    const QKeyCombination combination(modifiers, Qt::Key(key));
    if (!isAcceptable(combination)) {
        qCDebug(lcShortcutRecorder, "Not a chord for a global shortcut: key %x with modifiers %x", key, int(modifiers));
        event->accept();
        return;
    }
    store(QKeySequence(combination).toString(QKeySequence::PortableText));
    finish();
}

void ShortcutRecorder::store(const QString& portableText)
{
    settingsStore().setString(QStringLiteral("shortcuts.") + m_shortcut.name, portableText);
    qCInfo(lcShortcutRecorder, "The shortcut %s is now %s", qUtf8Printable(m_shortcut.name),
        portableText.isEmpty() ? "off" : qUtf8Printable(portableText));
    Q_EMIT shortcutChanged();
}

void ShortcutRecorder::finish()
{
    // Leaving binds the new chord at once, which also tells whether it is
    // taken.
    clearFocus();
    if (m_recording) {
        m_recording = false;
        shortcuts().resume();
    }
    refresh();
}

} // namespace Dictation::Views
