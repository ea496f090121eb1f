#pragma once

#include "Features/Summarization/Models/ModelsPagePresenter.h"

#include <QIcon>
#include <QWidget>

#include <functional>

namespace Summarization {

// The mark of a language-model provider: our own artwork, named after the
// provider's raw value.
QIcon providerMark(Karvex::Provider provider);

// One configured model on the "Intelligence Models" page: mark, title and
// provider, the badges of what it serves, edit and remove; the context menu
// of its name chooses it for dictation or summaries.
class ModelConfigurationRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onUseForDictation;
        std::function<void()> onDelete;
        std::function<void()> onEdit;
    };

    ModelConfigurationRow(const ModelsPagePresenter::Row& row, Actions actions, QWidget* parent = nullptr);

private:
    void showMenu(const QPoint& position);

    ModelsPagePresenter::Row m_row;
    Actions m_actions;
};

} // namespace Summarization
