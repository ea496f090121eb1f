/*
 * Lays out the Find & Replace page and keeps it in step with m_page, which holds the state.
 * Typing, Return, Escape, focus changes and button presses are passed to the page, and nothing on
 * screen is changed directly in answer to them. The page's signals then lead back here:
 * stateChanged and modelReset run sync, which refreshes the whole view, while dataChanged runs
 * syncEditor, which looks after the edit row alone. Both paths share m_editorIndex, the index of
 * the row whose editor is open.
 */
#include "Screens/Settings/Views/FindAndReplaceView.h"

#include "Models/Settings/FindAndReplace.h"
#include "Screens/Settings/Models/FindAndReplacePage.h"
#include "Screens/Settings/Views/FindAndReplaceRowDelegate.h"
#include "Views/Components/SettingsRows.h"
#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon symbol(const char* name)
{
    return Styles::symbolIcon(QString::fromLatin1(name), QApplication::style());
}

// Takes the palette by value and returns the changed copy, so the caller has to set it on its
// widget. Labels draw their text with WindowText and buttons with ButtonText; replacing both lets
// one helper serve either. No colour group is named, so active, inactive and disabled text all get
// the same colour.
QPalette secondary(QPalette palette)
{
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
    return palette;
}

// QLineEdit::setText moves the cursor to the end and drops the undo history, so it must not run
// when the text already matches. Typing "h" after the "c" of "cat" gives "chat"; if the page then
// hands back "chat", the field is left alone and the cursor stays after the "h".
void setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

FindAndReplaceView::FindAndReplaceView(SettingsSections::FindAndReplace& section, QWidget* parent)
    : QWidget(parent)
    , m_page(new FindAndReplacePage(section, this))
{
    // A click on a bare part of the page takes the focus off a text field instead of leaving it
    // there.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(tr("Find and replace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The case switch.
    auto* caseSection = new SettingsRows::Section(QString());
    m_caseSwitch = new SettingsRows::Switch(tr("Case sensitive"));
    caseSection->addRow(SettingsRows::row(
        tr("Case sensitive"), tr("Uppercase and lowercase letters are treated as different characters"), m_caseSwitch));
    column->addWidget(caseSection);

    // The rules block: header, list box, footer.
    auto* rules = new QWidget;
    auto* rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Rules"));
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    m_headerAdd = new QToolButton;
    m_headerAdd->setAutoRaise(true);
    m_headerAdd->setIcon(symbol("plus.circle"));
    m_headerAdd->setToolTip(tr("Add a rule"));
    m_headerAdd->setAccessibleName(tr("Add a rule"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_headerAdd);
    rulesLayout->addLayout(header);

    m_box = new QGroupBox;
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setSpacing(2);

    m_addRow = new Views::ReplacementFields(m_box);
    m_addRow->setObjectName(QStringLiteral("addRow"));
    m_addRow->layout()->setContentsMargins(6, 6, 6, 6);
    m_addRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The filter on both fields is how eventFilter sees their Escape key and learns which of them
    // has the focus.
    m_addRow->original()->installEventFilter(this);
    m_addRow->replacement()->installEventFilter(this);
    boxLayout->addWidget(m_addRow);
    auto* divider = new QFrame(m_box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    m_addDivider = divider;
    boxLayout->addWidget(m_addDivider);

    m_emptyState = new QWidget(m_box);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 12, 0, 12);
    empty->setSpacing(12);
    auto* emptyIcon = new QLabel(m_emptyState);
    emptyIcon->setPixmap(symbol("arrow.2.squarepath").pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(tr("No find & replace rules"), m_emptyState);
    emptyTitle->setTextFormat(Qt::PlainText);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setMinimumHeight(30);
    emptyTitle->setPalette(secondary(emptyTitle->palette()));
    m_emptyAdd = new QPushButton(symbol("plus"), tr("Add Rule"), m_emptyState);
    m_emptyAdd->setDefault(true);
    m_emptyAdd->setContentsMargins(4, 4, 4, 4);
    empty->addWidget(emptyIcon);
    empty->addWidget(emptyTitle);
    empty->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    boxLayout->addWidget(m_emptyState);

    m_list = new QListView(m_box);
    m_list->setModel(m_page);
    // An item view does not own its delegate, so the list is also made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new Views::FindAndReplaceRowDelegate(m_page, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // No click or key opens an editor by itself: syncEditor opens the one that belongs to the
    // page's edited item.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list take the size of one row for all of them. fitList counts on the same rule when
    // it multiplies the height of row 0.
    m_list->setUniformItemSizes(true);
    // As tall as its rows: the page scrolls, the list does not.
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    // Mouse presses reach the viewport of a scroll area, not the list itself, so the filter has to
    // sit there.
    m_list->viewport()->installEventFilter(this);
    boxLayout->addWidget(m_list);
    rulesLayout->addWidget(m_box);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(tr("Words and phrases to be automatically replaced in transcripts"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    SettingsRows::makeSecondary(note);
    m_deleteAll = new QPushButton(symbol("trash"), tr("Delete All"));
    m_deleteAll->setFlat(true);
    m_deleteAll->setPalette(secondary(m_deleteAll->palette()));
    QFont small = m_deleteAll->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_deleteAll->setFont(small);
    footer->addWidget(note, 1);
    footer->addWidget(m_deleteAll);
    rulesLayout->addLayout(footer);
    column->addWidget(rules);
    column->addStretch();

    // Toggled rather than clicked: assistive technologies toggle without a click.
    connect(m_caseSwitch, &QAbstractButton::toggled, m_page, &FindAndReplacePage::setCaseSensitive);
    connect(m_headerAdd, &QToolButton::clicked, m_page, &FindAndReplacePage::openAddRow);
    connect(m_emptyAdd, &QPushButton::clicked, m_page, &FindAndReplacePage::openAddRow);
    connect(m_deleteAll, &QPushButton::clicked, m_page, &FindAndReplacePage::deleteAll);
    // textEdited is emitted for the user's typing but not for setText, so the texts that sync
    // writes into these fields are not sent back to the page as new input.
    connect(m_addRow->original(), &QLineEdit::textEdited, m_page, &FindAndReplacePage::setNewOriginal);
    connect(m_addRow->replacement(), &QLineEdit::textEdited, m_page, &FindAndReplacePage::setNewReplacement);
    connect(m_addRow->original(), &QLineEdit::returnPressed, m_page, &FindAndReplacePage::returnInAddOriginal);
    connect(
        m_addRow->replacement(), &QLineEdit::returnPressed, m_page, &FindAndReplacePage::returnInAddReplacement);
    connect(m_list, &QListView::customContextMenuRequested, this, &FindAndReplaceView::showContextMenu);
    connect(m_page, &FindAndReplacePage::stateChanged, this, &FindAndReplaceView::sync);
    // setModel connected the list to this signal earlier, and slots run in the order of
    // connection. The list has therefore dropped its old editors by the time sync looks for the
    // edit row.
    connect(m_page, &FindAndReplacePage::modelReset, this, &FindAndReplaceView::sync);
    connect(m_page, &FindAndReplacePage::dataChanged, this, &FindAndReplaceView::syncEditor);
    // Signals report later changes only, so the first state has to be fetched by hand.
    sync();
}

// Looks the editor up afresh on each call instead of keeping a pointer, because the list may
// delete it. The persistent index turns invalid when its row is removed or the model is reset, and
// the result is then null.
Views::ReplacementFields* FindAndReplaceView::editRow() const
{
    return m_editorIndex.isValid() ? qobject_cast<Views::ReplacementFields*>(m_list->indexWidget(m_editorIndex))
                                   : nullptr;
}

// Brings every part of the view in line with the page. The order counts: visibility and texts come
// first, then the list's height, then the editor, and the focus last, since its target may be a
// field that syncEditor has only just made.
void FindAndReplaceView::sync()
{
    {
        // Without the blocker, setChecked would emit toggled and write the value just read back to
        // the page.
        const QSignalBlocker blocker(m_caseSwitch);
        m_caseSwitch->setChecked(m_page->caseSensitive());
        m_caseSwitch->update();
    }
    // A field that is about to go would hand the focus on to whatever comes
    // next; with no field to focus the page keeps it.
    if (m_page->focus() == FindAndReplacePage::Focus::none) {
        // This has to happen before the setVisible calls below, which may hide the focused field.
        // Only a line edit inside this page gives up the focus; a focused button or a field
        // elsewhere keeps it.
        QWidget* focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused) && qobject_cast<QLineEdit*>(focused))
            setFocus();
    }
    m_addRow->setVisible(m_page->isAddingNewItem());
    m_addDivider->setVisible(m_page->showsDividerUnderAddRow());
    m_emptyState->setVisible(m_page->showsEmptyState());
    m_list->setVisible(m_page->rowCount() > 0);
    m_deleteAll->setVisible(m_page->showsDeleteAll());
    setTextKeepingCursor(m_addRow->original(), m_page->newOriginal());
    setTextKeepingCursor(m_addRow->replacement(), m_page->newReplacement());
    fitList();
    syncEditor();

    QWidget* target = nullptr;
    // Fetched after syncEditor, which may have closed one editor and opened another. It may still
    // be null, and the edit cases then leave the focus where it is.
    Views::ReplacementFields* editing = editRow();
    switch (m_page->focus()) {
    case FindAndReplacePage::Focus::addOriginal:
        target = m_addRow->original();
        break;
    case FindAndReplacePage::Focus::addReplacement:
        target = m_addRow->replacement();
        break;
    case FindAndReplacePage::Focus::editOriginal:
        target = editing ? editing->original() : nullptr;
        break;
    case FindAndReplacePage::Focus::editReplacement:
        target = editing ? editing->replacement() : nullptr;
        break;
    case FindAndReplacePage::Focus::none:
        break;
    }
    // setFocus sends a FocusIn that eventFilter reports to the page. Skipping a field that already
    // has the focus keeps the two from answering each other without end.
    if (target && !target->hasFocus())
        target->setFocus();
}

// Moves the open editor to the row the page is editing, or closes it when there is none. If
// editing goes from row 2 to row 0, the editor of row 2 is closed, m_editorIndex becomes row 0,
// and a new editor is opened there and filled.
void FindAndReplaceView::syncEditor()
{
    const auto editing = m_page->editingItemId();
    const QModelIndex wanted = editing ? m_page->indexOf(*editing) : QModelIndex();
    // After a model reset the old index is already invalid, so there is nothing to close and the
    // first test skips the call.
    if (m_editorIndex.isValid() && m_editorIndex != wanted && m_list->isPersistentEditorOpen(m_editorIndex))
        m_list->closePersistentEditor(m_editorIndex);
    // Must be set before the editor is opened, because editRow below finds the fields through it.
    m_editorIndex = wanted;
    if (!wanted.isValid())
        return;
    if (!m_list->isPersistentEditorOpen(wanted)) {
        m_list->openPersistentEditor(wanted);
        // A newly made editor has no filter yet; without one, Escape and focus changes in the edit
        // row would go unnoticed.
        if (auto* fields = editRow()) {
            fields->original()->installEventFilter(this);
            fields->replacement()->installEventFilter(this);
        }
    }
    if (auto* fields = editRow()) {
        // The texts are those of the edit in progress as the page holds them, not read from the
        // model's row here.
        setTextKeepingCursor(fields->original(), m_page->editingOriginal());
        setTextKeepingCursor(fields->replacement(), m_page->editingReplacement());
        // Repeats the focus step of sync, because a dataChanged signal comes straight here and
        // would otherwise leave a new editor unfocused.
        if (m_page->focus() == FindAndReplacePage::Focus::editOriginal && !fields->original()->hasFocus())
            fields->original()->setFocus();
        else if (m_page->focus() == FindAndReplacePage::Focus::editReplacement && !fields->replacement()->hasFocus())
            fields->replacement()->setFocus();
    }
}

// Three rows with a hint of 40 and no frame give a height of 120. With no rows the hint is not
// asked for and the height is the frame alone. The sum holds only while rows are equally tall and
// have no spacing between them.
void FindAndReplaceView::fitList()
{
    const int rows = m_page->rowCount();
    const int rowHeight = rows > 0 ? m_list->sizeHintForRow(0) : 0;
    m_list->setFixedHeight(rows * rowHeight + 2 * m_list->frameWidth());
}

// Returning true swallows the event. Presses that hit no row button, and everything else from the
// viewport, go on to the list as usual.
bool FindAndReplaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport())
        return event->type() == QEvent::MouseButtonPress && pressRowButton(static_cast<QMouseEvent*>(event));
    Views::ReplacementFields* editing = editRow();
    const bool inAddRow = watched == m_addRow->original() || watched == m_addRow->replacement();
    const bool inEditRow = editing && (watched == editing->original() || watched == editing->replacement());
    if (!inAddRow && !inEditRow)
        return QWidget::eventFilter(watched, event);
    // Swallowed, so that Escape cancels the row without also reaching a surrounding dialog, which
    // would close on it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (inAddRow)
            m_page->escapeAddRow();
        else
            m_page->escapeEditRow();
        return true;
    }
    // Tells the page where the user put the focus, so that the next sync does not pull it back to
    // another field. The event is still passed on, since the field needs it too. In the last two
    // branches editing cannot be null: the early return above has ruled that out.
    if (event->type() == QEvent::FocusIn) {
        using Focus = FindAndReplacePage::Focus;
        if (watched == m_addRow->original())
            m_page->setFocus(Focus::addOriginal);
        else if (watched == m_addRow->replacement())
            m_page->setFocus(Focus::addReplacement);
        else if (watched == editing->original())
            m_page->setFocus(Focus::editOriginal);
        else
            m_page->setFocus(Focus::editReplacement);
    }
    return QWidget::eventFilter(watched, event);
}

// The event comes from the viewport, so its position fits indexAt and visualRect without
// conversion. The button areas come from the delegate's static methods, which keeps the clickable
// places tied to its layout.
bool FindAndReplaceView::pressRowButton(const QMouseEvent* press)
{
    if (press->button() != Qt::LeftButton)
        return false;
    const QPoint position = press->position().toPoint();
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return false;
    const QRect row = m_list->visualRect(index);
    // A copy of the id stays good while beginEdit or remove changes the rows; the index might not.
    const QUuid id = index.data(FindAndReplacePage::IdRole).toUuid();
    if (Views::FindAndReplaceRowDelegate::editButtonRect(row).contains(position)) {
        m_page->beginEdit(id);
        return true;
    }
    if (Views::FindAndReplaceRowDelegate::deleteButtonRect(row).contains(position)) {
        m_page->remove(id);
        return true;
    }
    return false;
}

void FindAndReplaceView::showContextMenu(const QPoint& position)
{
    // For a scroll area the requested position is in viewport coordinates, which is why it is used
    // as it is here and mapped through the viewport below.
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid() || index.data(FindAndReplacePage::IsEditingRole).toBool())
        return;
    // exec runs an event loop of its own, during which rows may move or go. The action therefore
    // holds the id, not the index.
    const QUuid id = index.data(FindAndReplacePage::IdRole).toUuid();
    QMenu menu(this);
    menu.addAction(symbol("doc.on.doc"), tr("Duplicate"), this, [this, id] { m_page->duplicate(id); });
    menu.exec(m_list->viewport()->mapToGlobal(position));
}
