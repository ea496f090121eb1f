#pragma once

#include "SpeakerFixtures.h"

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Processing/Diarization/ONNX.h"
#include "Processing/Diarization/OstrelSpeakerModel.h"

namespace SpeakerTesting {

// The transcriber with the segmentation-and-embedding speaker entry in place
// of the fake, its models the fixtures'.
class SpeakerTranscriberTest : public TranscriberTesting::TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        // Nothing here reaches the built-in addresses.
        Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {});
        Speakers::ONNX::setSource(Speakers::ONNX::embedding, {});
        Diarization::SpeakerEngineSource::replaceShared(
            Diarization::SpeakerEngineSource::over(Talvo::AnySpeakerModel(Speakers::OstrelSpeakerModel())));
        m_speakers = nullptr;
        installModels();
    }
    void TearDown() override
    {
        Speakers::ONNX::setSource(Speakers::ONNX::segmentation, {});
        Speakers::ONNX::setSource(Speakers::ONNX::embedding, {});
        TranscriberTest::TearDown();
    }
};

} // namespace SpeakerTesting
