#include "TranscriptScreenFixture.h"

#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/MediaPlayer/SilentAudioOutput.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QTest>
#include <QThreadPool>

namespace TranscriptViewTesting {

using TestSupport::waitUntil;

void TranscriptScreenFixture::openDoneJob(double seconds, Record record)
{
    m_job = makeJob({media("talk.wav", TestSupport::tone(440, seconds, 16000))});
    if (record == Record::transcribed) {
        m_job->store()->finishTranscribing();
        ASSERT_TRUE(waitUntil([&] { return m_job->isTranscribed(); }));
    }
    m_job->status()->progress(Model::TranscribeStatus::Stage::done);
}

void TranscriptScreenFixture::makeModel()
{
    m_model = std::make_unique<Model::Main>(
        std::make_unique<MediaPlayer>(std::make_unique<MediaPlayback::SilentAudioOutput>(), QString()),
        std::make_shared<Model::TranscribeJobFactory>());
}

TranscriptView::TranscriptView& TranscriptScreenFixture::openScreen(
    std::shared_ptr<TranscriptView::ScreenPlayer> player, std::shared_ptr<TranscriptView::JobWork> work, QSize size)
{
    if (!m_model)
        makeModel();
    TranscriptView::TranscriptScreen::Dependencies deps;
    deps.player = std::move(player);
    deps.work = std::move(work);
    deps.sources = [](const Model::TranscribeJob&) { return QList<TranscriptView::PlayableSource>(); };
    m_view = std::make_unique<TranscriptView::TranscriptView>(m_job, *m_model, *m_settings, std::move(deps));
    m_view->resize(size);
    m_view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    return *m_view;
}

void TranscriptScreenFixture::releaseJob()
{
    QThreadPool::globalInstance()->waitForDone();
    const std::weak_ptr<Store::JobStore> store = m_job->store();
    QFuture<void> flushed = m_job->store()->flush();
    EXPECT_TRUE(waitUntil([&] { return flushed.isFinished(); }));
    m_job.reset();
    EXPECT_TRUE(waitUntil([&] { return store.expired(); }));
    m_model.reset();
}

} // namespace TranscriptViewTesting
