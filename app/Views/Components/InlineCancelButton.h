#pragma once

#include "Views/Styles/StyledButton.h"

#include <functional>

// A compact red "Cancel" placed where an operation can be stopped; runs its
// action once per click.
class InlineCancelButton : public Styles::StyledButton {
    Q_OBJECT
public:
    explicit InlineCancelButton(std::function<void()> action, QWidget* parent = nullptr);

private:
    std::function<void()> m_action;
};
