/*
 * Trims terms and compares them in decomposed form, so "É" matches "e" plus a combining acute when
 * case is ignored.
 */
#include "Models/Settings/TermText.h"

namespace TermText {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool same(const QString& a, const QString& b, bool caseSensitive)
{
    const QString left = caseSensitive ? a : a.toLower();
    const QString right = caseSensitive ? b : b.toLower();
    return left.normalized(QString::NormalizationForm_D) == right.normalized(QString::NormalizationForm_D);
}

} // namespace TermText
