/*
 * Builds the segment list's context menus and carries out what their entries do. menuFor() picks
 * the one-segment or the selection menu by the number of ids, and enabled states are read while
 * the menu is built. Actions run later, so they capture ids and pointers by value and check a
 * QPointer where they need this object. Merging, speaker assignment, trimming and punctuation
 * repair work through futures; their continuations run in the transcript's context and update
 * selection, rows, scrolling or text once the work is done.
 */
#include "Screens/Transcript/Models/SegmentMenus.h"

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentsController.h"
#include "Screens/Transcript/Models/TimeText.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/TermList.h"
#include "Models/TrascribeJob/Transcript/SegmentLLM.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "Karvex/Client.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

Q_LOGGING_CATEGORY(lcSegmentsList, "SegmentsList")

namespace TranscriptView {

using Model::TagPtr;
using Model::VisibleSegmentPtr;

// The controller is held by reference and its address goes into menu actions, so it must outlive
// both this object and the menus built here.
SegmentMenus::SegmentMenus(SegmentsController& controller, std::shared_ptr<Karvex::Client> client, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_client(std::move(client))
{
}

SegmentMenus::~SegmentMenus() = default;

void SegmentMenus::setSplitPresenter(std::function<void(const VisibleSegmentPtr&)> present)
{
    m_presentSplit = std::move(present);
}

const Model::TranscriptPtr& SegmentMenus::transcript() const
{
    return m_controller.transcript();
}

QList<TagPtr> SegmentMenus::namedSpeakers() const
{
    QList<TagPtr> named;
    for (const TagPtr& tag : transcript()->tags()->all()) {
        if (!tag->isUnknown())
            named.append(tag);
    }
    return named;
}

TagPtr SegmentMenus::addSpeaker()
{
    // The number is the count of named speakers plus one: with two named speakers the text is
    // "Speaker 3".
    return transcript()->tags()->tag(QStringLiteral("Speaker %1").arg(namedSpeakers().size() + 1));
}

QList<MenuEntry> SegmentMenus::menuFor(const QSet<QString>& ids)
{
    if (ids.size() == 1) {
        // The id may name a segment that is gone by now; the result is then an empty menu.
        if (const VisibleSegmentPtr segment = transcript()->segment(*ids.cbegin()))
            return forSegment(segment);
        return {};
    }
    if (ids.size() >= 2)
        return forSelection(ids);
    return {};
}

QList<MenuEntry> SegmentMenus::speakerPicker(
    const QList<TagPtr>& tags, const std::function<void(const TagPtr&)>& onSelect)
{
    QList<MenuEntry> entries;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        // A copy rather than a reference into `tags`, because the action runs when the list may no
        // longer exist.
        const TagPtr tag = tags.at(i);
        // Index 0 gives Ctrl+1 and index 8 gives Ctrl+9; from index 9 on, Key_1 + i would leave
        // the digit keys, so the sequence stays empty.
        const QKeySequence shortcut = i < 9 ? QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)) : QKeySequence();
        entries.append(MenuEntry::item(menuText(tag->content()), {}, [onSelect, tag] { onSelect(tag); }, shortcut));
    }
    return entries;
}

QList<MenuEntry> SegmentMenus::forSegment(const VisibleSegmentPtr& segment)
{
    // Actions run after this method has returned. Those that call back into this object go through
    // `self`, which turns null when the object is destroyed.
    QPointer<SegmentMenus> self(this);
    SegmentsController* controller = &m_controller;
    const QString id = segment->id();
    QList<MenuEntry> menu;

    // A missing player still gets the entry; only a player that reports an error loses it.
    if (!controller->player() || !controller->player()->hasError()) {
        menu.append(MenuEntry::item(QStringLiteral("Play"), QStringLiteral("play.fill"),
            [controller, id] { controller->playFrom(id); }, QKeySequence(Qt::Key_Space)));
        menu.append(MenuEntry::separator());
    }
    menu.append(MenuEntry::separator());

    QList<MenuEntry> speaker;
    const QList<TagPtr> named = namedSpeakers();
    // One segment is changed directly inside recordEdit(), while a selection goes through assign()
    // and updateAll(). The refresh must follow the change, since the new speaker can make the
    // segment pass or fail the list's speaker filter.
    const auto give = [controller, segment](const TagPtr& tag) {
        controller->transcript()->recordEdit({segment->id()}, [&] { segment->setTag(tag); });
        controller->model()->refresh();
    };
    if (!named.isEmpty()) {
        speaker.append(speakerPicker(named, give));
        speaker.append(MenuEntry::separator());
    }
    speaker.append(MenuEntry::item(QStringLiteral("Add speaker"), {}, [self, give] {
        if (self)
            give(self->addSpeaker());
    }));
    if (!segment->tag()->isUnknown()) {
        speaker.append(MenuEntry::item(QStringLiteral("Remove speaker"), {},
            [give] { give(Model::Tags::defaultTag()); }, QKeySequence(Qt::CTRL | Qt::Key_Backspace)));
    }
    menu.append(MenuEntry::submenu(QStringLiteral("Speaker"), QStringLiteral("person.2"), speaker));
    menu.append(MenuEntry::separator());

    menu.append(MenuEntry::item(QStringLiteral("Edit"), QStringLiteral("pencil"),
        [controller, id] {
            controller->setSelection({id});
            controller->setSegmentFocus(id);
        },
        QKeySequence(Qt::Key_Return)));
    menu.append(MenuEntry::separator());
    // The action holds the segment, so the copy has its text, times and speaker as of the click,
    // not as of building the menu.
    menu.append(MenuEntry::item(QStringLiteral("Copy"), QStringLiteral("doc.on.clipboard"),
        [segment] { Clipboard::shared()->setText(copyText(*segment)); }));
    menu.append(MenuEntry::separator());

    MenuEntry improve = MenuEntry::item(QStringLiteral("Improve punctuation"), QStringLiteral("sparkles"),
        [self, segment] {
            if (self)
                self->improvePunctuation(segment);
        });
    const EditorSettings& settings = controller->settings();
    // Evaluated once, when the menu is built. A repair running on this same segment disables the
    // entry, one running on another segment does not. improvePunctuation() checks client and
    // configuration again, as both conditions belong to the moment of the click.
    improve.enabled = m_client && controller->improvingPunctuation() != id && settings.summarization
        && settings.summarization->activeConfiguration().has_value();
    menu.append(improve);
    menu.append(MenuEntry::separator());

    MenuEntry split = MenuEntry::item(QStringLiteral("Split"), QStringLiteral("arrow.up.and.line.horizontal.and.arrow.down"), [self, segment] {
        if (self && self->m_presentSplit)
            self->m_presentSplit(segment);
    });
    // A presenter set after the menu was built does not enable this entry; the next menu picks it
    // up.
    split.enabled = bool(m_presentSplit);
    menu.append(split);
    menu.append(MenuEntry::separator());

    menu.append(MenuEntry::item(QStringLiteral("Trim segments before this one"), QStringLiteral("arrow.up.to.line"),
        [self, id] {
            if (self)
                self->trim(id, true);
        }));
    menu.append(MenuEntry::item(QStringLiteral("Trim segments after this one"), QStringLiteral("arrow.down.to.line"),
        [self, id] {
            if (self)
                self->trim(id, false);
        }));
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::item(QStringLiteral("Delete and ignore in the future"), QStringLiteral("trash"),
        [self, id] {
            if (self)
                self->deleteAndIgnore(id);
        }));
    // The delete actions own a copy of the transcript pointer, so they work on this transcript
    // without going through `self`.
    const Model::TranscriptPtr transcript = this->transcript();
    menu.append(MenuEntry::item(QStringLiteral("Delete all occurrences"), QStringLiteral("trash"),
        [transcript, id] { transcript->deleteAllOccurrences(id); }));
    menu.append(MenuEntry::item(QStringLiteral("Delete"), QStringLiteral("trash"),
        [transcript, id] { transcript->deleteSegment(id); }, QKeySequence(Qt::Key_Backspace)));
    return menu;
}

QList<MenuEntry> SegmentMenus::forSelection(const QSet<QString>& ids)
{
    QPointer<SegmentMenus> self(this);
    SegmentsController* controller = &m_controller;
    const Model::TranscriptPtr transcript = this->transcript();
    QList<MenuEntry> menu;

    if (transcript->areSegmentsAdjacent(ids)) {
        menu.append(MenuEntry::item(QStringLiteral("Merge"), QStringLiteral("arrow.down.and.line.horizontal.and.arrow.up"),
            [transcript, controller = QPointer<SegmentsController>(controller), ids] {
                // The ids of the merged segments stop being a useful selection, so the resulting
                // id is selected when the future delivers it. The controller may be gone by then,
                // hence the QPointer. A failed merge leaves the selection as it was.
                transcript->mergeSegments(ids)
                    .then(transcript.get(),
                        [controller](const QString& merged) {
                            if (controller)
                                controller->setSelection({merged});
                        })
                    .onFailed(transcript.get(), [](const std::exception&) {});
            },
            QKeySequence(Qt::CTRL | Qt::Key_M)));
        menu.append(MenuEntry::separator());
    }

    QList<MenuEntry> speaker;
    if (!ids.isEmpty()) {
        const auto assign = [self, ids](const TagPtr& tag) {
            if (self)
                self->assign(ids, tag);
        };
        speaker.append(speakerPicker(namedSpeakers(), assign));
        speaker.append(MenuEntry::separator());
        speaker.append(MenuEntry::item(QStringLiteral("Add speaker"), {}, [self, assign] {
            if (self)
                assign(self->addSpeaker());
        }));
        // An id without a segment counts as named, so "Remove speaker" is left out only when every
        // id is found and unknown. For one unknown segment and one missing id the entry is
        // offered.
        bool anyNamed = false;
        for (const QString& id : ids) {
            const VisibleSegmentPtr segment = transcript->segment(id);
            anyNamed = anyNamed || !segment || !segment->tag()->isUnknown();
        }
        if (anyNamed) {
            speaker.append(MenuEntry::item(QStringLiteral("Remove speaker"), {},
                [assign] { assign(Model::Tags::defaultTag()); }, QKeySequence(Qt::CTRL | Qt::Key_Backspace)));
        }
    }
    menu.append(MenuEntry::submenu(QStringLiteral("Speaker"), QStringLiteral("person.2"), speaker));
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::item(QStringLiteral("Copy"), QStringLiteral("doc.on.clipboard"), [self, ids] {
        if (self)
            Clipboard::shared()->setText(self->copyText(ids));
    }));
    menu.append(MenuEntry::separator());
    menu.append(MenuEntry::item(QStringLiteral("Delete"), QStringLiteral("trash"),
        // One deletion, so one Undo brings them all back.
        [transcript, ids] { transcript->deleteSegments(ids, false); },
        QKeySequence(Qt::Key_Backspace)));
    return menu;
}

QString SegmentMenus::copyText(const Model::VisibleSegment& segment)
{
    return QLatin1Char('[') + TimeText::display(segment.startTimeMillis()) + QStringLiteral(" - ")
        + TimeText::display(segment.endTimeMillis()) + QStringLiteral("] ") + segment.tag()->content()
        + QLatin1Char('\n') + segment.text();
}

QString SegmentMenus::copyText(const QSet<QString>& ids) const
{
    QStringList pieces;
    // Goes through the transcript rather than through `ids`, because a QSet has no order of its
    // own. Ids that are not among the visible segments add nothing to the text.
    for (const VisibleSegmentPtr& segment : transcript()->visibleSegments()) {
        if (ids.contains(segment->id()))
            pieces.append(copyText(*segment));
    }
    return pieces.join(QStringLiteral("\n\n"));
}

void SegmentMenus::assign(const QSet<QString>& ids, const TagPtr& tag)
{
    // Ids whose segment has disappeared since the menu was built are dropped here.
    QList<VisibleSegmentPtr> segments;
    for (const QString& id : ids) {
        if (const VisibleSegmentPtr segment = transcript()->segment(id))
            segments.append(segment);
    }
    // The rows are refreshed only after the update has completed, because the speaker filter must
    // see the new speakers. The model can be destroyed while the update runs, so it is held
    // weakly.
    QPointer<SegmentListModel> model(m_controller.model());
    transcript()
        ->updateAll(segments, tag)
        .then(transcript().get(),
            [model](const QMap<QString, VisibleSegmentPtr>&) {
                if (model)
                    model->refresh();
            })
        .onFailed(transcript().get(), [](const std::exception&) {});
}

void SegmentMenus::trim(const QString& id, bool before)
{
    // Selected before trimming starts, because the continuation for trimming after the segment
    // takes its scroll target from the selection.
    m_controller.setSelection({id});
    const Model::TranscriptPtr transcript = this->transcript();
    QPointer<SegmentsController> controller(&m_controller);
    QFuture<void> trimmed = before ? transcript->trimBefore(id) : transcript->trimAfter(id);
    trimmed
        .then(transcript.get(),
            [transcript, controller, id, before] {
                if (!controller)
                    return;
                // Two requests in a fixed order: first the last visible segment, then the segment
                // trimmed to. Swapping them would make the end of the transcript the final target.
                if (before) {
                    if (!transcript->visibleSegments().isEmpty())
                        Q_EMIT controller->scrollRequested(transcript->visibleSegments().constLast()->id());
                    Q_EMIT controller->scrollRequested(id);
                } else if (const QStringList selected = controller->selectionInOrder(); !selected.isEmpty()) {
                    // The selection is read on completion, so if the user has selected other rows
                    // meanwhile, the first of those is the target. With nothing selected, no
                    // scroll is requested.
                    Q_EMIT controller->scrollRequested(selected.first());
                }
            })
        .onFailed(transcript.get(), [](const std::exception&) {});
}

void SegmentMenus::deleteAndIgnore(const QString& id)
{
    const VisibleSegmentPtr segment = transcript()->segment(id);
    // Without a segment or text nothing is deleted either, and an empty term never reaches the
    // ignore list.
    if (!segment || segment->text().isEmpty())
        return;
    // The text is stored before the deletion takes the segment away. Without an ignore list the
    // occurrences are still deleted.
    if (m_controller.settings().ignoreList)
        m_controller.settings().ignoreList->addItem(segment->text());
    transcript()->deleteAllOccurrences(id);
}

QString SegmentMenus::punctuationInstructions()
{
    return QStringLiteral(
        "    Improve the punctuation in the following text. Add proper punctuation marks (periods, commas, \n"
        "    question marks, exclamation marks, etc.) where needed. Preserve the original wording and meaning. \n"
        "    Return only the corrected text without any explanations or additional commentary.");
}

QFuture<void> SegmentMenus::improvePunctuation(const VisibleSegmentPtr& segment)
{
    const EditorSettings& settings = m_controller.settings();
    const std::optional<Summarization::ModelConfiguration> config
        = settings.summarization ? settings.summarization->activeConfiguration() : std::nullopt;
    // Both early exits return a finished future and come before the segment is marked as being
    // improved, so no mark is left behind.
    if (!config) {
        qCCritical(lcSegmentsList) << "No active LLM configuration found";
        return QtFuture::makeReadyFuture();
    }
    if (!m_client) {
        qCCritical(lcSegmentsList) << "No language-model client is installed";
        return QtFuture::makeReadyFuture();
    }
    const QString id = segment->id();
    // This mark disables "Improve punctuation" in menus built for the segment from now on; the
    // continuation below takes it off.
    m_controller.setImprovingPunctuation(id);
    const QString sent = segment->text();
    const std::shared_ptr<Karvex::Client> client = m_client;
    const Model::TranscriptPtr transcript = this->transcript();
    QPointer<SegmentsController> controller(&m_controller);
    // Read now and carried by value, so a settings change during the request does not affect the
    // rebuild that follows the answer.
    const bool showSpeakers = settings.showSpeakers();
    // The worker thread gets only the text, the configuration and the client. Segment, controller
    // and transcript are touched again in the continuation, which runs in the transcript's thread.
    return QtConcurrent::run([sent, config, client] {
        return Model::SegmentLLM::improvePunctuation(sent, *config, punctuationInstructions(), client);
    }).then(transcript.get(), [segment, sent, id, controller, transcript, showSpeakers](std::optional<QString> answer) {
        // The controller holds a single mark. If a repair of segment B started after this one for
        // A, the mark names B and must stay. It is cleared ahead of the checks below so that a
        // rejected answer also frees the entry.
        if (controller && controller->improvingPunctuation() == id)
            controller->setImprovingPunctuation(std::nullopt);
        if (!answer)
            return;
        // A runaway answer is no punctuation repair; an edit made meanwhile
        // wins over the answer to the old text.
        if (answer->size() > 2 * sent.size() + 200) {
            // For 100 characters sent, an answer of up to 400 is accepted and 401 is refused; the
            // fixed 200 gives short texts room.
            qCWarning(lcSegmentsList) << "The punctuation answer was much longer than the text; it was not applied";
            return;
        }
        // With the controller gone there is no editor to ask about, and the comparison with the
        // text sent decides alone.
        if (segment->text() != sent || (controller && controller->openEditor() == id))
            return;
        segment->setText(*answer);
        transcript->rebuild(showSpeakers);
    });
}

} // namespace TranscriptView
