#pragma once

#include "Processing/Downloading/Download.h"
#include "Models/ShownJob/Alert.h"
#include "Models/ShownJob/ShownJob.h"

#include <QFuture>
#include <QObject>
#include <QUrl>

class Settings;

namespace Model {

// What the features may see and do of the screen that shows one job at a
// time: the job on screen and whether it still works, a file opened as the
// job, the alert, the download from a web address, and the factory of the
// jobs it shows. The main window's model implements it; the shell hands that
// model to the features that need it. Main thread only.
class JobScreen : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const ShownJobPtr& currentJob() const = 0;
    // Clearing it returns the screen to its landing page.
    virtual void setCurrentJob(ShownJobPtr job) = 0;
    // Whether the job on screen still works (its stage is not finished, or
    // it writes a summary).
    virtual bool currentJobWorks() const = 0;
    // Turns `url` into the job on screen, or raises the alert; completes
    // when the job is current or its making failed.
    virtual QFuture<void> openFile(const QUrl& url, Settings& settings) = 0;
    virtual Alert& alert() = 0;
    // The download of media from a web address; `none` while none runs.
    virtual Download& currentDownload() = 0;
    virtual JobFactory& jobs() const = 0;
    // The choice of "Align files by", kept by the screen.
    virtual void setTrailingAlignment(bool value) = 0;

Q_SIGNALS:
    void currentJobChanged();
    // Each change of `currentJobWorks`, also one that comes with another job
    // on screen.
    void currentJobWorksChanged(bool works);
};

} // namespace Model
