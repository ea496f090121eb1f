#include "Features/Prompts/Views/ScopedListView.h"

#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Features/Prompts/Services/Storage.h"
#include "Features/Prompts/Views/EditorView.h"
#include "Features/Prompts/Views/IconPickerView.h"
#include "Views/Styles/Symbols.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace Prompts {

namespace {

QPalette secondary(QPalette palette)
{
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
    return palette;
}

QPushButton* footerButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(Styles::symbolIcon(symbol, parent->style()), text, parent);
    button->setFlat(true);
    button->setPalette(secondary(button->palette()));
    return button;
}

} // namespace

ScopedListView::ScopedListView(Scope scope, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_presenter(new ScopedListPresenter(scope, settings, Registry::shared(), Storage::shared(), this))
{
    build();
}

ScopedListView::ScopedListView(ScopedListPresenter* presenter, QWidget* parent)
    : QWidget(parent)
    , m_presenter(presenter)
{
    build();
}

void ScopedListView::build()
{
    const QString addIdentifier = m_presenter->addButtonIdentifier();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 8, 0, 0);
    auto* title = new QLabel(tr("Prompts"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    m_headerAdd = new QToolButton(this);
    m_headerAdd->setObjectName(addIdentifier);
    m_headerAdd->setAccessibleName(tr("Add prompt"));
    m_headerAdd->setAutoRaise(true);
    m_headerAdd->setIcon(Styles::symbolIcon(QStringLiteral("plus.circle"), style()));
    m_headerAdd->setToolTip(tr("Add prompt"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_headerAdd);
    column->addLayout(header);

    auto* box = new QGroupBox(this);
    auto* boxLayout = new QVBoxLayout(box);

    m_emptyState = new QWidget(box);
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->setSpacing(12);
    emptyLayout->setContentsMargins(0, 16, 0, 16);
    auto* emptyIcon = new QLabel(m_emptyState);
    emptyIcon->setObjectName(QStringLiteral("PromptsEmptyStateImage"));
    emptyIcon->setPixmap(Styles::tintedSymbol(m_presenter->emptyStateSymbol(),
        emptyIcon->palette().color(QPalette::PlaceholderText), 36, devicePixelRatioF(), style()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_emptyState);
    m_emptyText->setObjectName(QStringLiteral("PromptsEmptyStateText"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setMinimumHeight(24);
    m_emptyText->setPalette(secondary(m_emptyText->palette()));
    auto* emptyAdd = new QPushButton(Styles::symbolIcon(QStringLiteral("plus"), style()), tr("Add Prompt"), m_emptyState);
    emptyAdd->setObjectName(addIdentifier);
    emptyAdd->setAccessibleName(tr("Add prompt"));
    emptyAdd->setAutoDefault(false);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    boxLayout->addWidget(m_emptyState);

    m_list = new QListView(box);
    m_list->setObjectName(QStringLiteral("PromptsList"));
    m_list->setModel(m_presenter);
    auto* delegate = new PromptRowDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    boxLayout->addWidget(m_list);
    column->addWidget(box);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    m_deleteAll = footerButton(QStringLiteral("trash"), tr("Delete All"), this);
    m_deleteAll->setObjectName(QStringLiteral("PromptsDeleteAllButton"));
    auto* restore = footerButton(QStringLiteral("arrow.counterclockwise.circle"), tr("Restore defaults"), this);
    restore->setObjectName(QStringLiteral("PromptsRestoreButton"));
    footer->addWidget(m_deleteAll);
    footer->addWidget(restore);
    column->addLayout(footer);

    connect(m_headerAdd, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(emptyAdd, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(m_deleteAll, &QPushButton::clicked, this, [this] {
        confirmation(tr("Delete All Prompts?"),
            tr("All prompts will be permanently deleted. This action cannot be undone."), tr("Delete All"),
            [this] { m_presenter->deleteAllPrompts(); });
    });
    connect(restore, &QPushButton::clicked, this, [this] {
        confirmation(tr("Restore defaults?"), m_presenter->restoreConfirmationText(), tr("Restore"),
            [this] { m_presenter->resetBuiltIns(); });
    });
    connect(delegate, &PromptRowDelegate::partClicked, this, &ScopedListView::rowClicked);
    connect(m_list, &QListView::customContextMenuRequested, this, &ScopedListView::showContextMenu);
    connect(m_presenter, &ScopedListPresenter::stateChanged, this, &ScopedListView::sync);
    connect(m_presenter, &ScopedListPresenter::errorMessageChanged, this, &ScopedListView::showError);
    connect(m_presenter, &QAbstractItemModel::rowsInserted, this, &ScopedListView::fitListHeight);
    connect(m_presenter, &QAbstractItemModel::rowsRemoved, this, &ScopedListView::fitListHeight);
    connect(m_presenter, &QAbstractItemModel::modelReset, this, &ScopedListView::fitListHeight);
    sync();
}

void ScopedListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_presenter->loadPrompts();
}

void ScopedListView::sync()
{
    m_emptyState->setVisible(m_presenter->showsEmptyState());
    m_emptyText->setText(m_presenter->emptyStateText());
    m_list->setVisible(m_presenter->rowCount() > 0);
    m_deleteAll->setVisible(m_presenter->showsDeleteAll());
    fitListHeight();
    if (m_picker) {
        if (const std::optional<Prompt> prompt = promptOf(m_picker->property("promptId").toUuid())) {
            m_picker->setSelectedIcon(prompt->icon);
            m_picker->setSelectedColor(PromptColor::fromRawValue(prompt->iconColor).value_or(PromptColor::blue));
        }
    }
}

void ScopedListView::fitListHeight()
{
    // The list grows with its rows; the page around it scrolls.
    int height = 0;
    for (int row = 0; row < m_presenter->rowCount(); ++row)
        height += m_list->sizeHintForRow(row);
    m_list->setFixedHeight(height + 2 * m_list->frameWidth());
}

std::optional<Prompt> ScopedListView::promptOf(const QUuid& id) const
{
    for (const Prompt& prompt : m_presenter->prompts()) {
        if (prompt.id == id)
            return prompt;
    }
    return std::nullopt;
}

void ScopedListView::openEditor(const std::optional<Prompt>& prompt)
{
    EditorView::present(
        prompt,
        [this, prompt](const QString& title, const QString& body, const QString& icon, const QString& color) {
            return m_presenter->save(prompt, title, body, icon, color);
        },
        this);
}

void ScopedListView::rowClicked(const QModelIndex& index, PromptRowDelegate::Part part)
{
    const Prompt prompt = index.data(ScopedListPresenter::PromptRole).value<Prompt>();
    switch (part) {
    case PromptRowDelegate::Part::icon:
        openIconPicker(prompt, PromptRowDelegate::iconRect(m_list->visualRect(index)));
        break;
    case PromptRowDelegate::Part::title:
    case PromptRowDelegate::Part::edit:
        openEditor(prompt);
        break;
    case PromptRowDelegate::Part::remove:
        confirmDelete(prompt);
        break;
    case PromptRowDelegate::Part::none:
        break;
    }
}

void ScopedListView::openIconPicker(const Prompt& prompt, const QRect& anchor)
{
    if (m_picker)
        m_picker->close();
    const QUuid id = prompt.id;
    auto* picker = new IconPickerView(prompt.icon,
        PromptColor::fromRawValue(prompt.iconColor).value_or(PromptColor::blue), IconPickerView::defaultSource(), this);
    picker->setProperty("promptId", id);
    // Each write starts from the prompt as last loaded, so an icon and then a
    // colour both stay.
    connect(picker, &IconPickerView::iconPicked, this, [this, id](const QString& icon) {
        if (const std::optional<Prompt> current = promptOf(id))
            m_presenter->updatePromptIcon(*current, icon, current->iconColor);
    });
    connect(picker, &IconPickerView::colorPicked, this, [this, id](PromptColor color) {
        if (const std::optional<Prompt> current = promptOf(id))
            m_presenter->updatePromptIcon(*current, current->icon, color.rawValue());
    });
    m_picker = picker;
    picker->popup(m_list->viewport(), anchor);
}

void ScopedListView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    const Prompt prompt = index.data(ScopedListPresenter::PromptRole).value<Prompt>();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Styles::symbolIcon(QStringLiteral("doc.on.doc"), style()), tr("Duplicate"), this,
        [this, prompt] { m_presenter->duplicatePrompt(prompt); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

QMessageBox* ScopedListView::confirmation(const QString& title, const QString& message, const QString& action,
    std::function<void()> onConfirm, std::function<void()> onCancel)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // A prompt's title is shown as typed, never as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* confirm = box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this,
        [confirm, onConfirm = std::move(onConfirm), onCancel = std::move(onCancel)](QAbstractButton* clicked) {
            if (clicked == confirm) {
                if (onConfirm)
                    onConfirm();
            } else if (onCancel) {
                onCancel();
            }
        });
    box->open();
    return box;
}

void ScopedListView::confirmDelete(const Prompt& prompt)
{
    m_presenter->requestDelete(prompt);
    confirmation(tr("Delete Prompt?"), ScopedListPresenter::deleteConfirmationText(prompt), tr("Delete"),
        [this] { m_presenter->confirmDelete(); }, [this] { m_presenter->cancelDelete(); });
}

void ScopedListView::showError()
{
    const std::optional<QString> message = m_presenter->errorMessage();
    if (m_alert) {
        // The alert being replaced must not clear the new message.
        disconnect(m_alert, nullptr, m_presenter, nullptr);
        m_alert->close();
    }
    if (!message)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Prompt Error"), *message, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    QPushButton* ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(alert, &QMessageBox::finished, m_presenter, &ScopedListPresenter::clearError);
    m_alert = alert;
    alert->open();
}

} // namespace Prompts
