// The message layer's type assertions are compiled into every build type of
// the library: a record of the wrong message ends the process with the
// platform's assertion report.
#include <scene_proto/scene.pb-c.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The report names the file, the line, the function and the expression:
//   <prog>: <path>/src/scene.pb-c.c:71: scene__point__pack: Assertion `<expr>' failed.
std::string report_pattern(int line, const std::string &function, const std::string &descriptor)
{
    return "src/scene\\.pb-c\\.c:" + std::to_string(line) + ": " + function +
           ": Assertion .message->base\\.descriptor == &" + descriptor + ". failed";
}

class MessageAsserts : public testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        scene__velocity__init(&velocity_);
        scene__object__init(&object_);
    }

    // Records of another message than the function expects.
    const Scene__Point *velocity_as_point() const
    {
        return reinterpret_cast<const Scene__Point *>(&velocity_);
    }
    Scene__Scene *object_as_scene() { return reinterpret_cast<Scene__Scene *>(&object_); }

    Scene__Velocity velocity_;
    Scene__Object object_;
    uint8_t out_[64] = {};
};

TEST_F(MessageAsserts, PointPackGivenAVelocityDies)
{
    EXPECT_DEATH(scene__point__pack(velocity_as_point(), out_),
                 report_pattern(71, "scene__point__pack", "scene__point__descriptor"));
}

TEST_F(MessageAsserts, EveryCheckedOperationOfPointDiesOnAVelocity)
{
    ProtobufCBufferSimple buffer = PROTOBUF_C_BUFFER_SIMPLE_INIT(out_);
    EXPECT_DEATH(scene__point__get_packed_size(velocity_as_point()),
                 report_pattern(64, "scene__point__get_packed_size", "scene__point__descriptor"));
    EXPECT_DEATH(scene__point__pack_to_buffer(velocity_as_point(), &buffer.base),
                 report_pattern(78, "scene__point__pack_to_buffer", "scene__point__descriptor"));
    EXPECT_DEATH(
        scene__point__free_unpacked(const_cast<Scene__Point *>(velocity_as_point()), nullptr),
        report_pattern(97, "scene__point__free_unpacked", "scene__point__descriptor"));
}

TEST_F(MessageAsserts, ScenePackGivenAnObjectDies)
{
    EXPECT_DEATH(scene__scene__pack(object_as_scene(), out_),
                 report_pattern(431, "scene__scene__pack", "scene__scene__descriptor"));
    EXPECT_DEATH(scene__scene__free_unpacked(object_as_scene(), nullptr),
                 report_pattern(457, "scene__scene__free_unpacked", "scene__scene__descriptor"));
}

} // namespace
