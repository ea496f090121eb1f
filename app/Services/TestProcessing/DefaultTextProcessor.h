#pragma once

#include "Services/TestProcessing/TextProcessor.h"

#include "Dorvel/TextUtils.h"

#include <QList>
#include <QStringList>

#include <concepts>
#include <ranges>
#include <utility>

namespace TextProcessing {

namespace detail {
template <typename Section> using ItemOf = std::ranges::range_value_t<decltype(std::declval<const Section&>().items())>;
}

// What the processor reads of the settings' ignore-list section: its `items()`
// in list order, each with its `text`.
template <typename Section>
concept IgnoreListSection = requires(const detail::ItemOf<Section>& item)
{
    {
        item.text
        } -> std::convertible_to<QString>;
};

// What it reads of the find-and-replace section: its `items()` in list order,
// each with `original` and `replacement`, and the one `caseSensitive()` switch
// that applies to every pair.
template <typename Section>
concept FindAndReplaceSection = requires(const Section& section, const detail::ItemOf<Section>& pair)
{
    {
        pair.original
        } -> std::convertible_to<QString>;
    {
        pair.replacement
        } -> std::convertible_to<QString>;
    {
        section.caseSensitive()
        } -> std::convertible_to<bool>;
};

// Drops ignore-list segments and non-speech marks, then applies the
// find-and-replace rules to the new text and across the boundary with the
// text before it.
//
// An immutable value: the term lists are copied when it is made, so later
// settings changes reach only processors made afterwards.
class DefaultTextProcessor final : public TextProcessor {
public:
    // From the settings' sections, on the main thread where they live.
    template <IgnoreListSection IgnoreList, FindAndReplaceSection FindAndReplace>
    DefaultTextProcessor(const IgnoreList& ignores, const FindAndReplace& replacements)
        : DefaultTextProcessor(textsOf(ignores), rulesOf(replacements))
    {
    }

    DefaultTextProcessor(QStringList ignoreList, QList<Dorvel::TextUtils::FindReplaceRule> findAndReplace);

    Result process(const QString& text, const std::optional<QString>& additionalInput) const override;

    const QStringList& ignoreList() const { return m_ignoreList; }
    const QList<Dorvel::TextUtils::FindReplaceRule>& findAndReplace() const { return m_findAndReplace; }

private:
    template <typename IgnoreList> static QStringList textsOf(const IgnoreList& ignores)
    {
        QStringList texts;
        for (const auto& item : ignores.items())
            texts.append(item.text);
        return texts;
    }

    template <typename FindAndReplace>
    static QList<Dorvel::TextUtils::FindReplaceRule> rulesOf(const FindAndReplace& replacements)
    {
        const bool caseSensitive = replacements.caseSensitive();
        QList<Dorvel::TextUtils::FindReplaceRule> rules;
        for (const auto& pair : replacements.items())
            rules.append(Dorvel::TextUtils::FindReplaceRule{pair.original, pair.replacement, caseSensitive});
        return rules;
    }

    QStringList m_ignoreList;
    QList<Dorvel::TextUtils::FindReplaceRule> m_findAndReplace;
};

} // namespace TextProcessing
