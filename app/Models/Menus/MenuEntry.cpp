/*
 * Doubles each "&", which a menu would otherwise take as a mnemonic mark: "R&D" becomes "R&&D".
 */
#include "Models/Menus/MenuEntry.h"

namespace TranscriptView {

QString menuText(const QString& plain)
{
    QString escaped = plain;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace TranscriptView
