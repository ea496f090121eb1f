#include "Screens/Transcript/Models/FilterMenu.h"

#include "Models/Menus/MenuEntry.h"
#include "Screens/Transcript/Models/ToolsBar.h"

#include <QCoreApplication>

namespace TranscriptView::FilterMenu {

bool isShown(Stage stage, bool hasSegments, bool filterActive)
{
    return filterActive || (ToolsBar::isFinished(stage) && hasSegments);
}

bool isShown(Stage stage, const Model::Transcript& transcript)
{
    return isShown(stage, !transcript.visibleSegments().isEmpty(), isFilterActive(transcript));
}

bool isFilterActive(const Model::Transcript& transcript)
{
    return !transcript.filteredSpeakers().isEmpty() || !transcript.filteredLabels().isEmpty();
}

bool hasSpeakers(const Model::Transcript& transcript)
{
    for (const Model::TagPtr& tag : transcript.tags()->all()) {
        if (tag && !tag->isUnknown())
            return true;
    }
    return false;
}

QString labelSymbol(Label label)
{
    switch (label) {
    case Label::decision:
        return QStringLiteral("arrow.right.square.fill");
    case Label::actionItem:
        return QStringLiteral("checkmark.square.fill");
    case Label::question:
        return QStringLiteral("questionmark.app.fill");
    case Label::highlight:
        return QStringLiteral("star.fill");
    case Label::positive:
        return QStringLiteral("heart.fill");
    case Label::negative:
        return QStringLiteral("xmark.square.fill");
    }
    return {};
}

QColor labelColor(Label label)
{
    // The platform's green, blue, purple, yellow, pink and brown.
    switch (label) {
    case Label::decision:
        return QColor(0x34, 0xC7, 0x59);
    case Label::actionItem:
        return QColor(0x00, 0x7A, 0xFF);
    case Label::question:
        return QColor(0xAF, 0x52, 0xDE);
    case Label::highlight:
        return QColor(0xFF, 0xCC, 0x00);
    case Label::positive:
        return QColor(0xFF, 0x2D, 0x55);
    case Label::negative:
        return QColor(0xA2, 0x84, 0x5E);
    }
    return {};
}

Menu menuOf(const Model::Transcript& transcript)
{
    Menu menu;
    menu.filterActive = isFilterActive(transcript);
    menu.symbol = menu.filterActive ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                    : QStringLiteral("line.3.horizontal.decrease.circle");
    menu.speakersEnabled = hasSpeakers(transcript);
    menu.tooltip = menu.speakersEnabled
        ? QCoreApplication::translate("FilterDialog", "Filter transcript")
        : QCoreApplication::translate("FilterDialog", "Detect or assign speakers to use speaker filters");
    const QSet<QUuid>& speakers = transcript.filteredSpeakers();
    for (const Model::TagPtr& tag : transcript.tags()->all()) {
        if (tag)
            menu.speakers.append({tag->id(), menuText(tag->content()), speakers.contains(tag->id())});
    }
    menu.offersClearSpeakers = !speakers.isEmpty();
    const QSet<Label>& labels = transcript.filteredLabels();
    for (const QList<Label>& group : QList<QList<Label>>{{Label::decision, Label::actionItem, Label::question},
             {Label::highlight}, {Label::positive, Label::negative}}) {
        QList<LabelItem> items;
        for (const Label label : group)
            items.append({label, Model::VisibleSegment::rawValue(label), labelSymbol(label), labelColor(label),
                labels.contains(label)});
        menu.labelGroups.append(items);
    }
    menu.offersClearLabels = !labels.isEmpty();
    menu.offersClearAll = menu.filterActive;
    return menu;
}

void setSpeaker(Model::Transcript& transcript, const QUuid& id, bool on)
{
    QSet<QUuid> speakers = transcript.filteredSpeakers();
    if (on)
        speakers.insert(id);
    else
        speakers.remove(id);
    transcript.setFilteredSpeakers(speakers);
}

void setLabel(Model::Transcript& transcript, Label label, bool on)
{
    QSet<Label> labels = transcript.filteredLabels();
    if (on)
        labels.insert(label);
    else
        labels.remove(label);
    transcript.setFilteredLabels(labels);
}

void clearSpeakers(Model::Transcript& transcript)
{
    transcript.setFilteredSpeakers({});
}

void clearLabels(Model::Transcript& transcript)
{
    transcript.setFilteredLabels({});
}

void clearAll(Model::Transcript& transcript)
{
    transcript.setFilteredLabels({});
    transcript.setFilteredSpeakers({});
}

} // namespace TranscriptView::FilterMenu
