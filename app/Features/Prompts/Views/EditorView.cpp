#include "Features/Prompts/Views/EditorView.h"

#include "Features/Prompts/Views/IconPickerView.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Views/Components/Sheet.h"
#include "Views/Styles/StyledButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Prompts {

namespace {

constexpr int outerPadding = 16;
constexpr int groupSpacing = 16;
constexpr int controlHeight = 26;
constexpr int bodyMinHeight = 140;
constexpr double iconSymbolSize = 18;

QLabel* formLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.95);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

EditorView::EditorView(EditorState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    // The whole sheet is the editor's, so nothing of the sheet shows beside it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outerPadding, 12, outerPadding, outerPadding);
    column->setSpacing(0);

    auto* titleGroup = new QVBoxLayout;
    titleGroup->setSpacing(8);
    titleGroup->addWidget(formLabel(tr("Title"), this));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_iconButton = new QToolButton(this);
    m_iconButton->setObjectName(QStringLiteral("PromptEditorIconButton"));
    m_iconButton->setAutoRaise(true);
    m_iconButton->setIconSize(QSize(controlHeight, controlHeight));
    m_iconButton->setToolTip(tr("Choose icon"));
    m_iconButton->setAccessibleName(tr("Choose icon"));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("PromptEditorTitleField"));
    m_title->setPlaceholderText(tr("General"));
    m_title->setAccessibleName(tr("Title"));
    m_title->setFixedHeight(std::max(controlHeight, m_title->sizeHint().height()));
    m_title->setText(state->title());
    titleRow->addWidget(m_iconButton);
    titleRow->addWidget(m_title, 1);
    titleGroup->addLayout(titleRow);
    column->addLayout(titleGroup);
    column->addSpacing(groupSpacing);

    auto* bodyGroup = new QVBoxLayout;
    bodyGroup->setSpacing(8);
    bodyGroup->addWidget(formLabel(tr("Prompt"), this));
    m_body = new QPlainTextEdit(this);
    m_body->setObjectName(QStringLiteral("PromptEditorBodyField"));
    m_body->setAccessibleName(tr("Prompt"));
    m_body->setMinimumHeight(bodyMinHeight);
    m_body->setTabChangesFocus(true);
    m_body->setPlainText(state->userBody());
    bodyGroup->addWidget(m_body, 1);
    column->addLayout(bodyGroup, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("PromptEditorError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette warning = m_error->palette();
    warning.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    m_error->setPalette(warning);
    column->addSpacing(8);
    column->addWidget(m_error);
    column->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new Styles::StyledButton(tr("Cancel"), Styles::CustomGrayButtonStyle{}, this);
    cancel->setObjectName(QStringLiteral("PromptEditorCancelButton"));
    m_save = new Styles::StyledButton(tr("Save"), Styles::CustomBlueButtonStyle{true, {}, {}}, this);
    m_save->setObjectName(QStringLiteral("PromptEditorSaveButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &EditorView::commit);
    }

    connect(m_title, &QLineEdit::textEdited, state, &EditorState::setTitle);
    connect(m_title, &QLineEdit::returnPressed, m_body, qOverload<>(&QWidget::setFocus));
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { m_state->setUserBody(m_body->toPlainText()); });
    connect(m_iconButton, &QToolButton::clicked, this, &EditorView::toggleIconPicker);
    connect(cancel, &QAbstractButton::clicked, this, &EditorView::cancelled);
    connect(m_save, &QAbstractButton::clicked, this, &EditorView::commit);
    connect(state, &EditorState::changed, this, &EditorView::sync);
    sync();
}

Sheet* EditorView::present(
    const std::optional<Prompt>& prompt, EditorState::SaveHandler onSave, QWidget* parent, const QString& newPromptBody)
{
    auto* state = new EditorState(prompt, std::move(onSave));
    if (!prompt)
        state->setUserBody(newPromptBody);
    auto* view = new EditorView(state);
    auto* sheet = new Sheet(view, nullptr, true, state->titleText(), parent);
    state->setParent(sheet);
    sheet->setObjectName(QStringLiteral("PromptEditorSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(460, 360);
    connect(view, &EditorView::saved, sheet, &QDialog::accept);
    connect(view, &EditorView::cancelled, sheet, &QDialog::reject);
    sheet->open();
    view->m_title->setFocus();
    return sheet;
}

void EditorView::sync()
{
    m_iconButton->setIcon(
        PromptIconView::makeIcon(m_state->icon(), m_state->iconColor(), iconSymbolSize, controlHeight));
    m_save->setEnabled(m_state->isValid());
    m_error->setText(m_state->errorMessage().value_or(QString()));
    m_error->setVisible(m_state->errorMessage().has_value());
}

void EditorView::commit()
{
    if (m_state->commit())
        Q_EMIT saved();
}

void EditorView::toggleIconPicker()
{
    // A closed picker lingers until it is deleted; only an open one toggles.
    for (IconPickerView* open : findChildren<IconPickerView*>()) {
        if (open->isVisible()) {
            open->close();
            return;
        }
    }
    auto* picker = new IconPickerView(m_state->icon(), m_state->iconColor(), IconPickerView::defaultSource(), this);
    connect(picker, &IconPickerView::iconPicked, m_state, &EditorState::setIcon);
    connect(picker, &IconPickerView::colorPicked, m_state, &EditorState::setIconColor);
    // The sheet grows to hold the whole picker below the button, so its
    // colours never fall outside the sheet.
    picker->adjustSize();
    QWidget* sheet = window();
    const int below = m_iconButton->mapTo(sheet, m_iconButton->rect().bottomLeft()).y() + 4;
    const QSize needed(picker->width() + 2 * IconPickerView::windowInset,
        below + picker->height() + IconPickerView::windowInset);
    if (sheet != this && (sheet->width() < needed.width() || sheet->height() < needed.height()))
        sheet->resize(sheet->size().expandedTo(needed));
    picker->popup(m_iconButton, m_iconButton->rect());
}

} // namespace Prompts
