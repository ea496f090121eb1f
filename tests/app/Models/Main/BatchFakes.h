#pragma once

#include "Features/History/Models/Model.h"
#include "Screens/Main/Models/BatchTranscribe.h"
#include "Utilities/FileSystem/FilePanels.h"

#include <QList>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <optional>

// A folder chooser and save panel whose answers the test sets; keeps what
// it was asked.
class FakeBatchPanels final : public FilePanels {
public:
    std::optional<QUrl> saveAnswer;
    // Empty stands for a cancelled dialog.
    QList<QUrl> openAnswer;
    QList<OpenOptions> opened;
    QList<SaveOptions> saved;

    std::optional<QUrl> runSavePanel(const SaveOptions& options) override
    {
        saved.append(options);
        return saveAnswer;
    }
    std::optional<QUrl> runOpenPanel(const OpenOptions& options) override
    {
        // Goes through the list variant, so the request is recorded exactly once and both calls
        // share one answer.
        const QList<QUrl> chosen = runOpenPanelForItems(options);
        return chosen.isEmpty() ? std::nullopt : std::optional(chosen.first());
    }
    QList<QUrl> runOpenPanelForItems(const OpenOptions& options) override
    {
        opened.append(options);
        return openAnswer;
    }
    int foldersAsked() const
    {
        int count = 0;
        // Only requests that allow directories count; a dialog for picking files would not.
        for (const OpenOptions& options : opened)
            count += options.canChooseDirectories ? 1 : 0;
        return count;
    }
};

// Answers every conflict question the same way and keeps the names asked
// about.
class FakeConflictAsker final : public Model::BatchTranscribe::ConflictAsker {
public:
    Model::BatchTranscribe::FileConflictResolution answer = Model::BatchTranscribe::FileConflictResolution::skip;
    QStringList asked;

    Model::BatchTranscribe::FileConflictResolution ask(const QUrl& destination) override
    {
        // Keeps the file name without its folder, which is all the tests compare.
        asked.append(destination.fileName());
        return answer;
    }
};

// A history whose loads are counted.
class CountingHistory final : public History::Model {
public:
    int loads = 0;
    QFuture<void> load() override
    {
        ++loads;
        // The future is already finished when it is returned, so a caller that waits for the load
        // goes straight on. The promise must be finished before it is destroyed, or the future
        // would be cancelled.
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }
};
