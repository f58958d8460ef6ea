// The owner of an audio layer handle: frees what it holds exactly when it should, and never a
// handle it has given up or handed on.

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

static_assert(!std::is_copy_constructible_v<TAudioHandle> && !std::is_copy_assignable_v<TAudioHandle>);
static_assert(std::is_nothrow_move_constructible_v<TAudioHandle> &&
              std::is_nothrow_move_assignable_v<TAudioHandle>);
static_assert(!std::is_convertible_v<TAudioHandle, bool>);  // explicit: no accidental arithmetic

class AudioHandleTest : public ::testing::Test {
 protected:
  AudioLib::Handle Open() {
    return AudioLib::StreamCreateFile(true, bytes_.data(), 0, bytes_.size(), AudioLib::kStreamDecode);
  }
  static bool Alive(AudioLib::Handle h) {
    return AudioLib::ChannelGetLength(h, AudioLib::kPosByte) != AudioLib::kLengthError;
  }

  std::vector<unsigned char> bytes_ = decodetest::ReadFixture("mpeg1_l3_stereo_44k_noinfo.mp3");
};

TEST_F(AudioHandleTest, FreesItsHandleWhenItGoes) {
  const AudioLib::Handle h = Open();
  ASSERT_NE(h, 0u);
  {
    const TAudioHandle owner(h);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.Get(), h);
    EXPECT_TRUE(Alive(h));
  }
  EXPECT_FALSE(Alive(h));

  const TAudioHandle empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.Get(), 0u);
  const TAudioHandle failed(AudioLib::StreamCreateFile(true, bytes_.data(), 0, 0, AudioLib::kStreamDecode));
  EXPECT_FALSE(failed);
}

TEST_F(AudioHandleTest, ReleaseGivesTheHandleUpAndResetSwapsIt) {
  const AudioLib::Handle a = Open();
  const AudioLib::Handle b = Open();
  ASSERT_TRUE(a != 0 && b != 0);
  {
    TAudioHandle owner(a);
    EXPECT_EQ(owner.Release(), a);
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.Release(), 0u);
  }
  EXPECT_TRUE(Alive(a));  // released: the caller's to free

  {
    TAudioHandle owner(a);
    owner.Reset(a);  // the same handle again is kept, not freed
    EXPECT_TRUE(Alive(a));
    owner.Reset(b);
    EXPECT_FALSE(Alive(a));
    EXPECT_TRUE(Alive(b));
    EXPECT_EQ(owner.Get(), b);
    owner.Reset();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(Alive(b));
  }
}

TEST_F(AudioHandleTest, MovesHandTheHandleOnAndFreeTheTargetsOld) {
  const AudioLib::Handle a = Open();
  const AudioLib::Handle b = Open();
  ASSERT_TRUE(a != 0 && b != 0);
  TAudioHandle target(b);
  {
    TAudioHandle source(a);
    TAudioHandle moved(std::move(source));
    EXPECT_FALSE(source);  // a moved-from owner is empty
    EXPECT_EQ(moved.Get(), a);

    target = std::move(moved);
    EXPECT_FALSE(Alive(b));
    EXPECT_EQ(target.Get(), a);
    EXPECT_FALSE(moved);
  }
  EXPECT_TRUE(Alive(a));  // the emptied owners freed nothing

  TAudioHandle& self = target;
  target = std::move(self);
  EXPECT_EQ(target.Get(), a);
  EXPECT_TRUE(Alive(a));

  // Returned from a function, as the companion's commands open their streams.
  const auto make = [this] { return TAudioHandle(Open()); };
  const TAudioHandle made = make();
  EXPECT_TRUE(Alive(made.Get()));
}

}  // namespace
