#pragma once

#include "Utilities/Fatals/ModalAlert.h"

namespace Views {

// Modal alerts as message boxes over the active window.
class MessageBoxAlertPresenter : public ModalAlertPresenter {
public:
    void runModal(const ModalAlert& alert) override;
};

} // namespace Views
