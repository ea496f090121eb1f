#pragma once

#include "Models/Menus/MenuEntry.h"

#include "Models/TrascribeJob/Transcript/Tag.h"

#include <QList>

#include <functional>

class QMenu;

namespace TranscriptView {

// Turns menu entries into the actions of a QMenu, with their symbols and
// shortcuts; a submenu becomes a child menu.
void fillMenu(QMenu& menu, const QList<MenuEntry>& entries);

// The speaker picker: one button per speaker in a menu, the first nine with
// Ctrl+1 to Ctrl+9.
namespace SpeakerPicker {
void fill(QMenu& menu, const QList<Model::TagPtr>& tags, const std::function<void(const Model::TagPtr&)>& onSelect);
}

} // namespace TranscriptView
