#pragma once

#include "Dorvel/Segment.h"
#include "Dorvel/TextCell.h"
#include "Dorvel/Token.h"
#include "TestSupport/QtPrinters.h"

#include <QString>

#include <optional>
#include <ostream>

// Readable failure messages for the module's values.
namespace Dorvel {

inline void PrintTo(const Token& token, std::ostream* os)
{
    *os << '"' << token.value.toStdString() << "\" " << token.startTime << "-" << token.endTime << "s";
}

inline void PrintTo(const Segment& segment, std::ostream* os)
{
    *os << '"' << segment.text().toStdString() << "\" " << segment.startTimeMillis() << "-" << segment.endTimeMillis()
        << "ms tag=" << segment.tag().value_or(QStringLiteral("<none>")).toStdString();
}

inline void PrintTo(const TextCell& cell, std::ostream* os)
{
    *os << cell.id << ":\"" << cell.value.toStdString() << '"';
}

// The texts of segments, to compare a run's output in one expectation.
inline QStringList textsOf(const QList<Segment>& segments)
{
    QStringList texts;
    for (const Segment& segment : segments)
        texts.append(segment.text());
    return texts;
}

} // namespace Dorvel

