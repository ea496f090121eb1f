#pragma once

#include "Features/History/Models/Model.h"
#include "Features/Recording/Services/Manager.h"
#include "Models/ShownJob/ShownJob.h"
#include "Store/Files/FilesJobStore.h"

#include "Core/Error.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// A job on screen that only knows its id and whether it still runs.
class FakeJob final : public Model::ShownJob {
public:
    explicit FakeJob(QString id, bool finished = true)
        : m_id(std::move(id))
        , m_finished(finished)
    {
    }
    QString id() const override { return m_id; }
    Model::Transcript* transcript() const override { return nullptr; }
    bool justify() const override { return false; }
    bool isFinished() const override { return m_finished; }
    bool hasFailed() const override { return failed; }
    void removeMedia() override { ++mediaRemoved; }
    bool hasRunningTask() const override { return !m_finished; }
    void cancelTasksAndWait() override { ++cancelled; }
    bool isSummarizing() const override { return summarizing; }
    void leave() override { ++left; }
    QFuture<void> updateDownloadedURL(const std::optional<QUrl>& url) override
    {
        QPromise<void> promise;
        promise.start();
        if (failRecording)
            promise.setException(std::make_exception_ptr(Core::Error(QStringLiteral("The job record cannot be written"))));
        else
            downloadedURL = url;
        promise.finish();
        return promise.future();
    }
    std::optional<QString> unstoredDetails() const override { return unstored; }

    // Its work ends, as a transcription's does, or fails.
    void finish(bool failing = false)
    {
        m_finished = true;
        failed = failing;
        Q_EMIT finishedChanged();
    }
    void setSummarizing(bool value)
    {
        summarizing = value;
        Q_EMIT summarizingChanged();
    }

    std::optional<QUrl> downloadedURL;
    bool failRecording = false;
    bool failed = false;
    int mediaRemoved = 0;
    int cancelled = 0;
    int left = 0;
    bool summarizing = false;
    std::optional<QString> unstored;

private:
    QString m_id;
    bool m_finished;
};

template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

template <typename T> QFuture<T> failedFuture(const QString& message)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(Core::Error(message)));
    promise.finish();
    return promise.future();
}

// Records what it was asked to make; answers a new job, or fails as told.
class FakeJobFactory final : public Model::JobFactory {
public:
    // failsOnAWorker: the error is thrown on a worker of Qt's pool, which
    // wraps what it does not know, as the real job creation does.
    enum class Failure { none, failsLater, throwsAtOnce, failsOnAWorker };

    QFuture<Model::ShownJobPtr> make(const Request& request, Settings&) override
    {
        requests.append(request);
        return answer();
    }
    QFuture<Model::ShownJobPtr> make(std::shared_ptr<Document> document, Settings&) override
    {
        documents.append(document);
        return answer();
    }
    // The job of an open store carries the store's job id.
    QFuture<Model::ShownJobPtr> open(std::shared_ptr<Store::JobStore> store, Settings&) override
    {
        stores.append(store);
        if (failure == Failure::failsLater)
            return failedFuture<Model::ShownJobPtr>(QStringLiteral("disk full"));
        const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(store);
        return readyFuture<Model::ShownJobPtr>(
            std::make_shared<FakeJob>(files ? files->id() : QStringLiteral("store"), false));
    }

    Failure failure = Failure::none;
    // The jobs it makes still work (a transcription under way).
    bool working = false;
    // The jobs it makes fail to record a downloaded address.
    bool failRecording = false;
    // What the jobs it makes could not store (a meeting's details).
    std::optional<QString> unstored;
    QList<Request> requests;
    QList<std::shared_ptr<Document>> documents;
    QList<std::shared_ptr<Store::JobStore>> stores;
    int made = 0;

private:
    QFuture<Model::ShownJobPtr> answer()
    {
        if (failure == Failure::throwsAtOnce)
            throw Core::Error(QStringLiteral("disk full"));
        if (failure == Failure::failsLater)
            return failedFuture<Model::ShownJobPtr>(QStringLiteral("disk full"));
        if (failure == Failure::failsOnAWorker)
            return QtConcurrent::run([]() -> Model::ShownJobPtr { throw Core::Error(QStringLiteral("disk full")); });
        auto job = std::make_shared<FakeJob>(QStringLiteral("job-%1").arg(++made), !working);
        job->failRecording = failRecording;
        job->unstored = unstored;
        return readyFuture<Model::ShownJobPtr>(job);
    }
};

class FakeRecorder final : public Recording::Manager {
public:
    Recording::State state() const override { return m_state; }
    void setState(Recording::State state) override
    {
        m_state = state;
        Q_EMIT stateChanged();
    }
    bool recordSystemAudio() const override { return m_systemAudio; }
    void setRecordSystemAudio(bool value) override
    {
        if (value == m_systemAudio)
            return;
        m_systemAudio = value;
        Q_EMIT recordSystemAudioChanged();
    }
    std::optional<QString> device() const override { return m_device; }
    void setDevice(std::optional<QString> device) override
    {
        if (device == m_device)
            return;
        m_device = std::move(device);
        Q_EMIT deviceChanged();
    }
    std::optional<Devices::Device> recordingMicrophone() const override { return microphone; }
    std::optional<Devices::Device> lostMicrophone() const override { return lost; }
    QString elapsedTime() const override { return elapsed; }
    QString lastError() const override { return error; }
    Recording::LevelsListener& micLevelsListener() override { return m_micLevels; }
    Recording::LevelsListener& systemLevelsListener() override { return m_systemLevels; }
    std::optional<CalendarIntegration::Meeting> meetingContext() const override { return meeting; }
    void setMeetingContext(std::optional<CalendarIntegration::Meeting> value) override { meeting = std::move(value); }
    std::optional<QUrl> output() const override { return file; }
    QFuture<void> startRecording(Settings&) override
    {
        ++started;
        if (startEndsIn)
            setState({*startEndsIn});
        return readyFuture();
    }
    QFuture<void> stopRecording() override
    {
        setState({stopEndsIn});
        return readyFuture();
    }
    void pauseRecording() override { ++paused; }
    void resumeRecording() override { ++resumed; }
    QFuture<void> resetRecording() override
    {
        ++resets;
        setState({Recording::State::idle});
        return readyFuture();
    }
    QFuture<void> cleanup() override
    {
        ++cleanups;
        setState({Recording::State::idle});
        return readyFuture();
    }
    QFuture<void> cancelAutoRecording() override
    {
        ++autoCancelled;
        return readyFuture();
    }
    void finalize() override { ++finalized; }

    static QFuture<void> readyFuture()
    {
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }

    Recording::State::Kind stopEndsIn = Recording::State::finished;
    // Where a start leaves the state; none: unchanged.
    std::optional<Recording::State::Kind> startEndsIn;
    std::optional<CalendarIntegration::Meeting> meeting;
    std::optional<QUrl> file;
    // What a recording records, as the test says.
    std::optional<Devices::Device> microphone;
    // The microphone that went away mid-recording, as the test says.
    std::optional<Devices::Device> lost;
    QString elapsed = QStringLiteral("00:00");
    QString error;
    int started = 0, resumed = 0, autoCancelled = 0, finalized = 0, paused = 0, resets = 0, cleanups = 0;

private:
    Recording::State m_state;
    bool m_systemAudio = false;
    std::optional<QString> m_device;
    Recording::LevelsListener m_micLevels;
    Recording::LevelsListener m_systemLevels;
};

class FakeHistory final : public History::Model {
public:
    QFuture<void> load() override
    {
        ++loads;
        if (!holdLoads)
            return FakeRecorder::readyFuture();
        held.append(std::make_shared<QPromise<void>>());
        held.last()->start();
        return held.last()->future();
    }
    // Ends the loads held so far.
    void release()
    {
        for (const auto& promise : std::exchange(held, {}))
            promise->finish();
    }
    int loads = 0;
    // Loads wait for `release()`.
    bool holdLoads = false;
    QList<std::shared_ptr<QPromise<void>>> held;
};
