/*
 * Exercises Notifications against the fake center, from posting to the user's answer. A test posts
 * through notify(), reads the stored request back from the fake, and answers with respond(), which
 * leads to the handler given with that notification; Calls records the category the handler
 * received. The size of handlers() shows whether a handler is still waiting. The last tests need
 * no center and check how categories convert to and from their identifier strings.
 */
#include "Services/Notifications/Notifications.h"

#include "FakeNotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using Category = Notifications::Category;

// googletest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of the
// type it prints, not in the unnamed one below.
static void PrintTo(Category category, std::ostream* os)
{
    *os << category.id().toStdString();
}

namespace {

// Which categories a notification's handler was called with.
struct Calls {
    std::vector<Category> categories;
    Notifications::Handler handler()
    {
        // The lambda keeps the address of this Calls, so the object must stay alive and in place
        // for as long as the handler may be called.
        return [this](Category category) { categories.push_back(category); };
    }
};

class NotificationsTest : public ::testing::Test {
protected:
    NotificationsTest()
    {
        auto fake = std::make_unique<FakeNotificationCenter>();
        // Taken before the unique_ptr is moved away. The pointer does not own the fake and is good
        // only while notifications lives.
        center = fake.get();
        notifications = std::make_unique<Notifications>(std::move(fake));
        notifications->registerCategories();
    }

    // Posts one notification and answers with its request identifier.
    QString post(Category category, Calls& calls)
    {
        // Counting first lets a test call post() several times: the second call finds 1 and
        // expects 2.
        const auto before = center->posted().size();
        notifications->notify(
            QStringLiteral("Transcription finished"), QStringLiteral("interview.m4a"), category, calls.handler());
        const auto posted = center->posted();
        EXPECT_EQ(posted.size(), before + 1);
        // The size check above does not stop the test, so an empty list is handled here rather
        // than calling last() on it.
        return posted.isEmpty() ? QString() : posted.last().identifier;
    }

    FakeNotificationCenter* center = nullptr;
    std::unique_ptr<Notifications> notifications;
};

} // namespace

TEST_F(NotificationsTest, PostsTheContentUnderItsCategoryWithAnUpperCaseUuid)
{
    Calls calls;
    notifications->notify(QStringLiteral("Copied"), QStringLiteral("The transcript is on the clipboard."),
        Category::copy, calls.handler());

    const auto posted = center->posted();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].title, QStringLiteral("Copied"));
    EXPECT_EQ(posted[0].body, QStringLiteral("The transcript is on the clipboard."));
    EXPECT_EQ(posted[0].categoryIdentifier, QStringLiteral("COPY"));
    // 32 hexadecimal digits and 4 hyphens make 36; the form with braces would have 38.
    EXPECT_EQ(posted[0].identifier.size(), 36);
    EXPECT_EQ(posted[0].identifier, posted[0].identifier.toUpper());
    EXPECT_FALSE(QUuid::fromString(posted[0].identifier).isNull());
    // Posting stores the handler but does not call it; that waits for an answer.
    EXPECT_EQ(notifications->handlers().size(), 1);
    EXPECT_TRUE(calls.categories.empty());
}

TEST_F(NotificationsTest, RegistersCopyOnTranscriptAndNoActionsOnInfo)
{
    const auto categories = center->categories();
    // There are four category values but only two table entries: COPY and DOWNLOAD are not
    // registered. The checks below also fix the order of the two.
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].identifier, QStringLiteral("TRANSCRIPT"));
    ASSERT_EQ(categories[0].actions.size(), 1);
    EXPECT_EQ(categories[0].actions[0].identifier, QStringLiteral("TRANSCRIPT"));
    EXPECT_EQ(categories[0].actions[0].title, QStringLiteral("Copy"));
    EXPECT_EQ(categories[1].identifier, QStringLiteral("INFO"));
    EXPECT_TRUE(categories[1].actions.isEmpty());
}

struct AnswerCase {
    const char* action;
    // Empty when the action must not reach the handler.
    std::optional<Category> calledWith;
};

static void PrintTo(const AnswerCase& answer, std::ostream* os)
{
    *os << answer.action;
}

// NotificationsTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class NotificationAnswer : public NotificationsTest, public ::testing::WithParamInterface<AnswerCase> { };

// Every answer is the last one: whatever it was, a second answer for the same
// notification finds no handler.
TEST_P(NotificationAnswer, CallsTheHandlerAtMostOnceAndForgetsIt)
{
    Calls calls;
    const QString id = post(Category::transcript, calls);

    center->respond(id, QString::fromLatin1(GetParam().action));
    // The second answer uses the action that does call a handler, so silence can only mean the
    // handler is gone. Had it survived a first "default", calls would hold one entry instead of
    // none.
    center->respond(id, QStringLiteral("TRANSCRIPT"));

    if (GetParam().calledWith) {
        ASSERT_EQ(calls.categories.size(), 1u);
        EXPECT_EQ(calls.categories[0], *GetParam().calledWith);
    } else {
        EXPECT_TRUE(calls.categories.empty());
    }
    EXPECT_FALSE(notifications->handlers().lookup(QUuid::fromString(id)));
    EXPECT_EQ(notifications->handlers().size(), 0);
}

// The lower-case "transcript" differs from the real action only in case. It calls nothing, yet
// still uses up the handler like the other answers.
INSTANTIATE_TEST_SUITE_P(Actions, NotificationAnswer,
    ::testing::Values(AnswerCase{"TRANSCRIPT", Category::transcript},
        AnswerCase{"default", std::nullopt}, // the user clicked the notification itself
        AnswerCase{"dismiss", std::nullopt}, AnswerCase{"transcript", std::nullopt}));

TEST_F(NotificationsTest, TwoPostsGetDistinctIdentifiersAndEachAnswerReachesItsOwnHandler)
{
    Calls first, second;
    const QString firstId = post(Category::transcript, first);
    const QString secondId = post(Category::transcript, second);
    ASSERT_NE(firstId, secondId);

    // Answered in reverse order of posting, so matching by position instead of by identifier would
    // call the wrong handler.
    center->respond(secondId, QStringLiteral("TRANSCRIPT"));
    EXPECT_TRUE(first.categories.empty());
    EXPECT_EQ(second.categories.size(), 1u);

    center->respond(firstId, QStringLiteral("TRANSCRIPT"));
    EXPECT_EQ(first.categories.size(), 1u);
    EXPECT_EQ(second.categories.size(), 1u);
}

TEST_F(NotificationsTest, WithoutAuthorizationNothingIsPostedOrKept)
{
    center->authorized = false;
    Calls calls;
    notifications->notify(QStringLiteral("Download finished"), QString(), Category::download, calls.handler());

    EXPECT_TRUE(center->posted().isEmpty());
    EXPECT_EQ(notifications->handlers().size(), 0);
}

TEST_F(NotificationsTest, ANotificationTheDesktopRefusedKeepsNoHandler)
{
    // Authorization stays granted here, so the request gets as far as add(), and it is the refusal
    // there that must leave no handler behind.
    center->accepts = false;
    Calls calls;
    notifications->notify(QStringLiteral("Collecting logs"), QString(), Category::info, calls.handler());

    EXPECT_EQ(notifications->handlers().size(), 0);
}

TEST_F(NotificationsTest, AnswersForUnknownOrMalformedIdentifiersAreIgnored)
{
    Calls calls;
    const QString id = post(Category::transcript, calls);

    // The first two do not parse and give a null QUuid. The third is well formed and written like
    // a real identifier, but was never posted.
    center->respond(QStringLiteral("not-a-uuid"), QStringLiteral("TRANSCRIPT"));
    center->respond(QString(), QStringLiteral("TRANSCRIPT"));
    center->respond(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("TRANSCRIPT"));

    EXPECT_TRUE(calls.categories.empty());
    // The handler of the real notification is still waiting: a stray answer must not use it up.
    EXPECT_TRUE(notifications->handlers().lookup(QUuid::fromString(id)));
}

struct CategoryCase {
    // No text at all and an empty text are separate cases, and both read as no category.
    std::optional<QString> text;
    std::optional<Category> expected;
};

// The quotes make an empty text or a leading space visible in the test output.
static void PrintTo(const CategoryCase& c, std::ostream* os)
{
    *os << (c.text ? '"' + c.text->toStdString() + '"' : std::string("nothing"));
}

class CategoryFromString : public ::testing::TestWithParam<CategoryCase> { };

TEST_P(CategoryFromString, ReadsOnlyTheExactIdentifiers)
{
    EXPECT_EQ(Category::fromString(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CategoryFromString,
    ::testing::Values(CategoryCase{QStringLiteral("TRANSCRIPT"), Category::transcript},
        CategoryCase{QStringLiteral("DOWNLOAD"), Category::download},
        CategoryCase{QStringLiteral("COPY"), Category::copy}, CategoryCase{QStringLiteral("INFO"), Category::info},
        CategoryCase{QStringLiteral("copy"), std::nullopt}, CategoryCase{QStringLiteral(""), std::nullopt},
        CategoryCase{QStringLiteral(" COPY"), std::nullopt}, CategoryCase{QStringLiteral("default"), std::nullopt},
        CategoryCase{std::nullopt, std::nullopt}));

TEST(NotificationCategory, IdReadsBackAsTheSameCategory)
{
    // The list is written by hand, so a new category is covered only once it is added here.
    for (const Category category : {Category::transcript, Category::download, Category::copy, Category::info})
        EXPECT_EQ(Category::fromString(category.id()), category);
}
