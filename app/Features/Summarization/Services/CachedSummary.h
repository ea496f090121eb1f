#pragma once

#include <QString>

#include <optional>

namespace Summarization {

// A job's stored summary as a load answers it.
struct CachedSummary {
    QString text;
    // The instructions that produced it.
    std::optional<QString> prompt;
    // The token counts the provider reported.
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;

    friend bool operator==(const CachedSummary&, const CachedSummary&) = default;
};

} // namespace Summarization
