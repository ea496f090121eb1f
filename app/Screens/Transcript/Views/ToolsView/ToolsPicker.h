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

// What every pull-down of the bar shares: the menu it owns, emptied and
// filled anew before each showing, and a face drawn again whenever the
// bar's model changes.
class Picker : public Styles::StyledMenuButton {
    Q_OBJECT

public:
    QMenu* pickerMenu() const { return m_menu; }
    void rebuild();

protected:
    Picker(ToolsBarModel* model, const QString& name, const QString& menuName, QWidget* parent);
    // Paints the face and fills the menu the first time; a derived picker
    // calls it at the end of its constructor, once it can do both.
    void start();
    // Only called while the bar's model lives.
    virtual void updateFace(ToolsBarModel& model) = 0;
    // Adds the entries to the emptied menu. They hold the guarded `model`:
    // the bar's model may be gone by the time one is chosen.
    virtual void fill(QMenu& menu, const QPointer<ToolsBarModel>& model) = 0;

private:
    void followModel();

    QPointer<ToolsBarModel> m_model;
    QMenu* m_menu;
};

// The job's speech model: downloaded local models by language group, then
// configured cloud models by provider, then "Manage Models".
class ModelMenu : public Picker {
    Q_OBJECT

public:
    explicit ModelMenu(ToolsBarModel* model, QWidget* parent = nullptr);

private:
    void updateFace(ToolsBarModel& model) override;
    void fill(QMenu& menu, const QPointer<ToolsBarModel>& model) override;
};

// The job's spoken language; fixed and disabled for a model of one language.
class LanguageMenu : public Picker {
    Q_OBJECT

public:
    explicit LanguageMenu(ToolsBarModel* model, QWidget* parent = nullptr);

private:
    void updateFace(ToolsBarModel& model) override;
    void fill(QMenu& menu, const QPointer<ToolsBarModel>& model) override;
};

} // namespace ToolsPicker

} // namespace TranscriptView
