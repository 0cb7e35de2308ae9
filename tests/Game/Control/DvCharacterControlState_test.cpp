// The on-foot control state: its movement direction (unit speed on a diagonal, the yaw turning it,
// right as the left-handed view shows it), its plain wire form bit by bit (quantiser edges, the
// flag order with the yaw request and without the hold-facing flag) and a round trip.
#include "Game/Control/DvCharacterControlState.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace Game_Control_DvCharacterControlState_test {
namespace {

TEST(DvCharacterControlState, MoveDirection) {
  struct Case {
    f32 forward, strafe, yaw;
    Vec3 want;
  } cases[] = {
      {1, 0, 0, Vec3(0, 0, -1)},                        // ahead is -z
      {0, 1, 0, Vec3(-1, 0, 0)},                        // right, as a -z-facing left-handed view has it
      {0, -1, 0, Vec3(1, 0, 0)},
      {1, 0, 90, Vec3(-1, 0, 0)},                       // the yaw of direction d is atan2(-d.x, -d.z)
      {1, 0, -90, Vec3(1, 0, 0)},
      {1, 0, 180, Vec3(0, 0, 1)},
      {0, 1, 90, Vec3(0, 0, 1)},
      {1, 1, 0, Vec3(-0.70710678f, 0, -0.70710678f)},   // a diagonal walks at unit speed, not 1.41
      {0.5f, 0, 0, Vec3(0, 0, -0.5f)},                  // shorter than 1 stays as it is
      {0, 0, 45, Vec3(0, 0, 0)},
  };
  for (const Case& k : cases) {
    DvCharacterControlState c;
    c.forward = k.forward;
    c.strafe = k.strafe;
    c.cameraYaw = k.yaw;
    const Vec3 d = c.GetMoveDirection();
    EXPECT_NEAR(d.x, k.want.x, 1e-5f) << k.forward << " " << k.strafe << " " << k.yaw;
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, k.want.z, 1e-5f) << k.forward << " " << k.strafe << " " << k.yaw;
    // The direction is where the same yaw's view looks: yaw(d) = atan2(-d.x, -d.z) for a forward walk.
    if (k.strafe == 0.0f && k.forward > 0.0f) {
      EXPECT_NEAR(std::remainder(std::atan2(-d.x, -d.z) * 57.2957795f - k.yaw, 360.0f), 0.0f, 1e-3f);
    }
  }
}

// The plain form, as the reader of a stream without a baseline sees it.
struct Plain {
  bool mode;
  u8 forward, strafe;
  u16 yaw, pitch;
  u64 aim;
  bool flags[6];
  u32 bits;
};
Plain WriteAndSplit(const DvCharacterControlState& c) {
  BitStream copy, out;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  c.Write(w);
  Plain p{};
  p.bits = out.bitsUsed;
  p.mode = out.ReadBool();
  EXPECT_TRUE(out.ReadU8(p.forward) && out.ReadU8(p.strafe) && out.ReadU16(p.yaw) && out.ReadU16(p.pitch) &&
              out.Read64(p.aim));
  for (bool& f : p.flags) f = out.ReadBool();
  EXPECT_TRUE(out.m_allReadOk);
  EXPECT_EQ(out.readOffset, out.bitsUsed) << "nothing follows the six flags";
  return p;
}

TEST(DvCharacterControlState, QuantiserEdges) {
  struct Axis {
    f32 v;
    u8 byte;
    f32 back;
  } axes[] = {{0.0f, 127, 0.0f}, {1.0f, 254, 1.0f}, {-1.0f, 0, -1.0f}, {0.5f, 191, 191.0f / 127.0f - 1.0f}};
  for (const Axis& a : axes) {
    DvCharacterControlState c;
    c.forward = a.v;
    c.strafe = -a.v;
    const Plain p = WriteAndSplit(c);
    EXPECT_EQ(p.forward, a.byte) << a.v;
    BitStream copy, out;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    c.Write(w);
    BitStream copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &out);
    DvCharacterControlState back;
    back.Read(r);
    EXPECT_EQ(back.forward, a.back) << a.v << ": 127 reads as exactly 0";
  }
  struct Angle {
    f32 yaw, pitch;
    u16 yawCode, pitchCode;
  } angles[] = {{180.0f, 90.0f, 65535, 65535}, {-180.0f, -90.0f, 0, 0}, {0.0f, 0.0f, 32768, 32768}};
  for (const Angle& a : angles) {
    DvCharacterControlState c;
    c.cameraYaw = a.yaw;
    c.cameraPitch = a.pitch;
    const Plain p = WriteAndSplit(c);
    EXPECT_EQ(p.yaw, a.yawCode) << a.yaw;
    EXPECT_EQ(p.pitch, a.pitchCode) << a.pitch;
    BitStream copy, out;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    c.Write(w);
    BitStream copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &out);
    DvCharacterControlState back;
    back.Read(r);
    EXPECT_NEAR(back.cameraYaw, a.yaw, 360.0f / 65535.0f) << a.yaw;
    if (a.yawCode == 65535) {
      EXPECT_FLOAT_EQ(back.cameraYaw, 180.0f);
    }
    EXPECT_NEAR(back.cameraPitch, a.pitch, 180.0f / 65535.0f) << a.pitch;
  }
}

TEST(DvCharacterControlState, FlagsTravelInOrderAndHoldFacingStaysHome) {
  DvCharacterControlState c;
  c.mode = 1;
  c.aimPoint = Vec3(12.0f, -3.0f, 40.0f);
  c.holdFacing = true;
  struct Case {
    bool DvCharacterControlState::*flag;
    u32 position;  // among the six flags on the wire
  } cases[] = {
      {&DvCharacterControlState::yawRequest, 0}, {&DvCharacterControlState::fire, 1},
      {&DvCharacterControlState::aim, 2},        {&DvCharacterControlState::sprint, 3},
      {&DvCharacterControlState::crouch, 4},     {&DvCharacterControlState::use, 5},
  };
  for (const Case& k : cases) {
    DvCharacterControlState one = c;
    one.*k.flag = true;
    const Plain p = WriteAndSplit(one);
    EXPECT_TRUE(p.mode);
    EXPECT_EQ(p.aim, PackPolarVec(c.aimPoint));
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(p.flags[i], i == k.position) << "flag " << k.position << " bit " << i;

    BitStream copy, out;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    one.Write(w);
    BitStream copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &out);
    DvCharacterControlState back;
    back.Read(r);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(back.*k.flag);
    EXPECT_FALSE(back.holdFacing) << "the sender's hold-facing flag is its own";
    EXPECT_EQ(back.mode, 1u);
    EXPECT_NEAR(back.aimPoint.x, 12.0f, 0.02f);
    EXPECT_NEAR(back.aimPoint.y, -3.0f, 0.02f);
    EXPECT_NEAR(back.aimPoint.z, 40.0f, 0.02f);
  }
  // Only a mode of exactly 1 is sent as set.
  DvCharacterControlState two;
  two.mode = 2;
  EXPECT_FALSE(WriteAndSplit(two).mode);
}

}  // namespace
}  // namespace Game_Control_DvCharacterControlState_test
