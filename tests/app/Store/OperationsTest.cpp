#include "Store/Model/UpdateRequest.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdint>

using namespace Store::Operations;

namespace {

TEST(UpdateRequestTest, AnswersTheFirstValueOfAKeyWhenItHasTheAskedType)
{
    const SegmentUpdateRequest request({{SegmentProperty::content, QStringLiteral("A")},
        {SegmentProperty::content, QStringLiteral("B")}, {SegmentProperty::start, 5},
        {SegmentProperty::start, std::int64_t(7)}, {SegmentProperty::end, std::int64_t(9)}});
    EXPECT_EQ(request.get<QString>(SegmentProperty::content), QStringLiteral("A"));
    // The first start is an int, not a 64-bit integer; the later one does not
    // stand in for it.
    EXPECT_FALSE(request.get<std::int64_t>(SegmentProperty::start).has_value());
    EXPECT_EQ(request.get<std::int64_t>(SegmentProperty::end), std::int64_t(9));
    EXPECT_FALSE(request.get<QString>(SegmentProperty::end).has_value());
    EXPECT_FALSE(request.get<QString>(SegmentProperty::label).has_value());
}

TEST(UpdateRequestTest, AnEmptyRequestAnswersNothing)
{
    const SegmentUpdateRequest request({});
    for (const auto key : {SegmentProperty::id, SegmentProperty::start, SegmentProperty::tag})
        EXPECT_FALSE(request.get<QString>(key).has_value());
    EXPECT_FALSE(request.get<std::optional<QUuid>>(SegmentProperty::tag).has_value());
}

TEST(UpdateRequestTest, AnAbsentValueIsAValueOfItsOptionalType)
{
    const QUuid id = QUuid::createUuid();
    const SegmentUpdateRequest clear({{SegmentProperty::tag, std::optional<QUuid>()}});
    const auto cleared = clear.get<std::optional<QUuid>>(SegmentProperty::tag);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->has_value());

    const SegmentUpdateRequest plain({{SegmentProperty::tag, id}});
    EXPECT_EQ(plain.get<std::optional<QUuid>>(SegmentProperty::tag), std::optional<QUuid>(id));
}

} // namespace
