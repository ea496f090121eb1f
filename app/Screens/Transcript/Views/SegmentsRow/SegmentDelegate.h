#pragma once

#include "Screens/Transcript/Models/SegmentEditing.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

class QAbstractItemView;

namespace TranscriptView {

class SegmentsController;
struct RowGeometry;

// The text editor of a row: grows with its text, no scroll bars; Ctrl+Return
// asks to commit.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(QWidget* parent);
    int contentHeight() const;

Q_SIGNALS:
    void commitRequested();
    void contentHeightChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Paints every row of the segment list (chip, times, label, highlighted
// text, background and connector) and makes the one editor a click asks
// for. Row heights are cached per segment, text, width and font.
class SegmentDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { none, chip, start, end, label, text };

    SegmentDelegate(SegmentsController& controller, QAbstractItemView* view);
    ~SegmentDelegate() override;

    // The part of the row under a point of the viewport.
    Part partAt(const QModelIndex& index, const QPoint& point) const;
    QRect partRect(const QModelIndex& index, Part part) const;
    // The tool tip at a point of the row: over the label menu, the label's
    // name, or "Add Label" where the segment has none; else nothing.
    QString toolTipAt(const QModelIndex& index, const QPoint& point) const;
    // Which editor the next edit() of the view opens.
    void setRequestedPart(Part part) { m_requested = part; }
    Part openPart() const { return m_openPart; }
    // Forgets every cached height (font or settings changed).
    void invalidate();
    // Whether the text heights of `rows` rows are known for rows this wide.
    bool knowsHeights(int rowWidth, int rows) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    // A row's editor closed (committed or not).
    void editorClosed(const QString& id, Part part);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    struct Cached {
        QString text;
        int height = 0;
    };

    RowGeometry geometry(const QRect& rect, const QModelIndex& index) const;
    int textHeight(const Model::VisibleSegment& segment, int width) const;
    // The text's height in its row, taller while its editor holds more lines.
    int rowTextHeight(const Model::VisibleSegment& segment, int rowWidth) const;
    const QFont& textFont() const;
    const QFont& chipFont() const;
    bool commitTimeField(QWidget* editor) const;

    SegmentsController& m_controller;
    QAbstractItemView* m_view;
    Part m_requested = Part::text;
    mutable Part m_openPart = Part::none;
    mutable QPersistentModelIndex m_editIndex;
    mutable std::optional<SegmentEditing::TextEdit> m_textEdit;
    mutable QPointer<GrowingTextEdit> m_textEditor;
    // Text heights by segment id, all for one text width and font size.
    mutable QHash<QString, Cached> m_heights;
    mutable int m_heightsWidth = -1;
    mutable int m_heightsFontSize = -1;
    mutable std::optional<std::pair<double, QFont>> m_textFont;
    // The chip's font for the list's font.
    mutable std::optional<std::pair<QFont, QFont>> m_chipFont;
};

} // namespace TranscriptView
