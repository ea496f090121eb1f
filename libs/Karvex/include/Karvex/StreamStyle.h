#pragma once

namespace Karvex {

// How a provider streams its answer.
enum class StreamStyle {
    sse, // server-sent events over HTTP
    jsonLines, // one JSON document per line
    inprocess, // generated inside the process, no transport
};

} // namespace Karvex
