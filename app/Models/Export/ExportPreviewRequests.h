#pragma once

#include <QObject>
#include <QString>

// The application-wide request to open the export wizard of one job. The
// export menu posts it; only the transcript screen of the job with that id
// answers, so a request never opens a wizard in every open window.
class ExportPreviewRequests : public QObject {
    Q_OBJECT

public:
    // The shared instance; lives on the main thread.
    static ExportPreviewRequests& shared();

    void post(const QString& jobId) { Q_EMIT openExportPreview(jobId); }

Q_SIGNALS:
    void openExportPreview(const QString& jobId);

private:
    using QObject::QObject;
};
