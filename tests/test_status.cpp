// The small functions of the 1.1 interface: the linked library's version,
// the texts of the failure reasons and the frame-length reader.
#include "bytes.hpp"
#include <scene_proto/scene_proto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

extern "C" const char *describe_from_c(int value);

namespace {

using scene_test::Bytes;

TEST(Version, LinkedLibraryMatchesTheHeader)
{
    EXPECT_EQ(scene_version_number(), static_cast<uint32_t>(SCENE_PROTO_VERSION_NUMBER));
    EXPECT_EQ(SCENE_PROTO_VERSION_NUMBER, SCENE_PROTO_VERSION_MAJOR * 10000 +
                                              SCENE_PROTO_VERSION_MINOR * 100 +
                                              SCENE_PROTO_VERSION_PATCH);
    EXPECT_EQ(scene_version_number() / 10000, 1U); // the SONAME's major
}

// Every reason of the enumeration, first to last.
constexpr scene_status_t kStatuses[] = {
    SCENE_STATUS_OK,
    SCENE_STATUS_NULL_ARGUMENT,
    SCENE_STATUS_BAD_OPTIONS,
    SCENE_STATUS_MISSING_BOX,
    SCENE_STATUS_MISSING_POLYGON,
    SCENE_STATUS_SHORT_EVENT_LIST,
    SCENE_STATUS_BEYOND_BOUND,
    SCENE_STATUS_BEYOND_LIMIT,
    SCENE_STATUS_OUT_OF_MEMORY,
    SCENE_STATUS_HOST_REFUSED,
    SCENE_STATUS_INVALID_PREFIX,
    SCENE_STATUS_TRUNCATED,
    SCENE_STATUS_BEYOND_CAP,
    SCENE_STATUS_INVALID_BODY,
    SCENE_STATUS_MISSING_OBJECT_IDS,
    SCENE_STATUS_BUFFER_TOO_SMALL,
};

// The values are part of the interface: they never change.
TEST(StatusDescribe, ValuesAreFixedAndEveryTextIsItsOwn)
{
    std::set<std::string> texts;
    int expected_value = 0;
    for (scene_status_t status : kStatuses) {
        SCOPED_TRACE(status);
        EXPECT_EQ(static_cast<int>(status), expected_value++);
        const char *text = scene_status_describe(status);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0U);
        EXPECT_STRNE(text, "unknown status");
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
    }
}

// The bounded decoder reports HOST_REFUSED for a scene_create that returned
// null and for a partial scene whose scene_add_object or scene_add_event did.
TEST(StatusDescribe, HostRefusalNamesTheSceneAndItsRecords)
{
    const std::string text = scene_status_describe(SCENE_STATUS_HOST_REFUSED);
    EXPECT_NE(text.find("scene"), std::string::npos) << text;
    EXPECT_NE(text.find("record"), std::string::npos) << text;
}

// Values no reason has, as a C caller may pass them (status_from_c.c).
TEST(StatusDescribe, ValuesOutsideTheEnumeration)
{
    for (int value : {16, 17, 31, 32, 1000, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(value);
        EXPECT_STREQ(describe_from_c(value), "unknown status");
    }
    EXPECT_STREQ(describe_from_c(SCENE_STATUS_BUFFER_TOO_SMALL),
                 scene_status_describe(SCENE_STATUS_BUFFER_TOO_SMALL));
}

// Each case's bytes are copied into a heap buffer of exactly their size:
// the reader looks at no more than the four prefix bytes, however many are
// said to be available.
TEST(FrameReadLength, Table)
{
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    const struct {
        const char *name;
        Bytes bytes;
        size_t available;
        scene_status_t status;
        uint32_t total; // kUntouched: not written
    } cases[] = {
        {"nothing yet", {}, 0, SCENE_STATUS_TRUNCATED, kUntouched},
        {"one byte", {0x00}, 1, SCENE_STATUS_TRUNCATED, kUntouched},
        {"three bytes", {0x00, 0x00, 0x00}, 3, SCENE_STATUS_TRUNCATED, kUntouched},
        {"three of a valid prefix",
         {0x00, 0x00, 0x00, 0x06},
         3,
         SCENE_STATUS_TRUNCATED,
         kUntouched},
        {"prefix only, smallest total", {0x00, 0x00, 0x00, 0x04}, 4, SCENE_STATUS_OK, 4},
        {"empty scene", {0x00, 0x00, 0x00, 0x06, 0x08, 0x00}, 6, SCENE_STATUS_OK, 6},
        {"total above what is here", {0x00, 0x01, 0x00, 0x00}, 4, SCENE_STATUS_OK, 0x10000},
        {"big-endian", {0x12, 0x34, 0x56, 0x78}, 4, SCENE_STATUS_OK, 0x12345678},
        {"largest total", {0x80, 0x00, 0x00, 0x03}, 4, SCENE_STATUS_OK, 0x80000003U},
        {"total 0", {0x00, 0x00, 0x00, 0x00}, 4, SCENE_STATUS_INVALID_PREFIX, kUntouched},
        {"total 3", {0x00, 0x00, 0x00, 0x03}, 4, SCENE_STATUS_INVALID_PREFIX, kUntouched},
        {"total 2^31 + 4", {0x80, 0x00, 0x00, 0x04}, 4, SCENE_STATUS_INVALID_PREFIX, kUntouched},
        {"total 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF}, 4, SCENE_STATUS_INVALID_PREFIX, kUntouched},
        {"more said than held", {0x00, 0x00, 0x00, 0x09}, SIZE_MAX, SCENE_STATUS_OK, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        uint32_t total = kUntouched;
        EXPECT_EQ(scene_frame_read_length(exact.get(), c.available, &total), c.status);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(scene_frame_read_length(exact.get(), c.available, nullptr), c.status);
    }
}

TEST(FrameReadLength, NullBytes)
{
    uint32_t total = 7;
    EXPECT_EQ(scene_frame_read_length(nullptr, 100, &total), SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(total, 7U);
    EXPECT_EQ(scene_frame_read_length(nullptr, 0, nullptr), SCENE_STATUS_NULL_ARGUMENT);
}

} // namespace
