#pragma once

#include "Views/Styles/StyledMenuButton.h"

#include <QPointer>

class QMenu;

namespace TranscriptView {

class ToolsBarModel;

// The pull-down menus of the transcript tools bar. Each is a compact menu
// button whose menu is rebuilt from the bar's lists every time it is about
// to show, and whose face follows the job.
namespace ToolsPicker {

// The job's speech model: downloaded local models by language group, then
// configured cloud models by provider, then "Manage Models".
class ModelMenu : public Styles::StyledMenuButton {
    Q_OBJECT

public:
    explicit ModelMenu(ToolsBarModel* model, QWidget* parent = nullptr);

    QMenu* pickerMenu() const { return m_menu; }
    void rebuild();

private:
    void updateFace();

    QPointer<ToolsBarModel> m_model;
    QMenu* m_menu;
};

// The job's spoken language; fixed and disabled for a model of one language.
class LanguageMenu : public Styles::StyledMenuButton {
    Q_OBJECT

public:
    explicit LanguageMenu(ToolsBarModel* model, QWidget* parent = nullptr);

    QMenu* pickerMenu() const { return m_menu; }
    void rebuild();

private:
    void updateFace();

    QPointer<ToolsBarModel> m_model;
    QMenu* m_menu;
};

} // namespace ToolsPicker

} // namespace TranscriptView
