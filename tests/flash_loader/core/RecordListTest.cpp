/*
 * Checks a linked list of records that each have their own size: appending, reading by index from
 * 0, and removing from the front. ListInit comes before any other call, and the records belong to
 * the list until ListRemoveFirst frees them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "RecordList.h"

namespace {

class RecordListTest : public testing::Test {
protected:
    void SetUp() override { ListInit(&list); }
    // Removes the records one by one until Head is null, so tests may leave records behind.
    void TearDown() override
    {
        while (list.Head)
            ListRemoveFirst(&list);
    }
    ListHead list{};
};

TEST_F(RecordListTest, KeepsRecordsOfEachSizeInOrder)
{
    const char first[] = "abc";
    const uint32_t second[3] = {1, 2, 3};
    // The size includes the closing zero, 4 bytes for "abc", so the stored record can be read as a
    // string.
    ListAppend(&list, sizeof first, first);
    ListAppend(&list, sizeof second, second);
    uint16_t size = 0;
    const void* item = ListGetItem(&list, &size, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(size, sizeof first);
    EXPECT_STREQ(static_cast<const char*>(item), "abc");
    item = ListGetItem(&list, &size, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(size, sizeof second);
    EXPECT_EQ(std::memcmp(item, second, sizeof second), 0);
    // The size pointer may be null, and an index past the end gives null.
    EXPECT_EQ(ListGetItem(&list, nullptr, 2), nullptr);
}

TEST_F(RecordListTest, AppendWithoutDataLeavesPayloadToTheCaller)
{
    // With null data the returned pointer leads to the record's own storage, so bytes written
    // through it are seen by ListGetItem.
    auto* payload = static_cast<uint8_t*>(ListAppend(&list, 4, nullptr));
    ASSERT_NE(payload, nullptr);
    payload[3] = 7;
    EXPECT_EQ(static_cast<uint8_t*>(ListGetItem(&list, nullptr, 0))[3], 7);
}

TEST_F(RecordListTest, RemoveFirstOnEmptyListDoesNothing)
{
    ListRemoveFirst(&list);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(ListGetItem(&list, nullptr, 0), nullptr);
}

// Removing the last record must also reset the list's idea of its end, or the next append would
// hang on a freed record.
TEST_F(RecordListTest, EmptiedListStartsFromAFreshHead)
{
    const int a = 1, b = 2;
    ListAppend(&list, sizeof a, &a);
    ListRemoveFirst(&list);
    EXPECT_EQ(ListGetItem(&list, nullptr, 0), nullptr);
    ListAppend(&list, sizeof b, &b);
    ASSERT_NE(ListGetItem(&list, nullptr, 0), nullptr);
    EXPECT_EQ(*static_cast<int*>(ListGetItem(&list, nullptr, 0)), 2);
    EXPECT_EQ(ListGetItem(&list, nullptr, 1), nullptr);
}

TEST_F(RecordListTest, RefusesPayloadAboveTheLimit)
{
    // The limit itself is still allowed; one byte more is refused.
    EXPECT_EQ(ListAppend(&list, LIST_MAX_PAYLOAD + 1, nullptr), nullptr);
    EXPECT_NE(ListAppend(&list, LIST_MAX_PAYLOAD, nullptr), nullptr);
}

}  // namespace
