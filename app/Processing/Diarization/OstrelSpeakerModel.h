#pragma once

#include "Processing/Diarization/ONNX.h"

#include "Talvo/SpeakerModel.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

namespace Speakers {

// One detection over one track with the two ONNX models: speech regions
// first, then one voice embedding per region longer than 100 ms, in time
// order, matched against the voices found so far in this track. Its turns
// are "Speaker <id>" with ids from 1; `detecting` counts the samples covered.
class OstrelDetectTask final : public Talvo::SpeakerEngines::DetectTask {
public:
    OstrelDetectTask(std::vector<float> samples, QString segmentationModel, QString embeddingModel,
        std::uint32_t maxSpeakers);

    void start(Core::Channel<Talvo::SpeakerEngines::Update> continuation) override;
    void cancel() override { m_stop.request_stop(); }

private:
    std::vector<float> m_samples;
    QString m_segmentationModel;
    QString m_embeddingModel;
    std::uint32_t m_maxSpeakers;
    std::stop_source m_stop;
};

class OstrelSpeakerEngine final : public Talvo::SpeakerEngines::Engine {
public:
    OstrelSpeakerEngine(QString segmentationModel, QString embeddingModel, std::uint32_t maxSpeakers);
    std::shared_ptr<Talvo::SpeakerEngines::DetectTask> detect(std::vector<float> samples) const override;

private:
    QString m_segmentationModel;
    QString m_embeddingModel;
    std::uint32_t m_maxSpeakers;
};

// Fetches whichever of the two files is missing, one after the other; the
// fraction runs over both.
class OstrelModelsDownloader final : public Brelin::Downloader {
public:
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override;
    void cancel() override { m_stop->request_stop(); }

private:
    std::shared_ptr<std::stop_source> m_stop = std::make_shared<std::stop_source>();
};

// The speaker-model family's entry on Linux: speech regions and voice
// embeddings from two ONNX models run on the CPU.
class OstrelSpeakerModel final : public Talvo::SpeakerModel {
public:
    // Speakers told apart in one track, as the setting and the sidebar say.
    static constexpr std::uint32_t maxSpeakers = 4;

    QString id() const override { return QStringLiteral("ostrel-speakers"); }
    QString name() const override { return QStringLiteral("Speaker detection (ONNX)"); }
    QString description() const override { return QStringLiteral("Speech regions and voice embeddings on the CPU"); }
    int sizeInMB() const override { return 34; }
    // Each file is present or has an address to fetch it from.
    bool isDownloadable() const override;
    // Both files exist.
    bool isDownloaded() const override;
    bool isCancellable() const override { return true; }
    Brelin::AnyDownloader downloader() const override;
    // Makes sure both files are there and load, fetching what is missing.
    // Throws `Core::Error`. Worker thread.
    Talvo::SpeakerEngines::AnyEngine engine() const override;
    void remove() const override;
    QString modelFiles() const override;

    // Adds the entry to the speaker-model catalogue; start-up calls it once.
    static void install();
};

} // namespace Speakers
