/*
 * Tests a matcher that takes an address, collects rules for it and calls a handler only when they
 * all hold. Each test chains rules such as scheme, host or expect onto a URLMatcher and ends with
 * matches(), which evaluates them in order. Handlers take either the address's parts or the whole
 * address, and those returning a bool decide the answer. Parameterized cases cover queries, host
 * comparison and addresses that can never match.
 */
#include "Utilities/URL/URLMatcher.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using QueryMap = URLMatcher::QueryMap;

struct QueryCase {
    const char* address;
    QueryMap expected;
};

void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.address;
}

class QueryMapTest : public ::testing::TestWithParam<QueryCase> { };

TEST_P(QueryMapTest, TheHandlerGetsTheQueryAsAMap)
{
    // Stays empty until the handler runs, so a handler that was not called is told apart from one
    // given an empty query.
    std::optional<QueryMap> received;
    const bool answer = URLMatcher(QUrl(QString::fromUtf8(GetParam().address)))
                            .scheme("orvanta")
                            .host("open", true)
                            .matches([&](const QString&, const QString&, const QString&, const QueryMap& query) {
                                received = query;
                                return true;
                            });
    EXPECT_TRUE(answer);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, GetParam().expected);
}

// The last mention of a key wins: `id=42&id=43` gives 43, and `a=1&a` drops `a` because its last
// mention has no value. `a=` is kept with an empty text. Percent codes are decoded after the query
// is split, so `x=a%26b` is one value, "a&b", and not two items.
INSTANTIATE_TEST_SUITE_P(Queries, QueryMapTest,
    ::testing::Values(QueryCase{"orvanta://open?id=42&id=43", {{"id", "43"}}}, QueryCase{"orvanta://open?a=1&a", {}},
        QueryCase{"orvanta://open?a&a=2", {{"a", "2"}}}, QueryCase{"orvanta://open?a=&b=2", {{"a", ""}, {"b", "2"}}},
        QueryCase{"orvanta://open?shared=my%20talk.m4a&x=a%26b", {{"shared", "my talk.m4a"}, {"x", "a&b"}}},
        QueryCase{"orvanta://open", {}}));

TEST(URLMatcherTest, TheHandlerGetsTheAddressesParts)
{
    QString scheme, host, path;
    // This handler returns nothing, so the test reads what it captured, not an answer. The path
    // arrives decoded, with a real space for %20.
    URLMatcher(QUrl("orvanta://open/some%20path/file?x=1"))
        .scheme("orvanta")
        .matches([&](const QString& s, const QString& h, const QString& p, const QueryMap&) {
            scheme = s;
            host = h;
            path = p;
        });
    EXPECT_EQ(scheme, "orvanta");
    EXPECT_EQ(host, "open");
    EXPECT_EQ(path, "/some path/file");
}

TEST(URLMatcherTest, AFileAddressHasAnEmptyHost)
{
    std::optional<QString> host;
    URLMatcher(QUrl("file:///home/user/talk.wav")).scheme("file").matches([&](auto, const QString& h, auto, auto) {
        host = h;
    });
    // Also fails if the handler was not called, since `host` would then hold no value at all.
    EXPECT_EQ(host, QString(""));
}

// `exact` asks for the whole host to be equal; otherwise subdomains of `expected` match too.
// `matches` is the answer the matcher should give.
struct HostCase {
    const char* host;
    const char* expected;
    bool exact;
    bool matches;
};

void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.host << (c.exact ? " == " : " under ") << c.expected;
}

class HostRuleTest : public ::testing::TestWithParam<HostCase> { };

TEST_P(HostRuleTest, HostsMatchExactlyOrOnWholeLabels)
{
    const HostCase& c = GetParam();
    const QUrl url(QStringLiteral("https://") + QString::fromUtf8(c.host) + QStringLiteral("/path"));
    const bool matched
        = URLMatcher(url).host(QString::fromUtf8(c.expected), c.exact).matches([](auto, auto, auto, auto) {
              return true;
          });
    EXPECT_EQ(matched, c.matches);
}

// Without `exact` the host must equal the expected one or end in a dot followed by it.
// `badexample.com` ends in the same letters but has no dot before them, and `example.com.evil.net`
// has the name at the wrong end. A hyphen does not part labels, so `files-server` is not under
// `server`, while `files.server` is.
INSTANTIATE_TEST_SUITE_P(Hosts, HostRuleTest,
    ::testing::Values(HostCase{"example.com", "example.com", true, true},
        HostCase{"api.example.com", "example.com", true, false}, HostCase{"example.com", "example.com", false, true},
        HostCase{"api.example.com", "example.com", false, true},
        HostCase{"a.b.example.com", "example.com", false, true},
        HostCase{"badexample.com", "example.com", false, false},
        HostCase{"example.com.evil.net", "example.com", false, false}, HostCase{"files-server", "server", false, false},
        HostCase{"files-server", "server", true, false}, HostCase{"files.server", "server", false, true}));

TEST(URLMatcherTest, TheFirstFailingRuleStopsTheEvaluation)
{
    int laterRules = 0;
    bool called = false;
    const bool answer = URLMatcher(QUrl("https://example.com/"))
                            .scheme("orvanta")
                            .expect([&](const URLMatcher::Components&) {
                                ++laterRules;
                                return true;
                            })
                            .matches([&](auto, auto, auto, auto) {
                                called = true;
                                return true;
                            });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(called);
    EXPECT_EQ(laterRules, 0);
}

TEST(URLMatcherTest, RulesRunInTheOrderTheyWereAdded)
{
    QStringList order;
    URLMatcher(QUrl("https://example.com/"))
        .expect([&](const URLMatcher::Components&) {
            order << "first";
            return true;
        })
        .expect([&](const URLMatcher::Components&) {
            order << "second";
            return true;
        })
        .matches([](const QUrl&) {});
    // Both rules hold, so both run, and the list shows the order of the chain.
    EXPECT_EQ(order, QStringList({"first", "second"}));
}

TEST(URLMatcherTest, SchemesCompareExactly)
{
    // One matcher serves all three checks because adding a scheme rule gives a new matcher;
    // otherwise the rules would pile up.
    const auto matcher = URLMatcher(QUrl("orvanta://open"));
    EXPECT_TRUE(matcher.scheme("orvanta").matches([](auto, auto, auto, auto) { return true; }));
    // A mere beginning of the scheme is not enough, and the rule's own capitals are not folded:
    // QUrl keeps schemes in lower case, so "Orvanta" matches nothing.
    EXPECT_FALSE(matcher.scheme("orv").matches([](auto, auto, auto, auto) { return true; }));
    EXPECT_FALSE(matcher.scheme("Orvanta").matches([](auto, auto, auto, auto) { return true; }));
}

TEST(URLMatcherTest, TheBoolFormPassesTheHandlersAnswerOn)
{
    // There are no rules here, so the answer can come only from the handler.
    EXPECT_FALSE(URLMatcher(QUrl("orvanta://open")).matches([](auto, auto, auto, auto) { return false; }));
    EXPECT_TRUE(URLMatcher(QUrl("orvanta://open")).matches([](auto, auto, auto, auto) { return true; }));
}

TEST(URLMatcherTest, AddingARuleLeavesTheOriginalMatcherAsItWas)
{
    const URLMatcher original(QUrl("https://example.com/"));
    // `strict` carries a rule that fails for https. If scheme() changed the matcher it is called
    // on, `original` would stop matching as well.
    const URLMatcher strict = original.scheme("orvanta");
    EXPECT_TRUE(original.matches([](auto, auto, auto, auto) { return true; }));
    EXPECT_FALSE(strict.matches([](auto, auto, auto, auto) { return true; }));
}

TEST(URLMatcherTest, TheAddressFormHandsOverTheAddress)
{
    std::optional<QUrl> received;
    URLMatcher(QUrl("orvanta://open?id=1")).host("open", true).matches([&](const QUrl& url) { received = url; });
    EXPECT_EQ(received, QUrl("orvanta://open?id=1"));
}

// `url` may be absent altogether or present but empty or invalid; all three must lead to the same
// matcher.
struct NoOpCase {
    const char* name;
    std::optional<QUrl> url;
};

void PrintTo(const NoOpCase& c, std::ostream* out)
{
    *out << c.name;
}

class NoOpMatcherTest : public ::testing::TestWithParam<NoOpCase> { };

TEST_P(NoOpMatcherTest, NeverMatchesAndNeverCallsAHandler)
{
    const URLMatcher matcher(GetParam().url);
    EXPECT_TRUE(matcher.noOp());
    bool called = false;
    // Every form of handler is tried: one that answers, one that takes the parts and returns
    // nothing, and one that takes the address.
    EXPECT_FALSE(matcher.matches([&](auto, auto, auto, auto) {
        called = true;
        return true;
    }));
    matcher.matches([&](const QString&, const QString&, const QString&, const QueryMap&) { called = true; });
    matcher.matches([&](const QUrl&) { called = true; });
    // Rules added to such a matcher are not evaluated either, so an `expect` callback never has to
    // deal with an unusable address.
    matcher
        .expect([&](const URLMatcher::Components&) {
            called = true;
            return true;
        })
        .matches([](const QUrl&) {});
    EXPECT_FALSE(called);
}

// The last argument makes each case's name part of the test's name, where GoogleTest allows no
// spaces, so these names are written as one word. The third address has a space in its host and a
// port that is not a number, which strict parsing rejects.
INSTANTIATE_TEST_SUITE_P(Addresses, NoOpMatcherTest,
    ::testing::Values(NoOpCase{"NoAddress", std::nullopt}, NoOpCase{"EmptyAddress", QUrl()},
        NoOpCase{"Unparsable", QUrl("http://exa mple.com:notaport/", QUrl::StrictMode)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
