#pragma once

#include "Sonari/VoiceProvider.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace TranscriptView::PropertyFormatters {

// "H:MM:SS" of the seconds truncated toward zero; "N/A" without a value or
// for one that is not a finite number of seconds.
QString formatDuration(std::optional<double> seconds);
// "5 Mar 2025 at 14:07" in `locale`'s month names and the local time zone;
// "N/A" without a date.
QString formatDate(const std::optional<QDateTime>& date, const QLocale& locale = QLocale::system());
// Grouped digits in `locale` ("12,345" in English).
QString formatNumber(std::int64_t value, const QLocale& locale = QLocale::system());

// The pieces of `text` between space characters (U+0020) only; line breaks
// and tabs do not separate words.
qsizetype wordCount(const QString& text);
// User-perceived characters (grapheme clusters), separators included.
qsizetype characterCount(const QString& text);

// The "Engine" row's label of a provider ("OpenAI" for both OpenAI kinds).
QString engineLabel(Sonari::VoiceProvider provider);

} // namespace TranscriptView::PropertyFormatters
