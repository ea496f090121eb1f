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

void KeyPresser::press(Keys key) const
{
    ::KeyPresser::shared().press(chord(key));
}

void KeyPresser::release(Keys key) const
{
    ::KeyPresser::shared().release(chord(key));
}

} // namespace Dictation::KeyboardService
