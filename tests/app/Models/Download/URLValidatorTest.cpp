#include "Utilities/URL/URLValidator.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

TEST(URLValidatorTest, AcceptsOnlyDownloadableWebAddresses)
{
    struct Case {
        std::optional<QString> text;
        bool valid;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"https://example.com", false}, // a bare host
        {"https://example.com/", false}, // the site's root
        {"https://example.com/watch", true},
        {"https://example.com?v=1", true}, // a query only
        {"https://example.com/?v=1", true},
        {"HTTPS://example.com/watch", false}, // the scheme as written
        {"ftp://example.com/watch", false},
        {"http://localhost/watch", false},
        {"http://127.0.0.1/a", false},
        {"http://[::1]/a", false},
        {"http://media.notatld/a", false}, // no listed suffix, no "*" rule
        {"https://bbc.co.uk/x", true},
        {"https://co.uk/x", false}, // a suffix itself
        {"https://www.youtube.com/watch?v=abc", true},
        {"http://media.example.com/talk/speech.m4a", true},
        {"example.com/watch", false},
        {"https:///watch", false},
    };
    const URLValidator& validator = URLValidator::shared();
    ASSERT_TRUE(validator.hasDomainParser()) << "Debian's public suffix list is installed by scripts/install-deps";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)").toStdString());
        EXPECT_EQ(validator.isValid(c.text), c.valid);
    }
}

TEST(URLValidatorTest, WithoutTheListTheDomainRuleIsSkipped)
{
    TestSupport::LogCapture log("orvanta.DownloadView");
    const URLValidator validator(QStringLiteral("/nonexistent/public_suffix_list.dat"));
    EXPECT_FALSE(validator.hasDomainParser());
    EXPECT_TRUE(log.messages().contains("Unable to initialise Domain Parser"));
    EXPECT_TRUE(validator.isValid(QStringLiteral("http://media.notatld/a")));
    EXPECT_FALSE(validator.isValid(QStringLiteral("http://127.0.0.1/a")));
    EXPECT_FALSE(validator.isValid(QStringLiteral("https://example.com/")));
}
