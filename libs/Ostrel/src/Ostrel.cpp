/*
 * Finds out who speaks when in a recording, using Qt strings and OstrelError on top of the
 * generated wrapper. SpeakersDetector joins the parts: segment or a supplied segmenter cuts the
 * samples into pieces, the extractor turns a piece into an embedding, and the embedder matches
 * that to a speaker id. One embedder serves all calls on a detector. Library failures are
 * translated by or_, or by readWav's own handlers, into a case with a message for the user.
 */
#include "Ostrel/Ostrel.h"

#include "Generated/BoundaryInternalError.h"
#include "Generated/OstrelFfi.h"
#include "Generated/OstrelFfiError.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <iterator>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcDetection, "orvanta.Ostrel.detection")

namespace Ostrel {

namespace {

// Only noModel and readWav show the detail. For the other cases it stays out of the message but
// remains available from the error.
QString messageFor(OstrelError::Case kind, const QString& detail)
{
    switch (kind) {
    case OstrelError::Case::noModel:
        return QStringLiteral("The speaker model \"%1\" is missing. Download the speaker models again.").arg(detail);
    case OstrelError::Case::readWav:
        return QStringLiteral("Unable to read the audio file: %1").arg(detail);
    case OstrelError::Case::segmentationFail:
        return QStringLiteral("Unable to find speech in the audio.");
    case OstrelError::Case::detectionFail:
        return QStringLiteral("Unable to tell the speakers apart.");
    case OstrelError::Case::nativeFail:
        return QStringLiteral("The speaker models could not be run.");
    case OstrelError::Case::unexpected:
        return QStringLiteral("Unable to read the audio file.");
    }
    return {};
}

std::string pathOf(const QString& file)
{
    return QFileInfo(file).filePath().toStdString();
}

bool exists(const QString& file)
{
    return QFileInfo::exists(file);
}

// Runs a library call; any failure becomes the given error.
template <typename F>
auto or_(OstrelError::Case kind, F&& call)
{
    try {
        return call();
    } catch (const OstrelError&) {
        // An OstrelError already has its own case, which kind must not replace. This handler has
        // to precede the one for std::exception.
        throw;
    } catch (const Generated::OstrelFfiError& e) {
        // The library's own words stay with the error for whoever names
        // what is wrong with a model file.
        throw OstrelError(kind, QString::fromStdString(e.message()));
    } catch (const std::exception&) {
        // Boundary failures and other exceptions lose their text here; only the case goes on.
        throw OstrelError(kind);
    }
}

} // namespace

// The base is initialised first, so messageFor reads detail before it is moved into m_detail.
OstrelError::OstrelError(Case kind, QString detail)
    : Core::Error(messageFor(kind, detail))
    , m_case(kind)
    , m_detail(std::move(detail))
{
}

// OstrelFfiError is itself a std::exception, so its handler has to come first. Only its Failure
// case keeps the library's message; whatever else goes wrong becomes unexpected, without detail.
WavAudio readWav(const QString& file)
{
    try {
        auto wav = Generated::readWavFfi(pathOf(file));
        return { std::move(wav.samples), wav.rate };
    } catch (const Generated::OstrelFfiError& e) {
        if (e.kind() == Generated::OstrelFfiError::Case::Failure)
            throw OstrelError(OstrelError::Case::readWav, QString::fromStdString(e.message()));
        throw OstrelError(OstrelError::Case::unexpected);
    } catch (const std::exception&) {
        throw OstrelError(OstrelError::Case::unexpected);
    }
}

std::vector<Segment> segment(const std::vector<std::int16_t>& samples, std::uint32_t rate, const QString& model)
{
    // Checked before the library is called, so that a missing file gets its own error. The detail
    // is the model's name, not the path that was tried.
    if (!exists(model))
        throw OstrelError(OstrelError::Case::noModel, QString::fromLatin1(SegmentationModelName));
    std::vector<Segment> segments;
    auto found = or_(OstrelError::Case::segmentationFail, [&] { return Generated::segmentFfi(samples, rate, pathOf(model)); });
    // Moves the samples out of found to avoid copying audio, so found's entries must not be used
    // for them afterwards.
    for (auto& s : found)
        segments.push_back(Segment { s.start, s.end, std::move(s.samples) });
    return segments;
}

std::vector<std::int16_t> adaptSamples(const std::vector<float>& samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        // NaN would pass through clamp unchanged, and converting it to an integer is undefined, so
        // it becomes silence.
        if (std::isnan(x)) {
            out[i] = 0;
            continue;
        }
        // Halves round away from zero: 0.5 gives 16383.5 and then 16384. Full scale is 32767, so
        // -1.0 gives -32767. The clamp has to come before the cast, because converting an
        // out-of-range double is undefined; 1.5 ends at 32767 and -1.5 at -32768.
        const double scaled = std::round(double(x) * 32767.0);
        out[i] = std::int16_t(std::clamp(scaled, -32768.0, 32767.0));
    }
    return out;
}

EmbeddingExtractor::EmbeddingExtractor(const QString& model)
{
    if (!exists(model))
        throw OstrelError(OstrelError::Case::noModel, QString::fromLatin1(EmbeddingModelName));
    impl = or_(OstrelError::Case::nativeFail,
        [&] { return std::make_unique<Generated::EmbeddingExtractorFfi>(pathOf(model)); });
}

EmbeddingExtractor::~EmbeddingExtractor() = default;

std::vector<float> EmbeddingExtractor::compute(const std::vector<std::int16_t>& samples)
{
    return or_(OstrelError::Case::nativeFail, [&] { return impl->compute(samples); });
}

std::vector<PieceEmbedding> EmbeddingExtractor::computeEach(const std::vector<std::span<const std::int16_t>>& pieces)
{
    auto measured = or_(OstrelError::Case::nativeFail, [&] { return impl->computeEach(pieces); });
    // Entries belong to pieces by position, so a differing count would leave that pairing in
    // doubt. The detail reads, for example, "3 embeddings for 4 pieces".
    if (measured.size() != pieces.size())
        throw OstrelError(OstrelError::Case::nativeFail,
            QStringLiteral("%1 embeddings for %2 pieces").arg(measured.size()).arg(pieces.size()));
    std::vector<PieceEmbedding> embeddings;
    embeddings.reserve(measured.size());
    for (auto& piece : measured) {
        // A failed piece keeps its place, with no embedding and the library's reason, so later
        // entries still line up with their pieces.
        if (piece.failure)
            embeddings.push_back(PieceEmbedding{std::nullopt, QString::fromStdString(*piece.failure)});
        else
            embeddings.push_back(PieceEmbedding{std::move(piece.embedding), {}});
    }
    return embeddings;
}

// Keeps the spans, not the samples, so the audio must stay alive as long as at() may still
// measure. A budget of 0 is raised to 1, under which a batch ends with its first non-empty piece.
BatchedEmbeddings::BatchedEmbeddings(
    std::vector<std::span<const std::int16_t>> pieces, Measure measure, std::size_t batchSamples)
    : m_pieces(std::move(pieces))
    , m_measure(std::move(measure))
    , m_batchSamples(std::max<std::size_t>(batchSamples, 1))
{
}

// Measures on demand: it works forward from the first unmeasured piece, batch by batch, until k is
// covered, and keeps the results. Asking for a late piece first therefore measures all those
// before it. A k past the end throws before anything is measured.
const PieceEmbedding& BatchedEmbeddings::at(std::size_t k)
{
    if (k >= m_pieces.size())
        throw std::out_of_range("no piece " + std::to_string(k) + " among " + std::to_string(m_pieces.size()));
    while (m_measured.size() <= k) {
        const std::size_t first = m_measured.size();
        std::size_t last = first;
        std::size_t samples = 0;
        // The budget is tested before a piece is added, so the last one may exceed it. With a
        // budget of 100 and pieces of 60, 50 and 40 samples, the batch takes 60 and 50 and stops
        // at 110. The first piece is taken whatever its size, so each round moves forward.
        while (last < m_pieces.size() && (last == first || samples < m_batchSamples))
            samples += m_pieces[last++].size();
        const std::vector<std::span<const std::int16_t>> batch(
            m_pieces.begin() + std::ptrdiff_t(first), m_pieces.begin() + std::ptrdiff_t(last));
        std::vector<PieceEmbedding> measured = m_measure(batch);
        // A wrong count would shift all later results onto other pieces. Throwing before
        // m_measured grows means that a later at() tries the same batch again.
        if (measured.size() != batch.size())
            throw OstrelError(OstrelError::Case::nativeFail,
                QStringLiteral("%1 embeddings for %2 pieces").arg(measured.size()).arg(batch.size()));
        std::move(measured.begin(), measured.end(), std::back_inserter(m_measured));
    }
    return m_measured[k];
}

EmbeddingManager::EmbeddingManager(std::uint32_t maxSpeakers)
{
    impl = or_(OstrelError::Case::nativeFail, [&] { return std::make_unique<Generated::EmbeddingManagerFfi>(maxSpeakers); });
}

EmbeddingManager::~EmbeddingManager() = default;

std::map<std::uint32_t, std::vector<float>> EmbeddingManager::getAllSpeakers()
{
    return or_(OstrelError::Case::nativeFail, [&] { return impl->getAllSpeakers(); });
}

std::uint32_t EmbeddingManager::getBestSpeakerMatch(const std::vector<float>& embedding)
{
    return or_(OstrelError::Case::nativeFail, [&] { return impl->getBestSpeakerMatch(embedding); });
}

std::optional<std::uint32_t> EmbeddingManager::searchSpeaker(const std::vector<float>& embedding, float threshold)
{
    return or_(OstrelError::Case::nativeFail, [&] { return impl->searchSpeaker(embedding, threshold); });
}

SpeakersDetector::SpeakersDetector(QString segmentsModel, QString speakersModel, std::int64_t speakers, float threshold)
    : segmentsModel(std::move(segmentsModel))
    , speakersModel(std::move(speakersModel))
    , expectedSpeakers(speakers)
    , threshold(threshold)
{
    // The count is clamped only for the manager, while expectedSpeakers keeps the value as given.
    // With -1 the manager is created for 0 speakers, and since no speaker count equals -1,
    // matching then always goes through the threshold search.
    embedder = std::make_unique<EmbeddingManager>(std::uint32_t(std::clamp<std::int64_t>(speakers, 0, UINT32_MAX)));
    try {
        // The parameter of the same name has been moved from, so the member must be read. Any
        // failure here, a missing model included, is reported as nativeFail without detail.
        extractor = std::make_unique<EmbeddingExtractor>(this->speakersModel);
    } catch (const std::exception&) {
        throw OstrelError(OstrelError::Case::nativeFail);
    }
}

SpeakersDetector::SpeakersDetector(Segmenter segmenter, QString speakersModel, std::int64_t speakers, float threshold)
    : SpeakersDetector(QString(), std::move(speakersModel), speakers, threshold)
{
    // Set after the delegated constructor has finished. While it holds a callable, segments() does
    // not use segmentsModel.
    this->segmenter = std::move(segmenter);
}

std::vector<Segment> SpeakersDetector::segments(const std::vector<std::int16_t>& samples)
{
    // The rate is stated, not converted, so samples meant for the model must already be at 16000
    // per second. A supplied segmenter is told no rate.
    return segmenter ? segmenter(samples) : segment(samples, 16000, segmentsModel);
}

std::vector<Segment> SpeakersDetector::extractSegments(const std::vector<std::int16_t>& samples)
{
    try {
        return segments(samples);
    } catch (const std::exception& e) {
        // The cause is logged because the error thrown next does not carry it.
        qCCritical(lcDetection, "Unable to extract segments from audio: %s", e.what());
        throw OstrelError(OstrelError::Case::segmentationFail);
    }
}

std::uint32_t SpeakersDetector::computeEmbedding(const std::vector<std::int16_t>& samples)
{
    return speakerOf(extractor->compute(samples));
}

std::vector<PieceEmbedding> SpeakersDetector::computeEmbeddings(const std::vector<std::span<const std::int16_t>>& pieces)
{
    try {
        return extractor->computeEach(pieces);
    } catch (const OstrelError& e) {
        // A failure of the whole batch is spread over all its pieces, so the caller still gets one
        // entry for each. The library's words are preferred, with the user message standing in
        // when there are none.
        const QString reason = e.detail().isEmpty() ? e.userMessage() : e.detail();
        return std::vector<PieceEmbedding>(pieces.size(), PieceEmbedding{std::nullopt, reason});
    }
}

// Once as many speakers are known as expected, the closest one is taken without a threshold; until
// then the search decides. With 2 expected and 1 known it searches, with 2 known it takes the best
// match. A search without a result returns 0.
std::uint32_t SpeakersDetector::speakerOf(const std::vector<float>& embedding)
{
    const auto count = std::int64_t(embedder->getAllSpeakers().size());
    if (count == expectedSpeakers)
        return embedder->getBestSpeakerMatch(embedding);
    return embedder->searchSpeaker(embedding, threshold).value_or(0);
}

std::vector<SpeakerSegment> SpeakersDetector::detect(const std::vector<std::int16_t>& samples)
{
    std::vector<Segment> found;
    try {
        found = segments(samples);
    } catch (const std::exception& e) {
        qCCritical(lcDetection, "Unable to extract segments from audio: %s", e.what());
        throw OstrelError(OstrelError::Case::segmentationFail);
    }
    // Points into found, which must not change until the loop over kept has finished.
    std::vector<const Segment*> kept;
    for (const auto& s : found) {
        const double seconds = s.end - s.start;
        const double millis = seconds * 1000.0;
        // A segment from 1.00 to 1.08 s lasts about 80 ms and is skipped, as is one whose end lies
        // before its start.
        if (millis <= 100.0) {
            qCInfo(lcDetection, "Skipping segment: duration=%f, ms=%f, start=%f, end=%f", seconds, millis, s.start, s.end);
            continue;
        }
        if (!s.samples.empty())
            kept.push_back(&s);
    }
    qCInfo(lcDetection, "Picked %ld out of %ld segments:", long(kept.size()), long(found.size()));

    std::vector<SpeakerSegment> result;
    try {
        for (const auto* s : kept) {
            const auto embedding = extractor->compute(s->samples);
            // Chosen as in speakerOf, except that a search without a result leaves the id empty
            // instead of 0. The speaker count is read again for each segment.
            std::optional<std::uint32_t> id;
            if (std::int64_t(embedder->getAllSpeakers().size()) == expectedSpeakers)
                id = embedder->getBestSpeakerMatch(embedding);
            else
                id = embedder->searchSpeaker(embedding, threshold);
            // Seconds become whole milliseconds, cut toward zero: 0.0625 s gives 62.
            result.push_back(SpeakerSegment { std::int64_t(s->start * 1000.0), std::int64_t(s->end * 1000.0), id });
        }
    } catch (const std::exception& e) {
        qCCritical(lcDetection, "Unable to detect speakers in segments: %s", e.what());
        // One failing segment ends the whole detection; the results gathered so far are dropped.
        throw OstrelError(OstrelError::Case::detectionFail);
    }
    return result;
}

} // namespace Ostrel
