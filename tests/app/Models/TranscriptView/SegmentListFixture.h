/*
 * Provides the shared fixture for tests of the transcript's segment list, with fakes for the
 * player, the clipboard and the language model. The fakes record what they receive and let a test
 * drive them: moving the player's time emits the change signal, and a closed gate holds back the
 * model's answer. The fixture owns the whole graph, and a test fills it with open() before using
 * the model, controller or menus.
 */
#pragma once

#include "TranscriptFixture.h"

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentMenus.h"
#include "Screens/Transcript/Models/SegmentsController.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/General.h"
#include "Models/Settings/TermList.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "Karvex/Client.h"

#include <QStringList>

#include <memory>
#include <condition_variable>
#include <mutex>

// A player that only records what it is told.
class FakePlayer final : public TranscriptView::PlayerControl {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    bool hasError() const override { return failed; }
    // Records the request without changing `time`; only moveTo() moves the position.
    void seek(double seconds) override { calls << QStringLiteral("seek %1").arg(seconds); }
    void play() override
    {
        playing = true;
        calls << QStringLiteral("play");
    }
    void pause() override
    {
        playing = false;
        calls << QStringLiteral("pause");
    }
    // Plays the part of playback progress: the signal makes listeners read the new time, so `time`
    // is set first. Nothing goes into `calls`, since no one asked the player for it.
    void moveTo(double seconds)
    {
        time = seconds;
        Q_EMIT currentTimeChanged();
    }

    bool playing = false;
    double time = 0;
    bool failed = false;
    QStringList calls;
};

// Keeps the last text set and reports success, so a copy can be checked without the system
// clipboard.
class FakeClipboard final : public Clipboard {
public:
    bool setText(const QString& value) override
    {
        text = value;
        return true;
    }
    QString text;
};

// Answers with a fixed text, after `gate` opens when one is given.
class FakeLanguageModel final : public Karvex::Client {
public:
    // Runs the non-streaming path on the calling thread, so it also blocks while the gate is
    // closed. The channel is finished after its one event so that a reader sees the end.
    Core::Channel<Karvex::Event> perform(const Karvex::Request& request, const Karvex::Config& config) override
    {
        Core::Channel<Karvex::Event> events;
        events.push(Karvex::Event::makeCompleted(performNonStreaming(request, config, {})));
        events.finish();
        return events;
    }
    Karvex::Result performNonStreaming(const Karvex::Request& request, const Karvex::Config&, std::stop_token) override
    {
        std::unique_lock lock(mutex);
        // Recorded before the wait, so a test can tell that a request has arrived while its answer
        // is still held back.
        asked.append(request.userMessage);
        // The wait gives up the mutex, which lets a test read `asked` and call release()
        // meanwhile. The predicate also covers a gate that was opened before the wait began.
        opened.wait(lock, [this] { return open; });
        return Karvex::Result{answer, std::nullopt};
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable opened;
    // Open from the start, so answers come at once unless a test closes the gate first.
    bool open = true;
    QString answer;
    QStringList asked;
};

// A transcript opened from a store in a temporary folder, with its list
// model, controller and menus over a fake player, clipboard and model.
class SegmentListTest : public TranscriptTest {
protected:
    // One segment in short form: times in milliseconds, texts in UTF-8, and no tag for a segment
    // without a speaker.
    struct Row {
        const char* id;
        std::int64_t start;
        std::int64_t end;
        const char* text;
        std::optional<QUuid> tag;
    };

    void SetUp() override;
    void TearDown() override;

    // Opens a job holding these segments and speakers.
    void open(const QList<Row>& rows, const QList<Store::StoredTag>& tags = {});
    QStringList shownIds() const;
    QSet<QString> ids(std::initializer_list<const char*> list) const;
    Model::VisibleSegmentPtr at(const char* id) const;
    // Sets "summarization.configurations" with one configuration, active.
    void configureLanguageModel();

    Model::TranscriptPtr m_transcript;
    std::unique_ptr<TranscriptView::SegmentListModel> m_model;
    std::unique_ptr<FakePlayer> m_player;
    std::unique_ptr<TranscriptView::SegmentsController> m_controller;
    std::unique_ptr<TranscriptView::SegmentMenus> m_menus;
    // These sections are declared after the controller that points to them, so member destruction
    // alone would free them first. TearDown() therefore resets the menus and the controller
    // explicitly.
    std::unique_ptr<SettingsSections::General> m_general;
    std::unique_ptr<Summarization::Settings> m_summarization;
    std::unique_ptr<SettingsSections::IgnoreList> m_ignoreList;
    std::shared_ptr<FakeClipboard> m_clipboard;
    std::shared_ptr<FakeLanguageModel> m_languageModel;

    const QUuid m_alice = QUuid::createUuid();
    const QUuid m_bob = QUuid::createUuid();
};
