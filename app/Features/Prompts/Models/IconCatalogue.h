#pragma once

#include <QStringList>

#include <functional>

namespace Prompts {

// The symbol names the icon picker offers: the names the interface can draw,
// read once per picker, or the suggested names when there are none.
class IconCatalogue {
public:
    // Gives every drawable symbol name, in any order.
    using Source = std::function<QStringList()>;

    // The names shown while the search is empty, in this order; also the
    // catalogue when the source gives nothing.
    static const QStringList& suggestedSymbols();

    // `names` without empty ones, sorted by Unicode code point.
    static QStringList sorted(QStringList names);

    // Reads `source` the first time only.
    void load(const Source& source);
    const QStringList& symbols() const { return m_symbols; }

private:
    QStringList m_symbols;
};

} // namespace Prompts
