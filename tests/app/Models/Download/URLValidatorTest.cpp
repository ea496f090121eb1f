/*
 * Checks URLValidator through its shared instance. One table of addresses runs through both
 * isValid and problem, which must agree on every row, and a separate test looks at the wording of
 * the refusals. The texts are only judged as strings here; no test fetches an address.
 */
#include "Utilities/URL/URLValidator.h"

#include <gtest/gtest.h>

struct AddressCase {
    std::optional<QString> text;
    bool valid;
};

class Addresses : public ::testing::TestWithParam<AddressCase> { };

// Any http(s) address the download tool can fetch is taken: a local server,
// a NAS or an intranet name as much as a public site; the rest is refused
// with a reason.
TEST_P(Addresses, AreTakenWhenTheDownloadToolCanFetchThem)
{
    const AddressCase& c = GetParam();
    const URLValidator& validator = URLValidator::shared();
    EXPECT_EQ(validator.isValid(c.text), c.valid);
    const std::optional<QString> problem = validator.problem(c.text);
    // A reason is given exactly when the address is refused, so callers may use either method and
    // reach the same verdict.
    EXPECT_EQ(problem.has_value(), !c.valid);
    if (problem)
        EXPECT_FALSE(problem->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Texts, Addresses,
    ::testing::Values(AddressCase{std::nullopt, false}, AddressCase{"", false}, AddressCase{"   ", false},
        AddressCase{"https://example.com", true}, AddressCase{"https://example.com/", true},
        AddressCase{"https://example.com/watch", true}, AddressCase{"https://example.com?v=1", true},
        AddressCase{"HTTPS://example.com/watch", true}, AddressCase{"ftp://example.com/watch", false},
        AddressCase{"file:///home/user/talk.mp3", false}, AddressCase{"javascript:alert(1)", false},
        AddressCase{"http://localhost/watch", true}, AddressCase{"http://127.0.0.1/a", true},
        AddressCase{"http://127.0.0.1:8123/clip.mp4", true}, AddressCase{"http://[::1]:8080/a", true},
        AddressCase{"http://192.168.1.20/share/talk.mp3", true}, AddressCase{"http://nas/talk.mp3", true},
        AddressCase{"http://media.notatld/a", true}, AddressCase{"https://bbc.co.uk/x", true},
        AddressCase{"https://www.youtube.com/watch?v=abc", true}, AddressCase{"example.com/watch", false},
        AddressCase{"https:///watch", false}, AddressCase{"http://exa mple.com/a", false},
        AddressCase{"http:example.com/a", false}));

TEST(URLValidatorTest, EachRefusalSaysWhatIsWrong)
{
    const URLValidator& validator = URLValidator::shared();
    EXPECT_TRUE(validator.problem(QStringLiteral("ftp://example.com/a"))->contains(QStringLiteral("http://")));
    EXPECT_TRUE(validator.problem(QStringLiteral("https:///watch"))->contains(QStringLiteral("incomplete")));
    // An empty field and an address without a host are different mistakes, so they must not share
    // one message.
    EXPECT_NE(validator.problem(QString()), validator.problem(QStringLiteral("https:///watch")));
}
