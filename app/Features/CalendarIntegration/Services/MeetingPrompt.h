#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"

namespace CalendarIntegration {

// Where the meeting monitor hands a meeting about to start, once the user's
// settings ask for meetings to be recorded: the recorder, which decides
// whether to offer it. The calendar knows no recorder; the shell gives the
// monitor the recorder's prompt.
class MeetingPrompt {
public:
    virtual ~MeetingPrompt() = default;

    virtual void offer(const Meeting& meeting) = 0;
};

} // namespace CalendarIntegration
