#pragma once

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Transcript/Models/TranscriptScreen.h"
#include "Screens/Transcript/Views/TranscriptView.h"

#include <QSize>

#include <memory>

namespace TranscriptViewTesting {

// A window player that never has a video, so the screen opens no pane.
class StillPlayer final : public TranscriptView::ScreenPlayer {
public:
    void reset() override { }
    void stop() override { }
    void load(const TranscriptView::PlayableMedia&) override { }
    bool hasVideo() const override { return false; }
    bool detachedVideoShown() const override { return false; }
    void setDetachedVideoShown(bool) override { }
};

// Work that never runs; it counts the starts it is asked for.
class NoWork final : public TranscriptView::JobWork {
public:
    void start(Model::TranscribeJob&) override { ++starts; }
    bool has(const Model::TranscribeJob&, JobTaskKey) const override { return false; }
    QFuture<void> cancel(Model::TranscribeJob&, JobTaskKey) override { return QtFuture::makeReadyFuture(); }

    int starts = 0;
};

// The transcript screen's views over a done job of a tone in "talk.wav".
class TranscriptScreenFixture : public TranscriberTesting::TranscriberTest {
protected:
    // What the job's stored record says besides the done status.
    enum class Record { asMade, transcribed };

    // Makes `m_job` over `seconds` of tone, done; with `transcribed` its
    // record says so first, as a finished transcription leaves it, which
    // the sidebar toggles wait for.
    void openDoneJob(double seconds, Record record = Record::asMade);
    // The window's model, with a player that plays into no device.
    void makeModel();
    // The screen over `m_job`, shown and exposed at `size`; the window's
    // model is made first when there is none.
    TranscriptView::TranscriptView& openScreen(std::shared_ptr<TranscriptView::ScreenPlayer> player,
        std::shared_ptr<TranscriptView::JobWork> work, QSize size);
    // Once every view over the job is gone: lets the job's store write what
    // it holds and waits until it is released, so no write outlives the
    // test's folder; then drops the window's model.
    void releaseJob();

    Model::TranscribeJobPtr m_job;
    std::unique_ptr<Model::Main> m_model;
    std::unique_ptr<TranscriptView::TranscriptView> m_view;
};

} // namespace TranscriptViewTesting
