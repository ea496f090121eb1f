#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;
class Settings;

namespace Summarization {

// The question field: grows from one line to two, Return breaks the line,
// and while empty and unfocused it shows what it is for.
class PromptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptEditor(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int editorHeight() const;
};

// The strip at the bottom of the summary pane: a free question, the prompt
// menu, and Run (or Cancel while a summary is produced). It stores the
// selected prompt itself and reports everything else.
class PromptsPanelView : public QWidget {
    Q_OBJECT
public:
    using PromptSource = std::function<QList<Prompts::Prompt>()>;

    PromptsPanelView(::Settings& settings, PromptSource prompts, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setLoading(bool isLoading);
    bool isLoading() const { return m_isLoading; }

    PromptEditor* editor() const { return m_editor; }
    QToolButton* promptButton() const { return m_promptButton; }
    QToolButton* runButton() const { return m_runButton; }
    // The prompt menu as it is built when it opens.
    QMenu* promptMenu() const { return m_menu; }
    void rebuildMenu();

Q_SIGNALS:
    void textEdited(const QString& text);
    void runRequested();
    void cancelRequested();
    void addPromptRequested();
    // `changed`: the pick changed the selected prompt.
    void promptSelected(const Prompts::Prompt& prompt, bool changed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void runOrCancel();
    void updateRunButton();

    ::Settings& m_settings;
    PromptSource m_prompts;
    PromptEditor* m_editor;
    QToolButton* m_promptButton;
    QToolButton* m_runButton;
    QMenu* m_menu;
    bool m_isLoading = false;
};

} // namespace Summarization
