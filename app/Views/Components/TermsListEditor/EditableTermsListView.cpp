#include "Views/Components/TermsListEditor/EditableTermsListView.h"

#include "Models/Settings/TermsListModel.h"
#include "Views/Components/TermsListEditor/TermsListRowDelegate.h"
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
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Views {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPalette secondary(QPalette palette)
{
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
    return palette;
}

} // namespace

EditableTermsListView::EditableTermsListView(TermsListModel* model, const QIcon& emptyStateIcon, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    const TermsListModel::Texts& texts = model->texts();
    auto* layout = new QVBoxLayout(this);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Segments"), this);
    title->setObjectName(QStringLiteral("DictationDictionaryHeader"));
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    m_headerAdd = new QToolButton(this);
    m_headerAdd->setObjectName(QStringLiteral("EditableTermsListSubmitButton"));
    m_headerAdd->setAutoRaise(true);
    m_headerAdd->setIcon(Styles::symbolIcon(QStringLiteral("plus"), style()));
    m_headerAdd->setToolTip(tr("Add term"));
    m_headerAdd->setAccessibleName(tr("Add term"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_headerAdd);
    layout->addLayout(header);

    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("EditableTermsListSection"));
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);

    m_box = new QGroupBox(section);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setSpacing(2);

    m_addField = new QLineEdit(m_box);
    m_addField->setObjectName(QStringLiteral("EditableTermsListAddField"));
    m_addField->setPlaceholderText(texts.inputPlaceholder);
    m_addField->installEventFilter(this);
    boxLayout->addWidget(m_addField);
    m_addDivider = divider(m_box);
    boxLayout->addWidget(m_addDivider);

    m_emptyState = new QWidget(m_box);
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setSpacing(12);
    emptyLayout->setContentsMargins(0, 12, 0, 12);
    auto* icon = new QLabel(m_emptyState);
    icon->setPixmap(emptyStateIcon.pixmap(QSize(32, 32)));
    icon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(texts.emptyStateTitle, m_emptyState);
    emptyTitle->setTextFormat(Qt::PlainText);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setMinimumHeight(30);
    emptyTitle->setPalette(secondary(emptyTitle->palette()));
    auto* emptyAdd
        = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), texts.addButtonTitle, m_emptyState);
    emptyAdd->setObjectName(QStringLiteral("EditableTermsListAddButton"));
    emptyAdd->setDefault(true);
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    boxLayout->addWidget(m_emptyState);

    m_list = new QListView(m_box);
    m_list->setModel(model);
    m_list->setItemDelegate(new TermsListRowDelegate(model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    boxLayout->addWidget(m_list);
    sectionLayout->addWidget(m_box);

    auto* footer = new QHBoxLayout;
    m_footer = new QLabel(texts.footerText, section);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setWordWrap(true);
    m_footer->setPalette(secondary(m_footer->palette()));
    m_deleteAll = new QPushButton(Styles::symbolIcon(QStringLiteral("trash.fill"), style()), tr("Delete All"), section);
    m_deleteAll->setObjectName(QStringLiteral("EditableTermsListDeleteAllButton"));
    m_deleteAll->setFlat(true);
    m_deleteAll->setPalette(secondary(m_deleteAll->palette()));
    footer->addWidget(m_footer, 1);
    footer->addStretch();
    footer->addWidget(m_deleteAll);
    sectionLayout->addLayout(footer);
    sectionLayout->addStretch();
    layout->addWidget(section, 1);

    connect(m_headerAdd, &QToolButton::clicked, model, &TermsListModel::headerAddPressed);
    connect(emptyAdd, &QPushButton::clicked, model, &TermsListModel::emptyStateAddPressed);
    connect(m_deleteAll, &QPushButton::clicked, model, &TermsListModel::deleteAll);
    connect(m_addField, &QLineEdit::textEdited, model, &TermsListModel::setNewItem);
    connect(m_addField, &QLineEdit::returnPressed, model, &TermsListModel::submitNewItem);
    connect(m_list, &QListView::customContextMenuRequested, this, &EditableTermsListView::showContextMenu);
    connect(model, &TermsListModel::stateChanged, this, &EditableTermsListView::sync);
    connect(model, &TermsListModel::modelReset, this, &EditableTermsListView::sync);
    connect(model, &TermsListModel::dataChanged, this, &EditableTermsListView::syncEditor);
    sync();
}

void EditableTermsListView::sync()
{
    const bool adding = m_model->isAddingNewItem();
    m_addField->setVisible(adding);
    m_addDivider->setVisible(m_model->showsDividerUnderAddField());
    m_emptyState->setVisible(m_model->showsEmptyState());
    m_list->setVisible(m_model->rowCount() > 0);
    m_deleteAll->setVisible(m_model->showsDeleteAll());
    if (m_addField->text() != m_model->newItem())
        m_addField->setText(m_model->newItem());
    syncEditor();

    switch (m_model->focus()) {
    case TermsListModel::Focus::addField:
        m_addField->setFocus();
        break;
    case TermsListModel::Focus::editField:
        if (QWidget* editor = m_editorIndex.isValid() ? m_list->indexWidget(m_editorIndex) : nullptr)
            editor->setFocus();
        break;
    case TermsListModel::Focus::none:
        if (m_addField->hasFocus() || (m_list->focusWidget() && m_list->isAncestorOf(m_list->focusWidget())))
            setFocus();
        break;
    }
}

void EditableTermsListView::syncEditor()
{
    const auto editing = m_model->editingItemId();
    const QModelIndex wanted = editing ? m_model->indexOf(*editing) : QModelIndex();
    if (m_editorIndex.isValid() && m_editorIndex != wanted)
        m_list->closePersistentEditor(m_editorIndex);
    m_editorIndex = wanted;
    if (wanted.isValid()) {
        if (!m_list->isPersistentEditorOpen(wanted))
            m_list->openPersistentEditor(wanted);
        if (auto* field = qobject_cast<QLineEdit*>(m_list->indexWidget(wanted))) {
            field->installEventFilter(this);
            if (m_model->focus() == TermsListModel::Focus::editField)
                field->setFocus();
        }
    }
}

bool EditableTermsListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == m_addField) {
            m_model->resetAddState();
            return true;
        }
        if (m_editorIndex.isValid() && watched == m_list->indexWidget(m_editorIndex)) {
            m_model->resetEditState();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditableTermsListView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid() || !m_model->offersDuplicate())
        return;
    const QUuid id = index.data(TermsListModel::IdRole).toUuid();
    QMenu menu(this);
    menu.addAction(Styles::symbolIcon(QStringLiteral("doc.on.doc"), style()), tr("Duplicate"), this,
        [this, id] { m_model->duplicateItem(id); });
    menu.exec(m_list->viewport()->mapToGlobal(position));
}

} // namespace Views
