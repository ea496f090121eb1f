/*
 * Undoes one change of a job record by comparing three states: the record before the change, after
 * it, and as it stands now. revertChange goes through the record's fields; plain values pass
 * through revertValue, while segments and tags pass through revertById, which pairs items by id
 * and hands edited ones to the revertItem overload for their type. Only `current` is written, in
 * place.
 */
#include "Store/Files/RecordRevert.h"

#include <algorithm>

namespace Store {

namespace {

// With before 100 and after 200, a current 200 goes back to 100, while a current 250 was set later
// and stays.
template <typename T> void revertValue(T& current, const T& before, const T& after)
{
    if (before != after && current == after)
        current = before;
}

// Gives the index of the first item with this id, or -1. Taking the id's type from T lets one
// template serve both segments and tags.
template <typename T> qsizetype indexOfId(const QList<T>& items, const decltype(T::id)& id)
{
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const T& item) { return item.id == id; });
    return found == items.cend() ? -1 : found - items.cbegin();
}

// The id is left out because it is what paired the three items.
void revertItem(StoredSegment& current, const StoredSegment& before, const StoredSegment& after)
{
    revertValue(current.start, before.start, after.start);
    revertValue(current.end, before.end, after.end);
    revertValue(current.content, before.content, after.content);
    revertValue(current.tag, before.tag, after.tag);
    revertValue(current.label, before.label, after.label);
    revertValue(current.comment, before.comment, after.comment);
    revertValue(current.source, before.source, after.source);
}

void revertItem(StoredTag& current, const StoredTag& before, const StoredTag& after)
{
    revertValue(current.content, before.content, after.content);
    revertValue(current.color, before.color, after.color);
}

// Items matched by id: one the change added goes, one it removed comes back
// (near its old place), one it edited gets back the old values of the
// fields nothing since touched.
template <typename T> void revertById(QList<T>& current, const QList<T>& before, const QList<T>& after)
{
    if (before == after)
        return;
    // An added item is removed only while it is wholly as the change left it; one later edit to
    // any field keeps all of it.
    for (const T& added : after) {
        if (indexOfId(before, added.id) >= 0)
            continue;
        const qsizetype at = indexOfId(current, added.id);
        if (at >= 0 && current.at(at) == added)
            current.removeAt(at);
    }
    // Going upwards puts earlier items back before later ones are placed: with before [a, b, c]
    // and current [a], b goes in at 1 and then c at 2.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const T& old = before.at(i);
        const qsizetype inAfter = indexOfId(after, old.id);
        const qsizetype inCurrent = indexOfId(current, old.id);
        if (inAfter < 0) {
            // An item whose id is already back in the list is not inserted twice. The index is
            // capped at the list's end: old place 5 in a list of 3 becomes 3.
            if (inCurrent < 0)
                current.insert(std::min(i, current.size()), old);
        } else if (inCurrent >= 0) {
            // Reached only if the item still exists, so an edited item that was deleted since
            // stays deleted.
            revertItem(current[inCurrent], old, after.at(inAfter));
        }
    }
}

} // namespace

void revertChange(StoredJob& current, const StoredJob& before, const StoredJob& after)
{
    revertValue(current.dir, before.dir, after.dir);
    revertValue(current.meta, before.meta, after.meta);
    revertValue(current.timestamp, before.timestamp, after.timestamp);
    revertValue(current.modified, before.modified, after.modified);
    revertValue(current.name, before.name, after.name);
    revertValue(current.category, before.category, after.category);
    // Inputs and originals are compared as whole lists, so one later change to any entry keeps the
    // entire current list.
    revertValue(current.inputs, before.inputs, after.inputs);
    revertValue(current.originals, before.originals, after.originals);
    revertValue(current.isTranscoded, before.isTranscoded, after.isTranscoded);
    revertValue(current.isTranscribed, before.isTranscribed, after.isTranscribed);
    revertValue(current.isTranscribing, before.isTranscribing, after.isTranscribing);
    revertValue(current.isInterrupted, before.isInterrupted, after.isInterrupted);
    revertValue(current.voiceModel, before.voiceModel, after.voiceModel);
    revertValue(current.language, before.language, after.language);
    revertById(current.segments, before.segments, after.segments);
    revertById(current.tags, before.tags, after.tags);
    revertValue(current.isPinned, before.isPinned, after.isPinned);
    revertValue(current.downloadedURL, before.downloadedURL, after.downloadedURL);
    revertValue(current.shareLinkURL, before.shareLinkURL, after.shareLinkURL);
    revertValue(current.shareLinkExpiry, before.shareLinkExpiry, after.shareLinkExpiry);
    revertValue(current.meetingURL, before.meetingURL, after.meetingURL);
    revertValue(current.meetingService, before.meetingService, after.meetingService);
}

} // namespace Store
