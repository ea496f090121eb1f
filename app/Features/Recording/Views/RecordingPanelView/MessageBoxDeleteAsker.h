#pragma once

#include "Features/Recording/PanelContentController.h"

namespace MeetingRecording {

// Asks over the main window (or alone, with no window) whether the running
// recording is to be deleted.
class MessageBoxDeleteAsker final : public PanelContentController::DeleteAsker {
public:
    void ask(std::function<void(bool confirmed)> answer) override;
};

} // namespace MeetingRecording
