/*
 * Declares the library's operations in plain C++ types, along with two classes that own library
 * objects. Each class implements an abstract protocol over m_handle, an opaque reference that its
 * destructor gives up. Tag arguments choose between creating a library object, adopting an
 * existing reference and holding none.
 */
#pragma once

// The wrapper over the library's eleven operations and two object types.
// Operations with a declared error throw OstrelFfiError for it; every other
// failure, in any operation, is a BoundaryInternalError.

#include "Records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Ostrel::Generated {

ReadWavTupleFfi readWavFfi(const std::string& filePath);
std::vector<SegmentFfi> segmentFfi(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate,
    const std::string& modelPath);
FbankTupleFfi computeFbankFfi(const std::vector<float>& samples);
std::vector<float> convertIntegerToFloatAudioFfi(const std::vector<std::int16_t>& samples);

// An empty tag, so that a bare void* cannot be adopted by accident: the call has to name it.
struct UnsafeFromRawPointer { };
struct NoPointer { };

// The interface without a handle, which lets a caller work with an implementation that does not
// use the library.
class EmbeddingExtractorFfiProtocol {
public:
    virtual ~EmbeddingExtractorFfiProtocol() = default;
    virtual std::vector<float> compute(const std::vector<std::int16_t>& samples) = 0;
    // The spans only lend their samples, which must stay alive until the call returns. A failure
    // of a single piece is reported in its entry.
    virtual std::vector<PieceEmbeddingFfi> computeEach(const std::vector<std::span<const std::int16_t>>& pieces) = 0;
};

class EmbeddingExtractorFfi : public EmbeddingExtractorFfiProtocol {
public:
    explicit EmbeddingExtractorFfi(const std::string& modelPath);
    EmbeddingExtractorFfi(UnsafeFromRawPointer, void* handle);
    // Without a library object, for stand-ins that override every method.
    explicit EmbeddingExtractorFfi(NoPointer);
    ~EmbeddingExtractorFfi() override;
    // A copy would hold the same reference, and both destructors would release it. Declaring these
    // also leaves the class without move operations.
    EmbeddingExtractorFfi(const EmbeddingExtractorFfi&) = delete;
    EmbeddingExtractorFfi& operator=(const EmbeddingExtractorFfi&) = delete;

    // The caller owns the returned reference; the object's own one is untouched.
    void* cloneHandle() const;
    std::vector<float> compute(const std::vector<std::int16_t>& samples) override;
    std::vector<PieceEmbeddingFfi> computeEach(const std::vector<std::span<const std::int16_t>>& pieces) override;

private:
    // Owned. Null means there is no library object, and calls then throw.
    void* m_handle = nullptr;
};

class EmbeddingManagerFfiProtocol {
public:
    virtual ~EmbeddingManagerFfiProtocol() = default;
    virtual std::map<std::uint32_t, std::vector<float>> getAllSpeakers() = 0;
    virtual std::uint32_t getBestSpeakerMatch(const std::vector<float>& embedding) = 0;
    virtual std::optional<std::uint32_t> searchSpeaker(const std::vector<float>& embedding, float threshold) = 0;
};

class EmbeddingManagerFfi : public EmbeddingManagerFfiProtocol {
public:
    explicit EmbeddingManagerFfi(std::uint32_t maxSpeakers);
    EmbeddingManagerFfi(UnsafeFromRawPointer, void* handle);
    explicit EmbeddingManagerFfi(NoPointer);
    ~EmbeddingManagerFfi() override;
    // Not copyable, for the same reason as the extractor: one reference, one release.
    EmbeddingManagerFfi(const EmbeddingManagerFfi&) = delete;
    EmbeddingManagerFfi& operator=(const EmbeddingManagerFfi&) = delete;

    void* cloneHandle() const;
    std::map<std::uint32_t, std::vector<float>> getAllSpeakers() override;
    std::uint32_t getBestSpeakerMatch(const std::vector<float>& embedding) override;
    std::optional<std::uint32_t> searchSpeaker(const std::vector<float>& embedding, float threshold) override;

private:
    // Owned, under the same rules as the extractor's handle.
    void* m_handle = nullptr;
};

} // namespace Ostrel::Generated
