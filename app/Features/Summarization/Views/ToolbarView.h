#pragma once

#include "Features/Summarization/Models/ToolbarModel.h"

#include <QWidget>

#include <memory>

class QToolButton;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class LanguageSelectorView;
class LLMModelSelectorView;

// The row along the top of the summary pane: the model and language
// selectors, refresh (only when the pane offers it), clear, the properties
// toggle and, at the trailing edge, copy. Icon-only buttons whose tooltips
// are also their accessible names. Thin over `ToolbarModel`.
class ToolbarView : public QWidget {
    Q_OBJECT
public:
    ToolbarView(std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, ToolbarModel::Actions actions,
        QWidget* parent = nullptr, std::shared_ptr<Clipboard> clipboard = {}, ToolbarModel::Scheduler scheduler = {});

    ToolbarModel& model() const { return *m_model; }
    // The pane's summary text: the Markdown source as far as produced.
    void setSummaryText(const QString& text);

    LLMModelSelectorView* modelSelector() const { return m_modelSelector; }
    LanguageSelectorView* languageSelector() const { return m_languageSelector; }
    // Null when the pane offers no refresh.
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* propertiesButton() const { return m_properties; }
    QToolButton* copyButton() const { return m_copy; }

private:
    QToolButton* button(const QString& name, const QString& symbol, const QString& title, const QString& tip);
    void update();
    // Clear deletes the stored summary for good, so it asks first.
    void confirmClear();

    ToolbarModel* m_model;
    LLMModelSelectorView* m_modelSelector;
    LanguageSelectorView* m_languageSelector;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_clear;
    QToolButton* m_properties;
    QToolButton* m_copy;
};

} // namespace Summarization
