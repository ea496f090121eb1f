#pragma once

#include <QString>

#include <optional>

namespace Summarization {

// What produced a summary, as the pane names it above the text: a prompt of
// the library by its title, or the question the user typed.
struct SummaryLabel {
    enum class Kind { prompt, question };
    Kind kind = Kind::prompt;
    QString text;

    // The stored forms of the kinds: "prompt" and "question".
    static QString rawValue(Kind kind)
    {
        return kind == Kind::question ? QStringLiteral("question") : QStringLiteral("prompt");
    }
    static std::optional<Kind> kindFrom(const QString& raw)
    {
        for (const Kind kind : {Kind::prompt, Kind::question}) {
            if (raw == rawValue(kind))
                return kind;
        }
        return std::nullopt;
    }

    friend bool operator==(const SummaryLabel&, const SummaryLabel&) = default;
};

// A job's stored summary as a load answers it.
struct CachedSummary {
    QString text;
    // The instructions that produced it.
    std::optional<QString> prompt;
    // The token counts the provider reported.
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    // None for a summary stored before labels were kept.
    std::optional<SummaryLabel> label;

    friend bool operator==(const CachedSummary&, const CachedSummary&) = default;
};

} // namespace Summarization
