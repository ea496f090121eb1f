#include "Screens/Transcript/Views/SegmentsRow/SegmentDelegate.h"

#include "Screens/Transcript/Views/SegmentsRow/RoundedCorner.h"
#include "Screens/Transcript/Views/SegmentsRow/RowGeometry.h"

#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/Transcript/SearchMatcher.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentRowLook.h"
#include "Screens/Transcript/Models/SegmentsController.h"
#include "Screens/Transcript/Models/TimeText.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace TranscriptView {

using Model::VisibleSegment;
using Label = VisibleSegment::Label;

namespace {

constexpr double lineSpacing = 1.5;
const char* const partProperty = "segmentPart";

struct LabelLook {
    const char* symbol;
    QColor color;
};

LabelLook lookOf(Label label)
{
    switch (label) {
    case Label::decision:
        return {"arrow.right.square.fill", QColor(0x34, 0xC7, 0x59)};
    case Label::actionItem:
        return {"checkmark.square.fill", QColor(0x00, 0x7A, 0xFF)};
    case Label::question:
        return {"questionmark.app.fill", QColor(0xAF, 0x52, 0xDE)};
    case Label::highlight:
        return {"star.fill", QColor(0xFF, 0xCC, 0x00)};
    case Label::positive:
        return {"heart.fill", QColor(0xFF, 0x2D, 0x55)};
    case Label::negative:
        return {"xmark.square.fill", QColor(0xA2, 0x84, 0x5E)};
    }
    return {"", QColor()};
}

// Lays the text out in lines `width` wide; answers the height.
int layOut(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layout.textOption().textDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
    }
    layout.endLayout();
    return int(std::ceil(y));
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

const SettingsSections::Transcript* transcriptSettings(const SegmentsController& controller)
{
    return controller.settings().transcript.data();
}

} // namespace

GrowingTextEdit::GrowingTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        &GrowingTextEdit::contentHeightChanged);
}

int GrowingTextEdit::contentHeight() const
{
    const QFontMetrics metrics(font());
    const int lines = int(document()->documentLayout()->documentSize().height());
    return lines * (metrics.lineSpacing()) + 2 * int(document()->documentMargin()) + 2;
}

void GrowingTextEdit::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT commitRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

SegmentDelegate::SegmentDelegate(SegmentsController& controller, QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_controller(controller)
    , m_view(view)
{
}

SegmentDelegate::~SegmentDelegate() = default;

const QFont& SegmentDelegate::textFont() const
{
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    const double size = settings ? settings->fontSize() : 18.0;
    // Resolving the family asks the font configuration each time, far too
    // slow for every row of a long transcript.
    if (!m_textFont || m_textFont->first != size)
        m_textFont = std::pair(size, transcriptFont(size));
    return m_textFont->second;
}

const QFont& SegmentDelegate::chipFont() const
{
    if (!m_chipFont || m_chipFont->first != m_view->font()) {
        QFont font = m_view->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        font.setWeight(QFont::Medium);
        m_chipFont = std::pair(m_view->font(), font);
    }
    return m_chipFont->second;
}

void SegmentDelegate::invalidate()
{
    m_heights.clear();
}

bool SegmentDelegate::knowsHeights(int rowWidth, int rows) const
{
    return m_heightsWidth == RowGeometry::textWidth(rowWidth) && m_heightsFontSize == textFont().pixelSize()
        && m_heights.size() >= rows;
}

int SegmentDelegate::textHeight(const VisibleSegment& segment, int width) const
{
    const QFont& font = textFont();
    // The list has one width at a time: heights for another are of no more use.
    if (width != m_heightsWidth || font.pixelSize() != m_heightsFontSize) {
        m_heights.clear();
        m_heightsWidth = width;
        m_heightsFontSize = font.pixelSize();
    }
    auto cached = m_heights.find(segment.id());
    if (cached != m_heights.end() && cached->text == segment.text())
        return cached->height;
    QTextLayout layout(segment.text(), font);
    const int height = std::max(layOut(layout, width), QFontMetrics(font).height());
    m_heights.insert(segment.id(), Cached{segment.text(), height});
    return height;
}

int SegmentDelegate::rowTextHeight(const VisibleSegment& segment, int rowWidth) const
{
    const int height = textHeight(segment, RowGeometry::textWidth(rowWidth));
    if (m_textEditor && m_textEdit && m_textEdit->segment->id() == segment.id())
        return std::max(height, m_textEditor->contentHeight());
    return height;
}

RowGeometry SegmentDelegate::geometry(const QRect& rect, const QModelIndex& index) const
{
    const SegmentListModel& model = *m_controller.model();
    const Model::VisibleSegmentPtr segment = model.segmentAt(index.row());
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    RowGeometry::Input input;
    input.row = rect;
    input.chip = segment
        && SegmentRowLook::chip(model, index.row(), settings ? settings->showSpeakers() : true)
            != SegmentRowLook::Chip::none;
    input.showEndTime = settings ? settings->showEndTime() : true;
    input.bodyFont = m_view->font();
    input.chipFont = chipFont();
    if (segment)
        input.textHeight = rowTextHeight(*segment, rect.width());
    return RowGeometry::place(input);
}

QSize SegmentDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Asked for every row at each layout of the list: only what the height
    // needs, without placing the row's parts.
    const int width = m_view->viewport()->width();
    const SegmentListModel& model = *m_controller.model();
    const int row = index.row();
    const VisibleSegment* segment = row >= 0 && row < model.shown().size() ? model.shown().at(row).get() : nullptr;
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    RowGeometry::Input input;
    input.chip = segment
        && SegmentRowLook::chip(model, row, settings ? settings->showSpeakers() : true) != SegmentRowLook::Chip::none;
    input.bodyFont = m_view->font();
    input.chipFont = chipFont();
    if (segment)
        input.textHeight = rowTextHeight(*segment, width);
    return QSize(width, RowGeometry::height(input, settings ? settings->showTimestamps() : true));
}

QRect SegmentDelegate::partRect(const QModelIndex& index, Part part) const
{
    const QRect row = m_view->visualRect(index);
    const RowGeometry placed = geometry(row, index);
    QRect rect;
    switch (part) {
    case Part::chip:
        rect = placed.chip;
        break;
    case Part::start:
        rect = placed.start;
        break;
    case Part::end:
        rect = placed.end;
        break;
    case Part::label:
        rect = placed.label;
        break;
    case Part::text:
        rect = placed.text;
        break;
    case Part::none:
        break;
    }
    return QStyle::visualRect(m_view->layoutDirection(), row, rect);
}

QString SegmentDelegate::toolTipAt(const QModelIndex& index, const QPoint& point) const
{
    if (partAt(index, point) != Part::label)
        return {};
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    if (!segment)
        return {};
    return segment->label() ? Model::VisibleSegment::rawValue(*segment->label()) : tr("Add Label");
}

bool SegmentDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const QString tip = toolTipAt(index, event->pos());
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view->viewport(), partRect(index, Part::label));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

SegmentDelegate::Part SegmentDelegate::partAt(const QModelIndex& index, const QPoint& point) const
{
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    if (!segment)
        return Part::none;
    for (const Part part : {Part::chip, Part::start, Part::end, Part::label, Part::text}) {
        const QRect rect = partRect(index, part);
        if (!rect.isNull() && rect.contains(point)) {
            // "Unknown" is not renamed here.
            if (part == Part::chip && segment->tag()->isUnknown())
                return Part::none;
            return part;
        }
    }
    return Part::none;
}

void SegmentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SegmentListModel& model = *m_controller.model();
    const Model::VisibleSegmentPtr segment = model.segmentAt(index.row());
    if (!segment)
        return;
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    const bool showSpeakers = settings ? settings->showSpeakers() : true;
    const Qt::LayoutDirection direction = option.direction;
    const RowGeometry placed = geometry(option.rect, index);
    const auto visual = [&](const QRect& rect) { return QStyle::visualRect(direction, option.rect, rect); };
    const Styles::Appearance appearance = Styles::appearanceOf(option.palette);
    const QColor secondary
        = Styles::paint(Styles::PlatformColor::secondaryLabel).resolve(appearance, option.palette);
    const QColor tagColor = segment->tag()->color();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Background: playing, then selected, then the speaker's faint tint.
    const QRectF body = visual(placed.body).adjusted(1, 0, -1, 0);
    switch (SegmentRowLook::background(segment->currentlyPlaying(), m_controller.selection().contains(segment->id()))) {
    case SegmentRowLook::Background::playing:
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(QColor(0xFF, 0x95, 0x00), 0.3));
        painter->drawRoundedRect(body, 6, 6);
        break;
    case SegmentRowLook::Background::selected:
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(option.palette.highlight().color(), 0.15));
        painter->drawRoundedRect(body, 6, 6);
        break;
    case SegmentRowLook::Background::speaker:
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(tagColor, appearance == Styles::Appearance::dark ? 0.06 : 0.03));
        painter->drawRoundedRect(body, 5, 5);
        break;
    }

    // The connector: rows of one block join into one bar with rounded ends.
    if (SegmentRowLook::showsConnector(model, showSpeakers)) {
        const bool first = model.isFirstInSpeakerBlock(index.row());
        const bool last = model.isLastInSpeakerBlock(index.row());
        constexpr double width = 4;
        const double top = first ? placed.body.top() : option.rect.top();
        const double bottom = last ? placed.body.bottom() + 1 : option.rect.bottom() + 1;
        const QRectF logical(option.rect.left() + 2, top, width, bottom - top);
        const QRectF bar = QStyle::visualRect(direction, option.rect, logical.toRect());
        const QColor barColor = withAlpha(tagColor, 0.4);
        QPainterPath path;
        double y = bar.top();
        double end = bar.bottom();
        if (first) {
            path.addPath(RoundedCorner{width / 2, RoundedCorner::topLeft | RoundedCorner::topRight}.path(
                QRectF(bar.left(), y, width, width / 2)));
            y += width / 2;
        }
        if (last)
            end -= width / 2;
        path.addRect(QRectF(bar.left(), y, width, end - y));
        if (last) {
            path.addPath(RoundedCorner{width / 2, RoundedCorner::bottomLeft | RoundedCorner::bottomRight}.path(
                QRectF(bar.left(), end, width, width / 2)));
        }
        painter->fillPath(path, barColor);
    }

    const bool editingThis = m_openPart != Part::none && m_textEdit && m_textEdit->segment->id() == segment->id();
    const bool editing = m_openPart != Part::none && index == m_editIndex;

    // The speaker's name above the first row of a block.
    if (!placed.chip.isNull() && !(editing && m_openPart == Part::chip)) {
        painter->setFont(chipFont());
        painter->setPen(segment->tag()->isUnknown() ? secondary : tagColor);
        painter->drawText(visual(placed.chip), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            segment->tag()->content());
    }

    // The times.
    painter->setFont(m_view->font());
    painter->setPen(secondary);
    if (!(editing && m_openPart == Part::start))
        painter->drawText(visual(placed.start), Qt::AlignVCenter | Qt::AlignLeading,
            TimeText::display(segment->startTimeMillis()));
    if (!placed.end.isNull()) {
        painter->drawText(visual(placed.dash), Qt::AlignCenter, QStringLiteral("–"));
        if (!(editing && m_openPart == Part::end))
            painter->drawText(visual(placed.end), Qt::AlignVCenter | Qt::AlignLeading,
                TimeText::display(segment->endTimeMillis()));
    }

    // The label, or its menu's button while the pointer is over the row.
    const QRect labelRect = visual(placed.label);
    if (segment->label()) {
        const LabelLook look = lookOf(*segment->label());
        const QIcon icon = Styles::symbolIcon(QString::fromLatin1(look.symbol), m_view->style());
        icon.paint(painter, labelRect.adjusted(2, 2, -2, -2));
    } else if (option.state & QStyle::State_MouseOver) {
        Styles::symbolIcon(QStringLiteral("ellipsis.circle"), m_view->style())
            .paint(painter, labelRect.adjusted(6, 6, -6, -6));
    }
    if (m_controller.improvingPunctuation() == segment->id()) {
        const QRect sparkle = labelRect.translated(direction == Qt::RightToLeft ? labelRect.width() : -labelRect.width(), 0);
        Styles::symbolIcon(QStringLiteral("sparkles"), m_view->style()).paint(painter, sparkle.adjusted(6, 6, -6, -6));
    }

    // The text with the search's matches marked.
    if (!editingThis || m_openPart != Part::text) {
        const QRect textRect = visual(placed.text);
        QTextLayout layout(segment->text(), textFont());
        QTextOption textOption;
        textOption.setTextDirection(direction);
        layout.setTextOption(textOption);
        const Model::TranscriptPtr& transcript = model.transcript();
        if (!transcript->searchText().isEmpty()) {
            QList<QTextLayout::FormatRange> formats;
            for (const Model::SearchMatch& range : Model::searchMatches(
                     segment->text(), transcript->searchText(), transcript->matchCase(), transcript->matchWholeWords())) {
                QTextLayout::FormatRange format;
                format.start = int(range.begin);
                format.length = int(range.end - range.begin);
                format.format.setBackground(QColor(0xFF, 0xCC, 0x00));
                format.format.setForeground(Qt::black);
                formats.append(format);
            }
            layout.setFormats(formats);
        }
        layOut(layout, textRect.width());
        painter->setPen(option.palette.text().color());
        painter->setOpacity(m_controller.improvingPunctuation() == segment->id() ? 0.3 : 1.0);
        layout.draw(painter, textRect.topLeft());
    }
    painter->restore();
}

QWidget* SegmentDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    if (!segment || m_requested == Part::none || m_requested == Part::label)
        return nullptr;
    m_openPart = m_requested;
    m_editIndex = index;
    m_controller.setOpenEditor(segment->id());
    QWidget* editor = nullptr;
    if (m_openPart == Part::text) {
        auto* text = new GrowingTextEdit(parent);
        text->setFont(textFont());
        m_textEdit = SegmentEditing::beginText(segment);
        m_textEditor = text;
        const QPersistentModelIndex persistent(index);
        connect(text, &GrowingTextEdit::contentHeightChanged, this, [this, persistent] {
            if (persistent.isValid())
                Q_EMIT const_cast<SegmentDelegate*>(this)->sizeHintChanged(persistent);
        });
        connect(text, &GrowingTextEdit::commitRequested, this, [this, text] {
            Q_EMIT const_cast<SegmentDelegate*>(this)->commitData(text);
            Q_EMIT const_cast<SegmentDelegate*>(this)->closeEditor(text, QAbstractItemDelegate::NoHint);
        });
        editor = text;
    } else {
        auto* field = new QLineEdit(parent);
        field->setFrame(true);
        if (m_openPart == Part::chip) {
            field->setPlaceholderText(QStringLiteral("Speaker name"));
            field->setFont(chipFont());
        } else {
            field->setPlaceholderText(
                m_openPart == Part::start ? QStringLiteral("Start Time") : QStringLiteral("End Time"));
            field->setAlignment(Qt::AlignCenter);
        }
        editor = field;
    }
    editor->setProperty(partProperty, int(m_openPart));
    editor->setAccessibleName(SegmentRowLook::accessibleName(segment->id()));
    return editor;
}

void SegmentDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    if (!segment)
        return;
    // Only when opened: a later change of the segment does not overwrite
    // what the user typed.
    if (editor->property("filled").toBool())
        return;
    editor->setProperty("filled", true);
    const auto part = Part(editor->property(partProperty).toInt());
    if (auto* text = qobject_cast<GrowingTextEdit*>(editor)) {
        text->setPlainText(m_textEdit ? m_textEdit->original : segment->text());
        text->moveCursor(QTextCursor::End);
        return;
    }
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field)
        return;
    if (part == Part::chip)
        field->setText(segment->tag()->content());
    else if (part == Part::start)
        field->setText(TimeText::display(segment->startTimeMillis()));
    else if (part == Part::end)
        field->setText(TimeText::display(segment->endTimeMillis()));
    field->selectAll();
}

void SegmentDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    const bool showSpeakers = settings ? settings->showSpeakers() : true;
    const auto part = Part(editor->property(partProperty).toInt());
    const Model::TranscriptPtr& transcript = m_controller.transcript();
    if (auto* text = qobject_cast<GrowingTextEdit*>(editor)) {
        if (m_textEdit)
            SegmentEditing::commitText(*transcript, *m_textEdit, text->toPlainText(), showSpeakers);
        return;
    }
    if (part == Part::chip && segment) {
        if (auto* field = qobject_cast<QLineEdit*>(editor))
            SegmentEditing::renameSpeaker(*transcript->tags(), segment->tag(), field->text());
    }
    // Times are written when their field is accepted (eventFilter).
}

bool SegmentDelegate::commitTimeField(QWidget* editor) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(m_editIndex.row());
    if (!field || !segment || !m_editIndex.isValid())
        return true;
    const auto part = Part(editor->property(partProperty).toInt());
    const SettingsSections::Transcript* settings = transcriptSettings(m_controller);
    const TimeText::Verdict verdict = SegmentEditing::commitTime(*m_controller.transcript(), *segment,
        part == Part::start ? TimeText::End::start : TimeText::End::end, field->text(),
        settings ? settings->showSpeakers() : true);
    if (verdict.accepted())
        return true;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::red);
    field->setPalette(palette);
    field->setToolTip(verdict.error);
    field->setAccessibleDescription(verdict.error);
    return false;
}

bool SegmentDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    const auto part = editor ? Part(editor->property(partProperty).toInt()) : Part::none;
    if (editor && (part == Part::start || part == Part::end)) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (commitTimeField(editor))
                    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A popup of the field itself keeps it open.
            if (QApplication::activePopupWidget())
                return false;
            if (commitTimeField(editor))
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void SegmentDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto part = Part(editor->property(partProperty).toInt());
    QRect rect = partRect(index, part);
    if (part == Part::text)
        rect.setHeight(std::max(rect.height(), m_textEditor ? m_textEditor->contentHeight() : 0));
    else if (part == Part::chip)
        rect.setWidth(std::max(rect.width() / 2, 160));
    editor->setGeometry(rect);
}

void SegmentDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    const auto part = Part(editor->property(partProperty).toInt());
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(index.row());
    m_openPart = Part::none;
    m_editIndex = QPersistentModelIndex();
    m_textEdit.reset();
    m_textEditor.clear();
    m_controller.setOpenEditor(std::nullopt);
    QStyledItemDelegate::destroyEditor(editor, index);
    if (index.isValid())
        Q_EMIT const_cast<SegmentDelegate*>(this)->sizeHintChanged(index);
    Q_EMIT const_cast<SegmentDelegate*>(this)->editorClosed(segment ? segment->id() : QString(), part);
}

} // namespace TranscriptView
