#pragma once

#include <QString>

// How the term lists compare and clean the texts that enter them.
namespace TermText {

// Without leading and trailing white space and line breaks; white space
// inside stays.
QString trimmed(const QString& text);

// Canonically equivalent texts (precomposed and decomposed forms alike);
// when not `caseSensitive`, after the locale-independent lower-case mapping.
// Accents and other marks are never folded.
bool same(const QString& a, const QString& b, bool caseSensitive);

} // namespace TermText
