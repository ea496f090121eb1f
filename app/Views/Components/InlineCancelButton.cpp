#include "Views/Components/InlineCancelButton.h"

InlineCancelButton::InlineCancelButton(std::function<void()> action, QWidget* parent)
    : Styles::StyledButton(tr("Cancel"), Styles::inlineCancelStyle(), parent)
    , m_action(std::move(action))
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}
