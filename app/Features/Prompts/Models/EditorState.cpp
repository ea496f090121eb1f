/*
 * Holds the editor's working copy of a prompt and tells its observers when it changes. The setters
 * store a value as typed and emit changed() only when it differs, so a view that writes back what
 * it was just given sets off no loop. commit() checks validity, trims, calls the save handler and
 * keeps its answer as the refusal.
 */
#include "Features/Prompts/Models/EditorState.h"

#include "Features/Prompts/Models/StoredPrompt.h"

namespace Prompts {

EditorState::EditorState(const std::optional<Prompt>& prompt, SaveHandler onSave, QObject* parent)
    : QObject(parent)
    , m_titleText(prompt ? tr("Edit Prompt") : tr("Add Prompt"))
    , m_title(prompt ? prompt->title : QString())
    , m_userBody(prompt ? prompt->userBody : QString())
    , m_icon(prompt ? prompt->icon : StoredPrompt::defaultIcon)
    , m_iconColor(prompt ? PromptColor::fromRawValue(prompt->iconColor).value_or(PromptColor::blue)
                         : PromptColor(PromptColor::blue))
    , m_onSave(std::move(onSave))
{
}

void EditorState::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void EditorState::setUserBody(const QString& body)
{
    if (body == m_userBody)
        return;
    m_userBody = body;
    Q_EMIT changed();
}

void EditorState::setIcon(const QString& icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    Q_EMIT changed();
}

void EditorState::setIconColor(PromptColor color)
{
    if (color == m_iconColor)
        return;
    m_iconColor = color;
    Q_EMIT changed();
}

bool EditorState::isValid() const
{
    return !m_title.trimmed().isEmpty() && !m_userBody.trimmed().isEmpty();
}

bool EditorState::commit()
{
    if (!isValid())
        return false;
    // An empty handler counts as a successful save. Trimming happens only in the arguments, so the
    // fields keep the typed white space.
    const std::optional<QString> refusal
        = m_onSave ? m_onSave(m_title.trimmed(), m_userBody.trimmed(), m_icon, m_iconColor.rawValue()) : std::nullopt;
    // A second refusal with the same text emits nothing.
    if (refusal != m_errorMessage) {
        m_errorMessage = refusal;
        Q_EMIT changed();
    }
    return !refusal;
}

} // namespace Prompts
