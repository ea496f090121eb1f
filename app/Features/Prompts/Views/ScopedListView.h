#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Features/Prompts/Views/PromptRowDelegate.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QToolButton;
class Settings;

namespace Prompts {

class IconPickerView;
class ScopedListPresenter;

// The management list of one scope's prompts, as a settings page embeds it:
// the "Prompts" header with its add button, the rows or the empty state,
// "Delete All" and "Restore defaults", the editor sheet, the icon popup and
// the confirmations. Everything it does goes through its presenter; it
// loads each time it comes on screen.
class ScopedListView : public QWidget {
    Q_OBJECT
public:
    // Over the shared registry and store.
    ScopedListView(Scope scope, Settings& settings, QWidget* parent = nullptr);
    // `presenter` must outlive the view.
    explicit ScopedListView(ScopedListPresenter* presenter, QWidget* parent = nullptr);

    ScopedListPresenter* presenter() const { return m_presenter; }
    QListView* listView() const { return m_list; }

    // The editor for `prompt`, or for a new prompt.
    void openEditor(const std::optional<Prompt>& prompt);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void sync();
    void fitListHeight();
    void rowClicked(const QModelIndex& index, PromptRowDelegate::Part part);
    void openIconPicker(const Prompt& prompt, const QRect& anchor);
    void showContextMenu(const QPoint& position);
    void showError();
    void confirmDelete(const Prompt& prompt);
    QMessageBox* confirmation(const QString& title, const QString& message, const QString& action,
        std::function<void()> onConfirm, std::function<void()> onCancel = {});
    std::optional<Prompt> promptOf(const QUuid& id) const;

    ScopedListPresenter* m_presenter;
    QToolButton* m_headerAdd = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyText = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<IconPickerView> m_picker;
};

} // namespace Prompts
