#include "Core/Redact.h"

#include <algorithm>
#include <vector>

namespace Core {

namespace {

constexpr qsizetype keyPieceLength = 8;

} // namespace

QString redactKey(const QString& text, const QString& key)
{
    if (key.isEmpty() || text.isEmpty())
        return text;
    // Every stretch of text covered by some piece of the key of the minimum
    // length is covered by the pieces of exactly that length.
    const qsizetype piece = std::min(keyPieceLength, key.size());
    std::vector<bool> covered(size_t(text.size()), false);
    for (qsizetype start = 0; start + piece <= key.size(); ++start) {
        const QStringView needle = QStringView(key).mid(start, piece);
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
            for (qsizetype i = at; i < at + piece; ++i)
                covered[size_t(i)] = true;
        }
    }
    QString redacted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!covered[size_t(i)]) {
            redacted += text[i];
        } else if (i == 0 || !covered[size_t(i - 1)]) {
            redacted += QStringLiteral("[key]");
        }
    }
    return redacted;
}

} // namespace Core
