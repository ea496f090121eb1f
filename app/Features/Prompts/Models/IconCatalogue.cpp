/*
 * Builds the list of symbol names for the icon picker. load() asks its source for names, passes
 * them through sorted() and falls back to the fixed suggestions if nothing is left. The
 * suggestions keep their written order and are not sorted.
 */
#include "Features/Prompts/Models/IconCatalogue.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Prompts {


const QStringList& IconCatalogue::suggestedSymbols()
{
    static const QStringList names{QStringLiteral("doc.text"), QStringLiteral("doc.text.fill"),
        QStringLiteral("list.bullet"), QStringLiteral("list.number"), QStringLiteral("envelope"),
        QStringLiteral("envelope.fill"), QStringLiteral("bubble.left"), QStringLiteral("bubble.left.and.bubble.right"),
        QStringLiteral("person"), QStringLiteral("person.2"), QStringLiteral("person.3"), QStringLiteral("star"),
        QStringLiteral("star.fill"), QStringLiteral("heart.fill"), QStringLiteral("bookmark.fill"),
        QStringLiteral("flag.fill"), QStringLiteral("tag.fill"), QStringLiteral("folder.fill"),
        QStringLiteral("lightbulb"), QStringLiteral("lightbulb.fill"), QStringLiteral("brain"),
        QStringLiteral("sparkles"), QStringLiteral("checkmark.circle"), QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("xmark.circle"), QStringLiteral("clock"), QStringLiteral("clock.fill"),
        QStringLiteral("calendar"), QStringLiteral("questionmark.bubble"), QStringLiteral("exclamationmark.bubble"),
        QStringLiteral("text.cursor"), QStringLiteral("pencil"), QStringLiteral("highlighter"),
        QStringLiteral("wand.and.stars"), QStringLiteral("bolt.fill"), QStringLiteral("flame.fill")};
    return names;
}

QStringList IconCatalogue::sorted(QStringList names)
{
    // A null QString equals an empty one, so this drops both kinds. Duplicates stay.
    names.removeAll(QString());
    // UTF-16 order would put characters above the surrogates after those
    // beyond the basic plane; code points do not.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(std::size_t(names.size()));
    // std::move only casts here: the pair is built after toUcs4() has read the name, so the key is
    // complete before the text is moved out.
    for (QString& name : names)
        keyed.emplace_back(name.toUcs4(), std::move(name));
    // Keys compare element by element: U+FF5E comes before U+1F600, though the latter's first
    // UTF-16 unit, D83D, is the smaller.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList result;
    result.reserve(qsizetype(keyed.size()));
    for (auto& entry : keyed)
        result.append(std::move(entry.second));
    return result;
}

void IconCatalogue::load(const Source& source)
{
    // load() leaves at least one name behind, so a non-empty list means that it has run.
    if (!m_symbols.isEmpty())
        return;
    if (source)
        m_symbols = sorted(source());
    if (m_symbols.isEmpty())
        m_symbols = suggestedSymbols();
}

} // namespace Prompts
