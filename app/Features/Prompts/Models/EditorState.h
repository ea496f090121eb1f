#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Features/Prompts/Models/PromptColor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Prompts {

// What the prompt editor holds between opening and saving: the title, body,
// icon and colour being written, and the refusal of the last save. Nothing
// reaches the presenter before a save.
class EditorState : public QObject {
    Q_OBJECT
public:
    // Takes the trimmed title and body, the icon and the colour's raw value;
    // answers none when saved, else the text to show in the editor.
    using SaveHandler = std::function<std::optional<QString>(
        const QString& title, const QString& body, const QString& icon, const QString& iconColor)>;

    // Starts from `prompt`, or for a new prompt from an empty title and body,
    // "doc.text" and blue. A colour that names none starts as blue.
    EditorState(const std::optional<Prompt>& prompt, SaveHandler onSave, QObject* parent = nullptr);

    // "Add Prompt" or "Edit Prompt".
    QString titleText() const { return m_titleText; }

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString userBody() const { return m_userBody; }
    void setUserBody(const QString& body);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    PromptColor iconColor() const { return m_iconColor; }
    void setIconColor(PromptColor color);

    // Both the title and the body hold more than white space.
    bool isValid() const;
    // The store's refusal of the last save; cleared by the next one.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Hands the values over when they are valid. True when the save
    // succeeded and the editor may close; a refusal keeps what was typed.
    bool commit();

Q_SIGNALS:
    // Any of the values, the validity or the refusal changed.
    void changed();

private:
    QString m_titleText;
    QString m_title;
    QString m_userBody;
    QString m_icon;
    PromptColor m_iconColor = PromptColor::blue;
    std::optional<QString> m_errorMessage;
    SaveHandler m_onSave;
};

} // namespace Prompts
