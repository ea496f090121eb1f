#pragma once

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Services/Storage.h"
#include "Karvex/Client.h"

#include "TestSupport/MediaFixtures.h"

#include <memory>

// A transcribed job to summarize, the summary store in the test's folder,
// and the language-model client the test puts in place (the previous one
// comes back afterwards).
class FinishedJobTest : public TranscriberTesting::TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        m_previousStore = Summarization::Storage::replaceShared(
            std::make_unique<Summarization::Storage>(m_dir.filePath(QStringLiteral("summary.sqlite"))));
        m_job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
        Transcriber::TranscriberConfig config = defaultConfig();
        config.shouldSummarize = false;
        run(m_job, config);
    }

    void TearDown() override
    {
        if (m_previousClient)
            Karvex::Client::replaceShared(m_previousClient);
        Summarization::Storage::replaceShared(std::move(m_previousStore));
        TranscriberTest::TearDown();
    }

    template <typename Client> std::shared_ptr<Client> useClient(std::shared_ptr<Client> client)
    {
        const auto previous = Karvex::Client::replaceShared(client);
        if (!m_previousClient)
            m_previousClient = previous;
        return client;
    }

    void configureModel()
    {
        m_settings->summarization()->addConfiguration(Summarization::ModelConfiguration::make(
            Karvex::Provider::ollama, QStringLiteral("llama3"), QStringLiteral("Llama")));
    }

    Model::TranscribeJobPtr m_job;
    std::shared_ptr<Karvex::Client> m_previousClient;
    std::unique_ptr<Summarization::Storage> m_previousStore;
};
