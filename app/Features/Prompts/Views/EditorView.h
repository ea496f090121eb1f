#pragma once

#include "Features/Prompts/Models/EditorState.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class Sheet;

namespace Styles {
class StyledButton;
}

namespace Prompts {

// The sheet in which a prompt is written: its icon and title, its body,
// Cancel and Save. It stays open until the save succeeds; a refusal shows
// the reason inside the sheet and keeps what was typed. Return in the title
// moves to the body, Ctrl+Return saves, Escape cancels.
class EditorView : public QWidget {
    Q_OBJECT
public:
    EditorView(EditorState* state, QWidget* parent = nullptr);

    // Opens a window-modal sheet over `parent` for `prompt` (none for a new
    // one), titled "Add Prompt" or "Edit Prompt", with the focus in the
    // title. A new prompt's body starts as `newPromptBody`. The sheet
    // deletes itself when closed.
    static Sheet* present(const std::optional<Prompt>& prompt, EditorState::SaveHandler onSave, QWidget* parent,
        const QString& newPromptBody = {});

    EditorState* state() const { return m_state; }

Q_SIGNALS:
    void saved();
    void cancelled();

private:
    void sync();
    void commit();
    void toggleIconPicker();

    EditorState* m_state;
    QToolButton* m_iconButton;
    QLineEdit* m_title;
    QPlainTextEdit* m_body;
    QLabel* m_error;
    Styles::StyledButton* m_save;
};

} // namespace Prompts
