#pragma once

#include "Features/History/Models/Model.h"

#include <QPointer>

namespace Model {
class JobScreen;
}

namespace History {

// Where a job the history deletes may be in use, as the application sees
// it: the job open in the main window, and transcriptions running anywhere
// else in the process.
class OpenJobs final : public JobsInUse {
public:
    explicit OpenJobs(::Model::JobScreen& main);

    bool worksElsewhere(const QString& id) const override;
    // Cancels and awaits the open job's work, then closes it.
    QFuture<void> release(const QString& id) override;

private:
    QPointer<::Model::JobScreen> m_main;
};

} // namespace History
