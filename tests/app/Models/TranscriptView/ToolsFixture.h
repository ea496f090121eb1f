#pragma once

#include "Models/VoiceConfig/Settings.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/KeyStore/KeyStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A speech-model catalogue made by the test and the jobs of the tools bar's
// tests over it, in a fresh folder:
//   local, downloaded: "multi" (every language), "english", "french",
//     "enfr" (English and French: a limited list), the shipped "tiny"
//     (English);
//   local, not downloaded: "absent";
//   cloud, configured: Groq's "groq-b" ("Whisper & Co"), Deepgram's
//     "dg-zeta" ("Zeta") and "dg-alpha" ("alpha").
// The active model is "english".
class ToolsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VoiceConfig::ModelSettingsPtr entry(const QString& id) const;

    // A job of a short tone, not transcribed yet.
    Model::TranscribeJobPtr newJob();
    // A done, transcribed job of two segments: "Hello there." by "<b>A&B</b>"
    // and "General Kenobi." by nobody.
    Model::TranscribeJobPtr doneJob();

    QTemporaryDir m_dir;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    QString m_audio;
    // Every job's store, flushed before the test ends so no write outlives it.
    QList<std::shared_ptr<Store::JobStore>> m_stores;
};
