#pragma once

#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

namespace TranscriptView {

// The filter control of the transcript screen without its widgets: when it
// shows, what its menu holds, and the edits of the transcript's two filter
// sets that its items make. The segment list applies the sets.
namespace FilterMenu {

using Stage = Model::TranscribeStatus::Stage;
using Label = Model::VisibleSegment::Label;

// A finished job with segments; and whatever the stage while a filter is
// set, so the filters of a job transcribed again can still be cleared.
bool isShown(Stage stage, bool hasSegments, bool filterActive);
bool isShown(Stage stage, const Model::Transcript& transcript);

bool isFilterActive(const Model::Transcript& transcript);
// A speaker other than "Unknown" is listed.
bool hasSpeakers(const Model::Transcript& transcript);

struct SpeakerItem {
    QUuid id;
    // The speaker's name, "&" doubled, shown as plain text.
    QString text;
    bool checked = false;
};

struct LabelItem {
    Label label;
    QString text;
    // The symbol the label is drawn with everywhere, and its colour.
    QString symbol;
    QColor color;
    bool checked = false;
};

struct Menu {
    bool filterActive = false;
    // Symbol and colour role of the button: filled in the accent colour while
    // a filter is set.
    QString symbol;
    QString tooltip;
    bool speakersEnabled = false;
    // Every listed speaker, "Unknown" included.
    QList<SpeakerItem> speakers;
    bool offersClearSpeakers = false;
    // Three groups, separated in the menu.
    QList<QList<LabelItem>> labelGroups;
    bool offersClearLabels = false;
    bool offersClearAll = false;
};

Menu menuOf(const Model::Transcript& transcript);

// The look of a label where it is drawn with an icon.
QString labelSymbol(Label label);
QColor labelColor(Label label);

void setSpeaker(Model::Transcript& transcript, const QUuid& id, bool on);
void setLabel(Model::Transcript& transcript, Label label, bool on);
void clearSpeakers(Model::Transcript& transcript);
void clearLabels(Model::Transcript& transcript);
// Labels, then speakers.
void clearAll(Model::Transcript& transcript);

} // namespace FilterMenu

} // namespace TranscriptView
