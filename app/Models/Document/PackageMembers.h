#pragma once

#include <QString>

// The members of a job's package folder, shared by the document that opens
// and saves it and the nodes that list it.
namespace DocumentPackage {

inline const QString transcriptMember = QStringLiteral("transcript.plist");
inline const QString metadataMember = QStringLiteral("metadata.plist");

// A member name that stays inside the package: a crafted package must not
// reach files elsewhere through "..", a separator or a NUL.
inline bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace DocumentPackage
