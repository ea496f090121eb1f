#pragma once

#include "Processing/Transcoder/TranscoderSilence.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Store/ArtefactStore.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <stop_token>

namespace TranscriberSpans {

// The file behind an artefact.
QString pathOf(const Store::LinkableArtefact& artefact);

// Whole milliseconds of `seconds`, cut toward zero.
std::int64_t millis(double seconds);

// The base name, start and end in milliseconds with at least 8 digits.
QString spanName(const QString& base, std::int64_t startMillis, std::int64_t endMillis);

// Copies each span (seconds within the file at `path`) out of that file and
// registers it as an artefact of `kind` under `parent`, located at
// `offsetMillis` plus the span. The pieces are cut into a staging folder
// beside the file and registered only once every one exists, so a stopped
// or failed cut never leaves a partial list that a later run would take for
// the whole. Throws `TranscoderError` or `Core::CancelledError`.
QList<Store::LinkableArtefact> cut(Store::ArtefactStore& artefacts, const Store::CustomArtefactKind& kind,
    const Store::LinkableArtefact& parent, const QString& path, const QList<Transcoder::Silence::QuietPlace>& spans,
    std::int64_t offsetMillis, std::stop_token stop);

} // namespace TranscriberSpans
