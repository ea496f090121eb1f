/*
 * Turns key presses, search moves and playback ticks into changes of the segment list's state and
 * into calls on the transcript and the player. Each change of the selection goes through
 * setSelection, which drops ids without a shown row and signals only a real change. Merging and
 * splitting finish later through futures, whose continuations touch the controller only while it
 * still exists. The player is optional, the model is not.
 */
#include "Screens/Transcript/Models/SegmentsController.h"

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <exception>

namespace TranscriptView {

namespace {

bool isReturn(int key)
{
    // Key_Enter is the key on the number pad, which Qt reports apart from Key_Return.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isDelete(int key)
{
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

// Shift, Alt and Meta: the modifiers that turn Return into something else.
bool hasOtherModifiers(Qt::KeyboardModifiers modifiers)
{
    // Control is left out because handleKey tests it by itself. The keypad flag is left out too,
    // so Enter on the number pad counts as unmodified.
    return modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

SegmentsController::SegmentsController(
    SegmentListModel* model, PlayerControl* player, EditorSettings settings, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_player(player)
    , m_settings(std::move(settings))
{
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SegmentsController::pruneSelection);
    if (m_player)
        connect(m_player, &PlayerControl::currentTimeChanged, this, &SegmentsController::markPlaying);
    connect(transcript().get(), &Model::Transcript::currentSearchSegmentChanged, this,
        &SegmentsController::followSearch);
    // A search hit that was current before the connection sends no signal for it, so it is taken
    // over once by hand.
    followSearch();
}

SegmentsController::~SegmentsController() = default;

const Model::TranscriptPtr& SegmentsController::transcript() const
{
    return m_model->transcript();
}

void SegmentsController::setSelection(const QSet<QString>& ids)
{
    // `ids` may be m_selection itself, as in pruneSelection, so the filtered set is built apart
    // before the member is replaced.
    QSet<QString> shown;
    for (const QString& id : ids) {
        if (m_model->isShown(id))
            shown.insert(id);
    }
    if (shown == m_selection)
        return;
    m_selection = std::move(shown);
    Q_EMIT selectionChanged();
}

QStringList SegmentsController::selectionInOrder() const
{
    QList<std::pair<int, QString>> rows;
    for (const QString& id : m_selection) {
        if (const std::optional<int> row = m_model->rowOf(id))
            rows.append({*row, id});
    }
    // Pairs sort by row first, so rows 7, 2 and 4 in hash order come out as 2, 4, 7. Ids without a
    // row were skipped above, which lets deleteSelection dereference rowOf for the ids returned.
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (const auto& [row, id] : rows)
        ids.append(id);
    return ids;
}

std::optional<QString> SegmentsController::firstSelected() const
{
    const QStringList ordered = selectionInOrder();
    return ordered.isEmpty() ? std::nullopt : std::optional<QString>(ordered.first());
}

void SegmentsController::pruneSelection()
{
    setSelection(m_selection);
    if (m_segmentFocus && !m_model->isShown(*m_segmentFocus))
        setSegmentFocus(std::nullopt);
}

void SegmentsController::setSegmentFocus(const std::optional<QString>& id)
{
    if (id == m_segmentFocus)
        return;
    // Stored before the signals go out, so their receivers read the new focus.
    m_segmentFocus = id;
    if (id) {
        if (m_settings.pauseOnEdit() && m_player) {
            // Read before pause(), after which it would be false; closing the edit uses it to
            // resume only what was playing.
            m_wasPlayingBeforeEdit = m_player->isPlaying();
            m_player->pause();
        }
    } else {
        Q_EMIT listFocusRequested();
        if (m_settings.pauseOnEdit() && m_wasPlayingBeforeEdit && m_player)
            m_player->play();
    }
    Q_EMIT segmentFocusChanged();
}

void SegmentsController::setImprovingPunctuation(const std::optional<QString>& id)
{
    if (id == m_improvingPunctuation)
        return;
    m_improvingPunctuation = id;
    Q_EMIT improvingPunctuationChanged();
}

void SegmentsController::setOpenEditor(const std::optional<QString>& id)
{
    m_openEditor = id;
}

// The text field comes first, so that Control+C or Delete typed in an editor acts on text and not
// on segments. After that the first matching branch decides, and `passed` leaves the press to the
// caller.
SegmentsController::KeyOutcome SegmentsController::handleKey(const KeyPress& press)
{
    const int key = press.key;
    const bool command = press.modifiers & Qt::ControlModifier;
    if (press.textEditorFocused) {
        // Return ends an edit opened through the segment focus, in whichever
        // field it is typed; everything else belongs to the field.
        if (m_segmentFocus && isReturn(key) && !hasOtherModifiers(press.modifiers)) {
            // Control is not among the modifiers tested above, so Control+Return ends the edit
            // too.
            setSegmentFocus(std::nullopt);
            return KeyOutcome::consumed;
        }
        return KeyOutcome::passed;
    }
    if (command && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // The digit key codes are consecutive, so Key_3 - Key_0 gives speaker 3. The press is
        // consumed even with nothing selected.
        assignSpeakerNumber(key - Qt::Key_0);
        return KeyOutcome::consumed;
    }
    if (command && (key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight)) {
        if (m_selection.size() != 1)
            return KeyOutcome::passed;
        transcript()->cycleSpeaker(*m_selection.cbegin(), key == Qt::Key_BracketLeft ? -1 : 1);
        return KeyOutcome::consumed;
    }
    if (isDelete(key)) {
        if (m_selection.isEmpty())
            return KeyOutcome::passed;
        // With Control no neighbour is chosen here; the plain key goes through deleteSelection,
        // which selects one.
        if (command)
            transcript()->deleteSegments(m_selection, true);
        else
            deleteSelection();
        return KeyOutcome::consumed;
    }
    if (command && key == Qt::Key_M) {
        if (m_selection.size() < 2 || !transcript()->areSegmentsAdjacent(m_selection))
            return KeyOutcome::passed;
        QPointer<SegmentsController> self(this);
        // The key is consumed at once, while the merge ends later. On success setSelection keeps
        // the merged id only if its row is shown; a failure is dropped without touching the
        // selection.
        transcript()
            ->mergeSegments(m_selection)
            .then(this,
                [self](const QString& merged) {
                    if (self)
                        self->setSelection({merged});
                })
            .onFailed(this, [](const std::exception&) {});
        return KeyOutcome::consumed;
    }
    if (command && key == Qt::Key_C) {
        if (m_selection.isEmpty())
            return KeyOutcome::passed;
        copySelection();
        return KeyOutcome::consumed;
    }
    if ((key == Qt::Key_Home || key == Qt::Key_End) && !command && !hasOtherModifiers(press.modifiers)) {
        // The first or last shown row becomes the selection, wherever the
        // keyboard focus is in the window.
        const int rows = m_model->rowCount();
        if (rows == 0)
            return KeyOutcome::passed;
        if (const Model::VisibleSegmentPtr segment = m_model->segmentAt(key == Qt::Key_Home ? 0 : rows - 1)) {
            setSelection({segment->id()});
            Q_EMIT scrollRequested(segment->id());
        }
        return KeyOutcome::consumed;
    }
    if (isReturn(key)) {
        if (command || hasOtherModifiers(press.modifiers))
            return KeyOutcome::passed;
        // firstSelected goes by row order, so with several rows selected the topmost one opens.
        // Return is consumed even when nothing is selected.
        if (const std::optional<QString> id = firstSelected(); id && transcript()->segment(*id))
            setSegmentFocus(*id);
        return KeyOutcome::consumed;
    }
    return KeyOutcome::passed;
}

void SegmentsController::assignSpeakerNumber(int number)
{
    if (!m_selection.isEmpty())
        transcript()->assignSpeaker(number, m_selection);
}

void SegmentsController::deleteSelection()
{
    if (m_selection.isEmpty())
        return;
    // The neighbour has to be found before the deletion, while the row numbers still hold. With
    // rows A B C D and B, C selected, the search starts at row 3 and takes D. With C, D selected
    // nothing follows, so it goes back from row 1 and takes B.
    const QStringList ordered = selectionInOrder();
    std::optional<QString> neighbour;
    if (!ordered.isEmpty()) {
        const int last = *m_model->rowOf(ordered.last());
        for (int row = last + 1; row < m_model->rowCount() && !neighbour; ++row) {
            const QString id = m_model->segmentAt(row)->id();
            if (!m_selection.contains(id))
                neighbour = id;
        }
        const int first = *m_model->rowOf(ordered.first());
        for (int row = first - 1; row >= 0 && !neighbour; --row) {
            const QString id = m_model->segmentAt(row)->id();
            if (!m_selection.contains(id))
                neighbour = id;
        }
    }
    transcript()->deleteSegments(m_selection, false);
    setSelection(neighbour ? QSet<QString>{*neighbour} : QSet<QString>{});
}

bool SegmentsController::copySelection() const
{
    const std::optional<QString> id = firstSelected();
    if (!id)
        return false;
    const Model::VisibleSegmentPtr segment = transcript()->segment(*id);
    return segment && Clipboard::shared()->setText(segment->text());
}

void SegmentsController::playFrom(const QString& id)
{
    const Model::VisibleSegmentPtr segment = transcript()->segment(id);
    if (!segment || !m_player)
        return;
    m_player->seek(double(segment->startTimeMillis()) / 1000.0);
    m_player->play();
}

void SegmentsController::handleSearchAction(Model::Transcript::SearchAction action)
{
    transcript()->handleSearchAction(action);
}

void SegmentsController::followSearch()
{
    const std::optional<QString>& current = transcript()->currentSearchSegment();
    // A match the filters hide is neither selected nor scrolled to.
    if (!current || !m_model->isShown(*current))
        return;
    setSelection({*current});
    Q_EMIT scrollRequested(*current);
}

void SegmentsController::markPlaying()
{
    if (!m_player)
        return;
    const double seconds = m_player->currentTime();
    // Casting NaN or infinity to an integer is undefined, so such a time leaves the marks as they
    // were.
    if (!std::isfinite(seconds))
        return;
    const auto t = static_cast<std::int64_t>(seconds * 1000.0);
    // Only the rows whose mark flips are touched.
    for (const Model::VisibleSegmentPtr& segment : m_model->shown()) {
        // The end is exclusive, so segments that touch are not both marked: at 2.5 s, t is 2500,
        // which marks 2500 to 4000 but not 1000 to 2500.
        const bool playing = segment->startTimeMillis() <= t && t < segment->endTimeMillis();
        if (segment->currentlyPlaying() != playing)
            segment->setCurrentlyPlaying(playing);
    }
}

void SegmentsController::split(
    const Model::VisibleSegmentPtr& segment, double atSeconds, const QString& textAfter, const QString& textBefore)
{
    QPointer<SegmentsController> self(this);
    // splitSegment takes the earlier text first, the reverse of this method's parameters. Its
    // result is not used: success just clears the selection.
    transcript()
        ->splitSegment(segment, atSeconds, textBefore, textAfter)
        .then(this,
            [self](const QPair<QString, QString>&) {
                if (self)
                    self->setSelection({});
            })
        .onFailed(this, [](const std::exception& error) {
            QTextStream(stdout) << "Failed to split segment: " << QString::fromUtf8(error.what()) << Qt::endl;
        });
}

} // namespace TranscriptView
