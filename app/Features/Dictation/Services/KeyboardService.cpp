#include "Features/Dictation/Services/KeyboardService.h"

#include "Services/Desktop/KeyPresser.h"

namespace Dictation::KeyboardService {

KeyDescriptor rawValue(Keys key)
{
    switch (key) {
    case Keys::escape:
        return {53, 0};
    case Keys::paste:
        return {9, commandFlag};
    case Keys::copy:
        return {8, commandFlag};
    }
    return {};
}

std::optional<Keys> keysFrom(KeyDescriptor descriptor)
{
    if (descriptor.code == 53)
        return Keys::escape;
    if (descriptor.flags != commandFlag)
        return std::nullopt;
    if (descriptor.code == 9)
        return Keys::paste;
    if (descriptor.code == 8)
        return Keys::copy;
    return std::nullopt;
}

QKeyCombination chord(Keys key)
{
    switch (key) {
    case Keys::escape:
        return QKeyCombination(Qt::Key_Escape);
    case Keys::paste:
        return QKeyCombination(Qt::ControlModifier, Qt::Key_V);
    case Keys::copy:
        return QKeyCombination(Qt::ControlModifier, Qt::Key_C);
    }
    return {};
}

PasteKeys pasteKeysFor(const QStringList& windowClass)
{
    // Class names as the terminals set them, compared without case.
    static const QStringList selectionReaders{
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt")};
    static const QStringList terminals{QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"), QStringLiteral("qterminal"), QStringLiteral("terminator"),
        QStringLiteral("tilix"), QStringLiteral("terminology"), QStringLiteral("alacritty"), QStringLiteral("kitty"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("st-256color"), QStringLiteral("st"),
        QStringLiteral("x-terminal-emulator"), QStringLiteral("guake"), QStringLiteral("tilda"),
        QStringLiteral("sakura"), QStringLiteral("cool-retro-term"), QStringLiteral("deepin-terminal"),
        QStringLiteral("io.elementary.terminal"), QStringLiteral("kgx"), QStringLiteral("org.gnome.console")};
    const auto named = [&](const QStringList& names) {
        for (const QString& name : windowClass) {
            if (names.contains(name, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    if (named(selectionReaders))
        return {QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), true};
    if (named(terminals))
        return {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V), false};
    return {};
}

void KeyPresser::press(Keys key) const
{
    ::KeyPresser::shared().press(chord(key));
}

void KeyPresser::release(Keys key) const
{
    ::KeyPresser::shared().release(chord(key));
}

} // namespace Dictation::KeyboardService
