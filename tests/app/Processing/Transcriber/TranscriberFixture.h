#pragma once

#include "Processing/Diarization/SpeakerEngineSource.h"
#include "Models/VoiceConfig/ModelSettings.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/Transcriber/AfterRunStep.h"
#include "Models/Transcriber/Transcriber.h"
#include "Services/Sounds/SoundPlayer.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/NoOpDownloader.h"
#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceModel.h"
#include "Talvo/SpeakerEngines.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace TranscriberTesting {

// What the scripted engine does and what it saw. Every run reports progress
// 50, then one segment "chunk<N>" (N counting runs across engines) from
// 0.1 s to 0.4 s of its input, or the tokens of `tokens` when given.
struct Script {
    std::mutex lock;
    std::condition_variable released;
    int runs = 0; // every run of every engine made from the model
    std::atomic<int> engines{0};
    std::vector<std::size_t> sampleCounts;
    QStringList files;
    // The run (counting from 0) whose stream fails, with this status from a
    // service (0: an engine fault).
    std::optional<int> failOnRun;
    int failWithStatus = 0;
    // Runs from this one on wait, after their segment, until they are stopped.
    std::optional<int> holdFromRun;
    std::atomic<int> holding{0};
    QList<Dorvel::Token> tokens;
    // When set, the model sends files, as a cloud service does, of at most
    // this many bytes.
    std::optional<std::int64_t> uploadLimit;
    // ...and of at most this many seconds of audio.
    std::optional<double> pieceLimitSeconds;
};

class ScriptedEngine final : public Sonari::VoiceEngines::Engine {
public:
    ScriptedEngine(std::shared_ptr<Script> script, Sonari::AnyVoiceModel model);
    Core::Channel<Sonari::VoiceEngines::Event> transcribe(std::vector<float> samples) override;
    Core::Channel<Sonari::VoiceEngines::Event> transcribeFile(const QString& audioFile) override;
    std::optional<std::int64_t> fileSizeLimit() const override { return m_script->uploadLimit; }
    std::optional<double> pieceDurationLimit() const override { return m_script->pieceLimitSeconds; }

private:
    Core::Channel<Sonari::VoiceEngines::Event> run(std::size_t sampleCount);

    std::shared_ptr<Script> m_script;
    Sonari::AnyVoiceModel m_model;
};

// A local model fed with samples whose engines follow the script.
class ScriptedModel final : public Sonari::VoiceModel {
public:
    explicit ScriptedModel(std::shared_ptr<Script> script, bool supportsSpeakers = true)
        : m_script(std::move(script))
        , m_speakers(supportsSpeakers)
    {
    }
    QString id() const override { return QStringLiteral("scripted-model"); }
    Sonari::VoiceProvider provider() const override
    {
        return m_script->uploadLimit ? Sonari::VoiceProvider::groq : Sonari::VoiceProvider::openAI;
    }
    QString name() const override { return QStringLiteral("Scripted"); }
    QString description() const override { return {}; }
    QList<Sonari::VoiceLanguage> supportedLanguages() const override { return {Sonari::VoiceLanguage::en}; }
    std::int64_t sizeInMB() const override { return 1; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return true; }
    bool isDownloaded() const override { return true; }
    bool isCancellable() const override { return false; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return {}; }
    bool supportsSpeakers() const override { return m_speakers; }
    Brelin::AnyDownloader downloader() const override { return Brelin::AnyDownloader(Brelin::NoOpDownloader()); }
    Sonari::VoiceEngines::AnyEngine engine(
        Sonari::VoiceLanguage language, const Sonari::VoiceEngines::Config& config) const override;
    void remove() const override { }

private:
    std::shared_ptr<Script> m_script;
    bool m_speakers;
};

// A speaker engine that reports `speakers` after two progress updates.
class FakeSpeakerSource final : public Diarization::SpeakerEngineSource {
public:
    bool available = true;
    std::vector<Talvo::Speakers::Speaker> speakers;
    std::shared_ptr<std::vector<std::size_t>> sampleCounts = std::make_shared<std::vector<std::size_t>>();

    bool isAvailable() const override { return available; }
    bool hasModels() const override { return available; }
    Talvo::SpeakerEngines::AnyEngine engine(const DownloadProgress& progress, std::stop_token stop) const override;
};

class RecordingSoundPlayer final : public SoundPlayer {
public:
    QStringList played() const
    {
        std::lock_guard lock(m_lock);
        return m_played;
    }

protected:
    void playResource(const QString& name) override
    {
        std::lock_guard lock(m_lock);
        m_played.append(name);
    }

private:
    mutable std::mutex m_lock;
    QStringList m_played;
};

class TranscriberTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A job over `inputs`, using the scripted model; by default once it has
    // read its media's tracks.
    enum class Tracks { read, stillReading };
    Model::TranscribeJobPtr makeJob(const QStringList& inputs, Tracks tracks = Tracks::read,
        Store::JobCategory category = Store::JobCategory::standard);
    // The file `name` in the test's folder, made by ffmpeg from `arguments`.
    QString media(const QString& name, const QStringList& arguments);
    // Runs the transcriber over `job` to its end on a worker thread; it ends
    // with `m_afterRun`.
    void run(const Model::TranscribeJobPtr& job, const Transcriber::TranscriberConfig& config);
    Transcriber::TranscriberConfig defaultConfig();

    QTemporaryDir m_dir;
    std::shared_ptr<Script> m_script = std::make_shared<Script>();
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    FakeSpeakerSource* m_speakers = nullptr;
    RecordingSoundPlayer* m_sounds = nullptr;
    // The steps the application ends its runs with, in its order.
    std::shared_ptr<const AfterRunSteps> m_afterRun;

private:
    std::unique_ptr<KeyStore> m_previousKeys;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_previousCatalogue;
    std::unique_ptr<Diarization::SpeakerEngineSource> m_previousSpeakers;
    std::unique_ptr<SoundPlayer> m_previousSounds;
};

// ffmpeg arguments for a speech-like tone with two silences of four seconds:
// 0-1 s, 5-6.5 s and 10.5-11.5 s are active.
QStringList tonesWithSilences();

// Appends to `fractions` every fraction the status shows beside
// "Transcribing...", in order.
void recordRecognitionProgress(const Model::TranscribeJobPtr& job, QList<double>& fractions);

// The job's stored record, read afresh.
Store::StoredJob recordOf(const std::shared_ptr<Store::JobStore>& store);

} // namespace TranscriberTesting
