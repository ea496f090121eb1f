/*
 * Checks how OutputFilter::filter strips a model's reasoning blocks from an answer and trims the
 * rest, with one table of input, flag and expected text. The flag governs the blocks alone; white
 * space at both ends goes in either case.
 */
#include "Karvex/OutputFilter.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* name;
    // UTF-16, so that rows can spell out separators such as U+2028 by their code.
    const char16_t* text;
    bool filterThinking;
    const char16_t* expected;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexOutputFilter : public ::testing::TestWithParam<FilterCase> { };

TEST_P(KarvexOutputFilter, RemovesReasoningBlocksOnRequestAndAlwaysTrims)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(
        Karvex::OutputFilter::filter(QString::fromUtf16(c.text), c.filterThinking), QString::fromUtf16(c.expected));
}

// A block ends at the first closing tag of its own name. In NestedThinkEndsAtFirstClose removal
// therefore stops after b and leaves c with a stray closing tag, while in ThinkingInsideThink the
// inner tag has another name and goes with the rest. Tags without a partner, in capitals or with
// attributes stay as text.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexOutputFilter,
    ::testing::Values(FilterCase{"BlockOverLines", u"<think>\nstep one\nstep two\n</think>\n\nAnswer", true, u"Answer"},
        FilterCase{"UnclosedTagStays", u"<think>never closed\nAnswer", true, u"<think>never closed\nAnswer"},
        FilterCase{"CapitalTagsStay", u"<THINK>x</THINK> Answer", true, u"<THINK>x</THINK> Answer"},
        FilterCase{"ThinkingBlock", u"<thinking>a</thinking>Answer", true, u"Answer"},
        FilterCase{"ThinkingInsideThink", u"<think>a<thinking>b</thinking>c</think>Answer", true, u"Answer"},
        FilterCase{
            "TwoReasoningBlocks", u"<reasoning>a</reasoning> between <reasoning>b</reasoning>", true, u"between"},
        FilterCase{"NestedThinkEndsAtFirstClose", u"<think>a<think>b</think>c</think>Answer", true, u"c</think>Answer"},
        FilterCase{
            "AttributesDoNotMatch", u"<think mode=\"x\">a</think>Answer", true, u"<think mode=\"x\">a</think>Answer"},
        FilterCase{"OffKeepsTags", u"  <think>a</think>Answer\n", false, u"<think>a</think>Answer"},
        FilterCase{"OnlySpaceOn", u" \t\n\r ", true, u""}, FilterCase{"OnlySpaceOff", u" \t\n\r ", false, u""},
        FilterCase{"UnicodeSpaceAndSeparators", u"\u00a0\u2028Answer\u2029\u0085\u00a0", true, u"Answer"},
        FilterCase{"InnerSpaceKept", u"\u2028one\u00a0\u00a0two\u2028", false, u"one\u00a0\u00a0two"},
        FilterCase{"BlockSpansCrLf", u"<reasoning>\r\nplan\r\n</reasoning>\r\nDone", true, u"Done"}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

} // namespace
