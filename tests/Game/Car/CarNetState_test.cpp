// The car's replication channels: the quantisers at their edges, both records written and read back,
// an unchanged record against its baseline, the refusals of cut and bad records, and a server car's
// channels applied to a second car (control state, placement, set-up, the hidden pose).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "CarTestSupport.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Car/PerkMachineDef.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "GameShared/CarHeroDef.h"

namespace Game_Car_CarNetState_test {
namespace carnetstate_test {

using car_test::CarFixture;

TEST(CarNetQuantisers, EdgesOfEachForm) {
  struct Unit {
    f32 x;
    u8 q;
    f32 back;
  } units[] = {{-1.0f, 0, -1.0f}, {0.0f, 127, 0.0f}, {1.0f, 254, 1.0f}, {2.0f, 254, 1.0f}, {-3.0f, 0, -1.0f}};
  for (const Unit& u : units) {
    EXPECT_EQ(CarNet::EncodeUnit8(u.x), u.q) << u.x;
    EXPECT_FLOAT_EQ(CarNet::DecodeUnit8(u.q), u.back) << u.x;
  }
  // A NaN is sent as the value 0: the middle of the signed ranges, the bottom of 0..1.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_EQ(CarNet::EncodeUnit8(nan), 127);
  EXPECT_EQ(CarNet::DecodeUnit8(CarNet::EncodeUnit8(nan)), 0.0f);
  struct Nan {
    f32 lo, hi;
    u32 q8, q16;
  } nans[] = {{-180.0f, 180.0f, 128, 32768}, {-90.0f, 90.0f, 128, 32768}, {0.0f, 1.0f, 0, 0}, {2.0f, 3.0f, 0, 0}};
  for (const Nan& n : nans) {
    EXPECT_EQ(CarNet::EncodeRange8(nan, n.lo, n.hi), n.q8) << n.lo << ".." << n.hi;
    EXPECT_EQ(CarNet::EncodeRange16(nan, n.lo, n.hi), n.q16) << n.lo << ".." << n.hi;
  }
  EXPECT_EQ(CarNet::EncodeRange8(std::numeric_limits<f32>::infinity(), -180.0f, 180.0f), 255);
  EXPECT_EQ(CarNet::EncodeRange16(-std::numeric_limits<f32>::infinity(), -90.0f, 90.0f), 0);
  // Yaw: -180 is 0 and 180 is 255; reading 0 gives -180.
  EXPECT_EQ(CarNet::EncodeRange8(-180.0f, -180.0f, 180.0f), 0);
  EXPECT_EQ(CarNet::EncodeRange8(180.0f, -180.0f, 180.0f), 255);
  EXPECT_FLOAT_EQ(CarNet::DecodeRange8(0, -180.0f, 180.0f), -180.0f);
  EXPECT_EQ(CarNet::EncodeRange16(-90.0f, -90.0f, 90.0f), 0);
  EXPECT_EQ(CarNet::EncodeRange16(90.0f, -90.0f, 90.0f), 65535);
  // Repair progress above its maximum saturates.
  EXPECT_EQ(CarNet::EncodeRange16(2.0f, 0.0f, 1.0f), 65535);
  // Speed: clamped to 0..130 km/h.
  EXPECT_EQ(CarNet::EncodeSpeed(0.0f), 0);
  EXPECT_EQ(CarNet::EncodeSpeed(CarNet::kSpeedRange), 255);
  EXPECT_EQ(CarNet::EncodeSpeed(50.0f), 255);
  EXPECT_EQ(CarNet::EncodeSpeed(-4.0f), 0);
  // Times: 0 stays unset, others move by the clock difference.
  EXPECT_EQ(CarNet::LocalTime(0.0f, 100.0, 7.0), 0.0);
  EXPECT_DOUBLE_EQ(CarNet::LocalTime(104.0f, 100.0, 7.0), 11.0);
}

TEST(CarNetQuantisers, PolarVectorKeepsDirectionAndLength) {
  const Vec3 cases[] = {Vec3(0, 0, -3), Vec3(1, 2, 3), Vec3(-40, 0.5f, 7), Vec3(0.2f, -0.1f, 0.05f), Vec3(0, 900, 0)};
  for (const Vec3& v : cases) {
    const Vec3 back = UnpackPolarVec(PackPolarVec(v));
    EXPECT_NEAR((back - v).Length(), 0.0f, v.Length() * 2e-3f + 1e-4f) << v.x << " " << v.y << " " << v.z;
  }
  EXPECT_EQ(UnpackPolarVec(PackPolarVec(Vec3())).Length(), 0.0f);
}

CarSetupRecord SampleSetup() {
  CarSetupRecord r;
  r.initialHealth = 1500.0f;
  r.healthScale = 1.25f;
  r.wrecked = true;
  r.enabledGroups = 0x5A;
  r.six[4] = 4.0f;
  r.six[5] = 5.0f;
  r.deployedBySkill = true;
  r.deployedSecond = true;
  r.hasOwner = true;
  r.owner = 70000;
  std::strcpy(r.uiName, "Crawler");
  std::strcpy(r.designName, "design 7");
  std::strcpy(r.viewEffect, "fx_view");
  r.hornIndex = -1;
  r.sniperPoint = Vec3(10, 2, -30);
  r.leviathanKind = 1;
  r.leviathan.refs[1] = 12;
  r.leviathan.flags[1] = true;
  r.leviathan.slots[1] = {true, 44, 3.5f};
  r.parts.PushBack(1000);
  r.parts.PushBack(-1);
  r.parts.PushBack(1002);
  CarPlacedObject o;
  o.place.position = Vec3(1, 2, 3);
  o.place.rotation = Quat::Identity();
  o.magnitude = -7.5f;
  o.value = 999;
  r.placedObjects.PushBack(o);
  r.maxWheelHeight = 0.35f;
  r.suspendedWheels.PushBack(1001);
  r.secondRefs.PushBack(5);
  r.secondRefs.PushBack(-1);
  return r;
}

CarBattleRecord SampleBattle(bool dynamic) {
  CarBattleRecord r;
  r.playerIndex = 3;
  r.relationshipGroup = 2;
  r.mobIndex = 0xFFFFFFFFu;
  r.axes[0] = 254;
  r.axes[1] = 0;
  r.cameraYaw = 255;
  r.aimOffset = PackPolarVec(Vec3(0, 1, -20));
  r.aimTarget = 70001;
  r.fireMask = 0x81;
  r.controlFlags[0] = true;
  r.controlFlags[3] = true;
  r.pitch = 0;
  r.maxHealth = 800.0f;
  r.health = 32768;
  r.repairActive = true;
  r.repairTarget = 17;
  r.repairProgressMax = 10.0f;
  r.repairProgress = 65535;
  r.repairState = 4;
  r.repairValue = 3;
  r.killed = true;
  r.chargePresent = 0;
  r.stealthPresent = 1;
  r.stealthFlag = true;
  r.visionType = 5;
  r.value45 = 9;
  r.transformFlags = static_cast<u8>((dynamic ? kCarNetPhysics : 0) | kCarNetPerk | kCarNetNested | kCarNetAmmo |
                                     kCarNetBrawl | kCarNetEquip);
  r.transform.position = Vec3(100, 3, -250);
  r.transform.rotation = UnpackQuaternion32(PackQuaternion32(Quat::FromAxisAngle(Vec3(0, 1, 0), 0.7f)));
  r.transform.scale = Vec3(1, 1, 1);
  r.vehicleFlag = true;
  r.speed = 200;
  r.linearVelocity = ShortVec3ex::Unpack(ShortVec3ex::Pack(Vec3(3, 0, -20)));
  r.angularVelocity = ShortVec3ex::Unpack(ShortVec3ex::Pack(Vec3(0, 0.5f, 0)));
  r.perkIndex = 12;
  r.perkStack = 3;
  r.isNestedCar = true;
  r.ammo[4] = 600;
  r.brawlParts[6] = 88;
  r.equippingPart = 91;
  r.componentMask = 1;
  r.hudType = 2;
  r.hudValues[1] = 7;
  return r;
}

// Writes without a baseline and reads back what was written.
struct Roundtrip {
  BitStream out, copy, readCopy;
  bool Setup(const CarSetupRecord& in, CarSetupRecord& back) {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    WriteCarSetupRecord(in, nullptr, w);
    BitStream in2(out.data, out.BytesUsed());
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in2);
    return ReadCarSetupRecord(r, nullptr, back);
  }
  bool Battle(const CarBattleRecord& in, const CarNetShape& shape, CarBattleRecord& back) {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    WriteCarBattleRecord(in, shape, nullptr, context, w);
    BitStream in2(out.data, out.BytesUsed());
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in2);
    return ReadCarBattleRecord(r, shape, nullptr, context, back, nullptr);
  }
};

TEST(CarNetRecords, SetupRecordRoundTrip) {
  const CarSetupRecord in = SampleSetup();
  CarSetupRecord back;
  Roundtrip rt;
  ASSERT_TRUE(rt.Setup(in, back));
  EXPECT_EQ(back.healthScale, 1.25f);
  EXPECT_TRUE(back.wrecked);
  EXPECT_EQ(back.enabledGroups, 0x5A);
  EXPECT_EQ(back.six[4], 4.0f);  // the 5th and 6th travel swapped and land in place
  EXPECT_EQ(back.six[5], 5.0f);
  EXPECT_TRUE(back.deployedSecond);
  EXPECT_EQ(back.owner, 70000);
  EXPECT_STREQ(back.uiName, "Crawler");
  EXPECT_STREQ(back.designName, "design 7");
  EXPECT_STREQ(back.viewEffect, "fx_view");
  EXPECT_EQ(back.hornIndex, -1);
  EXPECT_NEAR((back.sniperPoint - in.sniperPoint).Length(), 0.0f, 0.01f);
  EXPECT_EQ(back.leviathan.refs[1], 12);
  EXPECT_TRUE(back.leviathan.flags[1]);
  EXPECT_FALSE(back.leviathan.flags[0]);
  EXPECT_EQ(back.leviathan.slots[1].ref, 44);
  ASSERT_EQ(back.parts.Size(), 3u);
  EXPECT_EQ(back.parts[1], -1);
  EXPECT_EQ(back.parts[2], 1002);
  ASSERT_EQ(back.placedObjects.Size(), 1u);
  EXPECT_NEAR(back.placedObjects[0].magnitude, -7.5f, 1e-3f);
  EXPECT_EQ(back.placedObjects[0].value, 999);
  ASSERT_EQ(back.suspendedWheels.Size(), 1u);
  EXPECT_EQ(back.suspendedWheels[0], 1001);
  ASSERT_EQ(back.secondRefs.Size(), 2u);
  EXPECT_EQ(back.secondRefs[1], -1);
}

TEST(CarNetRecords, BattleRecordBothPlacementFormsAndShapes) {
  for (const bool dynamic : {false, true})
    for (const u8 skillCase : {u8(0), u8(1), u8(4)}) {
      SCOPED_TRACE(testing::Message() << "dynamic " << dynamic << " skill case " << int(skillCase));
      CarBattleRecord in = SampleBattle(dynamic);
      in.deployerTarget = 321;
      in.skillTimes[1] = 9.0f;
      in.cabinPower = 77;
      CarNetShape shape;
      shape.skillCase = skillCase;
      shape.hasCabinPower = skillCase == 4;
      CarBattleRecord back;
      Roundtrip rt;
      ASSERT_TRUE(rt.Battle(in, shape, back));
      EXPECT_EQ(back.playerIndex, 3);
      EXPECT_EQ(back.mobIndex, 0xFFFFFFFFu);
      EXPECT_EQ(back.axes[0], 254);
      EXPECT_EQ(back.cameraYaw, 255);
      EXPECT_EQ(back.aimOffset, in.aimOffset);
      EXPECT_EQ(back.aimTarget, 70001);
      EXPECT_EQ(back.fireMask, 0x81);
      EXPECT_TRUE(back.controlFlags[3]);
      EXPECT_EQ(back.maxHealth, 800.0f);
      EXPECT_EQ(back.health, 32768);
      EXPECT_EQ(back.repairState, 4);
      EXPECT_EQ(back.repairValue, 3);
      EXPECT_EQ(back.repairProgress, 65535);
      EXPECT_TRUE(back.killed);
      EXPECT_TRUE(back.stealthFlag);
      EXPECT_EQ(back.visionType, 5);
      EXPECT_EQ(back.value45, 9);
      EXPECT_EQ(back.deployerTarget, skillCase == 1 ? 321 : -1);
      EXPECT_EQ(back.skillTimes[1], skillCase ? 9.0f : 0.0f);
      EXPECT_EQ(back.cabinPower, skillCase == 4 ? 77 : 0);
      EXPECT_NEAR((back.transform.position - in.transform.position).Length(), 0.0f, 0.05f);
      EXPECT_EQ(back.vehicleFlag, dynamic);
      EXPECT_EQ(back.speed, dynamic ? 200 : 0);
      EXPECT_NEAR((back.linearVelocity - (dynamic ? in.linearVelocity : Vec3())).Length(), 0.0f, 1e-4f);
      EXPECT_EQ(back.perkIndex, 12);
      EXPECT_TRUE(back.isNestedCar);
      EXPECT_EQ(back.ammo[4], 600);
      EXPECT_EQ(back.brawlParts[6], 88);
      EXPECT_EQ(back.equippingPart, 91);
      EXPECT_EQ(back.hudType, 2);
      EXPECT_EQ(back.hudValues[1], 7);
    }
}

TEST(CarNetRecords, HiddenAndKinematicPlacements) {
  // A hidden receiver gets no placement at all; a kinematic car with physics the static form.
  CarBattleRecord hidden = SampleBattle(true);
  hidden.transformFlags = kCarNetHidden;
  CarBattleRecord kinematic = SampleBattle(true);
  kinematic.transformFlags = kCarNetPhysics;
  kinematic.kinematic = true;
  CarBattleRecord dynamic = kinematic;
  dynamic.kinematic = false;
  Roundtrip a, b, c;
  CarBattleRecord back;
  ASSERT_TRUE(a.Battle(hidden, {}, back));
  ASSERT_TRUE(b.Battle(kinematic, {}, back));
  EXPECT_FALSE(back.vehicleFlag);
  ASSERT_TRUE(c.Battle(dynamic, {}, back));
  // Without a baseline the fields travel plain: the dynamic form adds the flag, the speed and two
  // 48-bit velocities to the static one.
  EXPECT_LT(a.out.bitsUsed + 190, b.out.bitsUsed);
  EXPECT_EQ(c.out.bitsUsed - b.out.bitsUsed, 1u + 8u + 2u * 48u);
}

TEST(CarNetRecords, UnchangedRecordAgainstItsBaseline) {
  const CarBattleRecord r = SampleBattle(true);
  BitStream first, firstCopy;
  {
    BitStreamDelta w(nullptr, &firstCopy, &first, nullptr);
    WriteCarBattleRecord(r, {}, nullptr, {}, w);
  }
  BitStream second, secondCopy;
  BitStreamDelta w(&firstCopy, &secondCopy, &second, nullptr);
  WriteCarBattleRecord(r, {}, nullptr, {}, w);
  EXPECT_FALSE(w.changed);
  EXPECT_LT(second.bitsUsed * 4, first.bitsUsed);
  // The client reads the second record against its copy of the first and gets the same values.
  BitStream in1(first.data, first.BytesUsed()), readCopy1;
  BitStreamDelta r1(nullptr, &readCopy1, nullptr, &in1);
  CarBattleRecord back;
  ASSERT_TRUE(ReadCarBattleRecord(r1, {}, nullptr, {}, back, nullptr));
  BitStream in2(second.data, second.BytesUsed()), readCopy2;
  BitStreamDelta r2(&readCopy1, &readCopy2, nullptr, &in2);
  CarBattleRecord back2;
  ASSERT_TRUE(ReadCarBattleRecord(r2, {}, nullptr, {}, back2, nullptr));
  EXPECT_EQ(back2.aimTarget, 70001);
  EXPECT_EQ(back2.ammo[4], 600);
  EXPECT_NEAR((back2.transform.position - r.transform.position).Length(), 0.0f, 0.05f);
}

TEST(CarNetRecords, CutAndBadRecordsAreRefused) {
  // Every cut of a good record is refused.
  const CarSetupRecord setup = SampleSetup();
  BitStream out, copy;
  {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    WriteCarSetupRecord(setup, nullptr, w);
  }
  for (u32 bytes = 0; bytes + 1 < out.BytesUsed(); bytes += 7) {
    BitStream in(out.data, bytes), readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
    CarSetupRecord back;
    EXPECT_FALSE(ReadCarSetupRecord(r, nullptr, back)) << bytes;
  }
  // A placement that is not finite, and a scale outside its range, refuse the whole record.
  for (const Vec3 scale : {Vec3(std::numeric_limits<f32>::quiet_NaN(), 1, 1), Vec3(1e-9f, 1, 1)}) {
    CarBattleRecord bad = SampleBattle(false);
    bad.transform.scale = scale;
    Roundtrip rt;
    CarBattleRecord back;
    EXPECT_FALSE(rt.Battle(bad, {}, back));
  }
  // A list count the bits left cannot hold.
  BitStream tail;
  tail.WriteU8(200);
  BitStream in(tail.data, tail.BytesUsed()), readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
  CarSetupRecord back;
  EXPECT_FALSE(ReadCarSetupRecord(r, nullptr, back));
  // A component bit whose block has no reader cannot be stepped over.
  CarBattleRecord adventure = SampleBattle(false);
  adventure.componentMask = 2;
  Roundtrip rt;
  CarBattleRecord back2;
  EXPECT_FALSE(rt.Battle(adventure, {}, back2));
}

// ---- a server car's channels applied to another car ----

class CarNetState : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
  }
  void TearDown() override {
    Car::s_hiddenFrom = nullptr;
    CarFixture::TearDown();
  }
  // Channel `channel` of `from` for `slot`, read by `to`; the reader's result.
  static bool Send(Car& from, Car& to, i32 channel, i32 slot = -1) {
    BitStream out, copy, readCopy;
    SnapshotContext w;
    w.channel = channel;
    w.clientSlot = slot;
    BitStreamDelta wd(nullptr, &copy, &out, nullptr);
    from.WriteNetState(w, wd);
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &in);
    SnapshotContext r;
    r.channel = channel;
    return to.ReadNetState(r, rd);
  }
};

// A car that gains its skills' block (its skill component comes after the record its client holds) and
// loses it again: each record is coded against a baseline without (or with) the block and reads back
// whole, the skills' values and the fields after them.
TEST_F(CarNetState, TheSkillsBlockComingAndGoingKeepsTheRecordsInStep) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  CarNetBlockHooks& hooks = CarNetBlocks();
  const CarNetBlockHooks saved = hooks;
  // Only the skills' block: the other blocks come with the car's own state, not this record's.
  hooks = CarNetBlockHooks{};
  // A block longer than the rest of a record: coded against a baseline without it, it would run past
  // the baseline's end.
  static f32 s_read[2];
  hooks.writeSkills = [](const Car&, BitStreamDelta& w) {
    w.WriteFloat(12.5f);
    w.WriteFloat(-3.0f);
    for (u32 i = 0; i < 200; ++i) w.WriteFloat(f32(i));
  };
  hooks.readSkills = [](Car&, BitStreamDelta& r, f64) {
    s_read[0] = r.ReadFloat();
    s_read[1] = r.ReadFloat();
    for (u32 i = 0; i < 200; ++i) (void)r.ReadFloat();
    return !r.failed;
  };
  CarBattleRecord records[3] = {SampleBattle(true), SampleBattle(true), SampleBattle(true)};
  // No cabin perk: the yard's perk table is empty, and a car refuses a perk outside it.
  for (CarBattleRecord& r : records) r.transformFlags &= static_cast<u8>(~kCarNetPerk);
  records[1].hasPhysicsSkills = true;
  records[1].transform.position = Vec3(4.0f, 1.0f, -2.0f);
  records[2].transform.position = Vec3(-6.0f, 1.0f, 3.0f);
  BitStream writeCopies[4], readCopies[4];
  for (u32 i = 0; i < 3; ++i) {
    BitStream out;
    BitStreamDelta w(i ? &writeCopies[i] : nullptr, &writeCopies[i + 1], &out, nullptr);
    WriteCarBattleRecord(records[i], {}, car, {}, w);
    ASSERT_FALSE(w.failed) << "record " << i;
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta r(i ? &readCopies[i] : nullptr, &readCopies[i + 1], nullptr, &in);
    s_read[0] = s_read[1] = 0.0f;
    CarBattleRecord back;
    ASSERT_TRUE(ReadCarBattleRecord(r, {}, car, {}, back, nullptr)) << "record " << i;
    EXPECT_EQ(back.hasPhysicsSkills, records[i].hasPhysicsSkills) << "record " << i;
    if (records[i].hasPhysicsSkills) {
      EXPECT_EQ(s_read[0], 12.5f);
      EXPECT_EQ(s_read[1], -3.0f);
    }
    EXPECT_NEAR((back.transform.position - records[i].transform.position).Length(), 0.0f, 0.05f) << "record " << i;
    writeCopies[i + 1].readOffset = readCopies[i + 1].readOffset = 0;
  }
  hooks = saved;
}

TEST_F(CarNetState, TwoChannelsDeclared) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->Replication().channelCount, 2);
  EXPECT_EQ(car->ReplicationChannel(0), 0u);
  EXPECT_EQ(car->ReplicationChannel(1), 1u);
  // Channels other than 0 and 1 carry nothing.
  BitStream out, copy;
  SnapshotContext w;
  w.channel = 2;
  BitStreamDelta wd(nullptr, &copy, &out, nullptr);
  car->WriteNetState(w, wd);
  EXPECT_EQ(out.bitsUsed, 0u);
}

TEST_F(CarNetState, ControlStateAndSetupReachTheOtherCar) {
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  CarControlState c;
  c.axes[0] = 1.0f;
  c.axes[1] = -0.5f;
  c.cameraYaw = 180.0f;
  c.pitch = -90.0f;
  c.fireMask = 0x24;
  c.fireAll = true;
  c.flags[kControlHandbrake] = true;
  c.aimOffset = Vec3(0, 2, -30);
  server->ApplyControlState(c, true);
  server->m_headlightsOn = true;
  server->SetHealthScale(1.5f);
  ASSERT_TRUE(Send(*server, *client, 1));
  EXPECT_TRUE(client->m_headlightsOn);
  EXPECT_FLOAT_EQ(client->m_healthScale, 1.5f);
  ASSERT_TRUE(Send(*server, *client, 0));
  const CarControlState& got = client->m_controlState;
  EXPECT_FLOAT_EQ(got.axes[0], 1.0f);
  EXPECT_NEAR(got.axes[1], -0.5f, 1.0f / 127.0f);
  EXPECT_FLOAT_EQ(got.cameraYaw, 180.0f);
  EXPECT_FLOAT_EQ(got.pitch, -90.0f);
  EXPECT_EQ(got.fireMask, 0x24);
  EXPECT_TRUE(got.fireAll);
  EXPECT_TRUE(got.flags[kControlHandbrake]);
  EXPECT_NEAR((got.aimOffset - c.aimOffset).Length(), 0.0f, 0.1f);
  // NaN values go out as 0, and an aim offset the packer cannot hold as zero or shortened to 2^31.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Odd {
    const char* name;
    Vec3 aim;
    f32 aimLength;
  } odd[] = {{"infinite aim", Vec3(std::numeric_limits<f32>::infinity(), 0, 0), 0.0f},
             {"NaN aim", Vec3(0, nan, 0), 0.0f},
             {"aim past 2^31", Vec3(0, 0, -1e30f), 2147483648.0f}};
  for (const Odd& o : odd) {
    CarControlState n = c;
    n.axes[1] = nan;
    n.cameraYaw = nan;
    n.pitch = nan;
    n.aimOffset = o.aim;
    server->m_controlState = n;  // past the control-state sanitiser: what a server producer could hold
    server->MarkNetDirty(0);
    ASSERT_TRUE(Send(*server, *client, 0)) << o.name;
    EXPECT_EQ(client->m_controlState.axes[1], 0.0f) << o.name;
    EXPECT_NEAR(client->m_controlState.cameraYaw, 0.0f, 360.0f / 255.0f) << o.name;
    EXPECT_NEAR(client->m_controlState.pitch, 0.0f, 180.0f / 65535.0f) << o.name;
    EXPECT_NEAR(client->m_controlState.aimOffset.Length(), o.aimLength, o.aimLength * 1e-3f) << o.name;
    if (o.aimLength > 0.0f) {
      EXPECT_LT(client->m_controlState.aimOffset.z, 0.0f) << o.name;
    }
  }
  server->ApplyControlState(c, true);
  // The client car now stands where the server car is.
  EXPECT_NEAR((client->GetTransform().position - server->GetTransform().position).Length(), 0.0f, 0.05f);
  // A forced parking brake on the server clears the client's control state too.
  server->ForceParkingBrake(true);
  ASSERT_TRUE(Send(*server, *client, 1));
  EXPECT_TRUE(client->m_parkingBrakeForced);
  EXPECT_EQ(client->m_controlState.fireMask, 0);
}

// What the script methods set on the server's car reaches the copy with the set-up channel.
TEST_F(CarNetState, TheScriptsSetUpReachesTheCopy) {
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  CarScriptState& s = server->m_script;
  s.maxOpacity = true;
  server->m_damage.suicideControlDisabled = true;
  s.colorRemapTexture = NameTable::Intern("textures/remap_red");
  s.viewEffectName = NameTable::Intern("pulse");
  s.viewTarget = 0.5f;
  s.viewBlendTime = 2.0f;
  s.uiName = "Rover";
  s.designName = "Rover Mk2";
  s.countdownDuration = 20.0f;
  s.countdownEnd = 30.0;
  s.countdownFlag = false;
  ASSERT_TRUE(Send(*server, *client, 1));
  const CarScriptState& c = client->m_script;
  EXPECT_TRUE(c.maxOpacity);
  EXPECT_TRUE(client->m_damage.suicideControlDisabled);
  EXPECT_FALSE(client->AcceptsSuicide());
  EXPECT_EQ(c.colorRemapTexture, s.colorRemapTexture);
  EXPECT_EQ(c.viewEffectName, s.viewEffectName);
  EXPECT_FLOAT_EQ(c.viewTarget, 0.5f);
  EXPECT_FLOAT_EQ(c.viewBlendTime, 2.0f);
  EXPECT_STREQ(c.uiName.c_str(), "Rover");
  EXPECT_STREQ(c.designName.c_str(), "Rover Mk2");
  EXPECT_FLOAT_EQ(c.countdownDuration, 20.0f);
  EXPECT_DOUBLE_EQ(c.countdownEnd, 30.0 + g_FrameTimer.gameTime);  // the snapshot clock reads 0
  EXPECT_FALSE(c.countdownFlag);
  // Cleared on the server: cleared on the copy.
  s.viewEffectName = 0;
  s.countdownEnd = 0.0;
  ASSERT_TRUE(Send(*server, *client, 1));
  EXPECT_EQ(client->m_script.viewEffectName, 0u);
  EXPECT_DOUBLE_EQ(client->m_script.countdownEnd, 0.0) << "an unset time stays unset";
}

TEST_F(CarNetState, AnAdventureOfferTravelsWithTheCarAndGoesWithIt) {
  InstallCarAdventure();
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  AdventureComponent* offer = AdventureComponentType::GetOrAdd(server);
  offer->kind = 3;
  offer->id = 41;
  offer->questTitle = "quest_key";
  ASSERT_TRUE(Send(*server, *client, 1));
  ASSERT_TRUE(Send(*server, *client, 0));
  const AdventureComponent* got = AdventureComponentType::Get(client);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->kind, 3);
  EXPECT_EQ(got->id, 41);
  EXPECT_STREQ(got->questTitle.c_str(), "quest_key");
  // The script's reset drops it on the server, and the next state drops it on the client.
  CarScriptOps().resetAdventureData(*server);
  ASSERT_TRUE(Send(*server, *client, 1));
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_EQ(AdventureComponentType::Get(client), nullptr);
  RemoveCarAdventure();
  EXPECT_EQ(CarScriptOps().resetAdventureData, nullptr);
}

TEST_F(CarNetState, HiddenReceiverSeesTheCarParkedAway) {
  Car* server = MakeCar(Vec3(5, 1, 5));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  Car::s_hiddenFrom = [](const Car&, i32 slot) { return slot == 4; };
  ASSERT_TRUE(Send(*server, *client, 0, 4));
  EXPECT_TRUE(client->m_hiddenFromView);
  EXPECT_NEAR((client->GetTransform().position - Vec3(0, -20, 0)).Length(), 0.0f, 1e-4f);
  // Another receiver sees it where it is.
  ASSERT_TRUE(Send(*server, *client, 0, 5));
  EXPECT_FALSE(client->m_hiddenFromView);
  EXPECT_NEAR((client->GetTransform().position - server->GetTransform().position).Length(), 0.0f, 0.05f);
}

TEST_F(CarNetState, PlayerIndexMovesTheBodysCollisionGroup) {
  Car* server = MakeCar(Vec3(0, 0.3f, 0));
  Car* client = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_TRUE(server && client && client->Vehicle());
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, 4));
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_EQ(GetEntityPlayerIndex(client), 4);
  EXPECT_EQ(client->Vehicle()->body->Group(), 16u);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, -1));
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_EQ(GetEntityPlayerIndex(client), -1);
  EXPECT_EQ(client->Vehicle()->body->Group(), 8u);
}

// The replica's new body also has every part's barrel test run again from the rotation limits (mode 2).
std::vector<std::pair<const CarPart*, i32>> s_barrelTests;
TEST_F(CarNetState, AReplicaMakesItsBodyWhenTheServerHasOne) {
  Car* server = MakeCar(Vec3(0, 0.3f, 0));
  Car* client = MakeCar(Vec3(20, 0.3f, 0), false, false);
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  client->m_proxy = true;
  client->InitPhysics();  // a proxy makes no body of its own
  ASSERT_EQ(client->Vehicle(), nullptr);
  const CarWeaponsService saved = CarWeapons();
  s_barrelTests.clear();
  CarWeapons().checkBarrelBlocked = [](CarPart& part, i32 mode) {
    s_barrelTests.emplace_back(&part, mode);
    return 0;
  };
  SetCarPartSetupSwitch(true);
  ASSERT_TRUE(Send(*server, *client, 0));
  SetCarPartSetupSwitch(false);
  EXPECT_NE(client->Vehicle(), nullptr);
  ASSERT_EQ(s_barrelTests.size(), client->PartCount());
  for (u32 i = 0; i < client->PartCount(); ++i) {
    EXPECT_EQ(s_barrelTests[i].first, client->PartAt(i));
    EXPECT_EQ(s_barrelTests[i].second, 2);
  }
  // A body already there is not made again, nor are the barrels tested.
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_EQ(s_barrelTests.size(), client->PartCount());
  CarWeapons() = saved;
  // The server's car loses its body: so does the replica.
  server->ReleasePhysics();
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_EQ(client->Vehicle(), nullptr);
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

// The frozen state reaches the copy through its setter: the copy's body leaves the simulation too.
TEST_F(CarNetState, AFrozenCarFreezesTheCopysBody) {
  Car* server = MakeCar(Vec3(0, 0.3f, 0));
  Car* client = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_TRUE(server && client && client->Vehicle() && client->Vehicle()->body);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->SetFrozen(true);
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_TRUE(client->m_frozen);
  EXPECT_TRUE(client->Vehicle()->body->IsFrozen());
  server->SetFrozen(false);
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_FALSE(client->m_frozen);
  EXPECT_FALSE(client->Vehicle()->body->IsFrozen());
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(CarNetState, AHornIndexPastTheDefinitionsGivesNoHorn) {
  Car* server = MakeCar(Vec3(0, 0.3f, 0));
  Car* client = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_TRUE(server && client);
  client->m_hornSound = 5;
  server->m_netSetup.hornIndex = 30000;  // a peer's index no table holds
  ASSERT_TRUE(Send(*server, *client, 1));
  EXPECT_EQ(client->m_netSetup.hornIndex, 30000);
  EXPECT_EQ(client->m_hornSound, 0u);
  // An index inside the table names that definition (none of the test's has "horn_snd").
  server->m_netSetup.hornIndex = 0;
  ASSERT_TRUE(Send(*server, *client, 1));
  EXPECT_EQ(client->m_hornSound, 0u);
}

// A car often reaches a client before its parts: the parts it could not find are looked up again
// with the next record, so they join its list once they are there.
std::vector<EngineEntity*> s_knownParts;
TEST_F(CarNetState, PartsThatArriveAfterTheirCarJoinItsList) {
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  std::vector<EngineEntity*> parts;
  for (u32 i = 0; i < server->m_parts.Size(); ++i) {
    EngineEntity* p = EntityIdTable::Get(server->m_parts[i]);
    ASSERT_NE(p, nullptr);
    p->m_networkId = 900 + i;
    parts.push_back(p);
  }
  const auto read = [&](bool partsKnown) {
    s_knownParts = partsKnown ? parts : std::vector<EngineEntity*>{};
    BitStream out, copy, readCopy;
    SnapshotContext w;
    w.channel = 1;
    BitStreamDelta wd(nullptr, &copy, &out, nullptr);
    server->WriteNetState(w, wd);
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &in);
    SnapshotContext r;
    r.channel = 1;
    r.lookup.find = [](void*, u32 id) -> EngineEntity* {
      for (EngineEntity* e : s_knownParts)
        if (e->NetworkId() == id) return e;
      return nullptr;
    };
    return client->ReadNetState(r, rd);
  };
  ASSERT_TRUE(read(false));
  EXPECT_EQ(client->m_parts.Size(), 0u) << "none of them is there yet";
  ASSERT_TRUE(read(true));
  ASSERT_EQ(client->m_parts.Size(), parts.size());
  for (u32 i = 0; i < parts.size(); ++i) EXPECT_EQ(client->m_parts[i], parts[i]->Handle());
  // Both cars' records keep the ids on line blocks, which the next car of as many parts takes back.
  for (const Car* car : {server, client}) {
    EXPECT_EQ(car->m_netSetup.parts.Size(), parts.size());
    EXPECT_EQ(car->m_netSetup.parts.Allocator(), VehicleInternal::LineAllocator());
  }
  EXPECT_EQ(client->m_netSetup.parts[0], 900);
  for (EngineEntity* p : parts) p->m_networkId = kNoNetworkId;
  s_knownParts.clear();
}

TEST_F(CarNetState, ACutRecordLeavesTheCarAsItWas) {
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  server->m_headlightsOn = true;
  BitStream out, copy, readCopy;
  SnapshotContext w;
  w.channel = 1;
  BitStreamDelta wd(nullptr, &copy, &out, nullptr);
  server->WriteNetState(w, wd);
  BitStream in(out.data, out.BytesUsed() / 2);
  BitStreamDelta rd(nullptr, &readCopy, nullptr, &in);
  EXPECT_FALSE(client->ReadNetState(w, rd));
  EXPECT_TRUE(rd.failed);
  EXPECT_FALSE(client->m_headlightsOn);
}

TEST_F(CarNetState, PredictedOwnCarKeepsItsInputs) {
  // The local player's own replica keeps its predicted control state; in mode 3 the handbrake and the
  // first four axes still come from the server. Another player's car takes everything.
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, 2));
  client->m_stateFlags |= ENTITY_REPLICA;
  const auto savedSlot = Gameplay().localPlayerSlot;
  CarControlState c;
  c.axes[0] = 1.0f;
  c.axes[4] = -1.0f;
  c.flags[kControlHandbrake] = true;
  c.fireMask = 0x10;
  server->ApplyControlState(c, true);
  struct Row {
    i32 localSlot;
    i32 prediction;
    f32 axis0, axis4;
    bool handbrake;
    u8 fireMask;
  } rows[] = {{2, 2, 0.0f, 0.0f, false, 0}, {2, 3, 1.0f, 0.0f, true, 0}, {2, 0, 1.0f, -1.0f, true, 0x10},
              {5, 2, 1.0f, -1.0f, true, 0x10}};
  static i32 s_local = -1;
  Gameplay().localPlayerSlot = [] { return s_local; };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "local " << row.localSlot << " prediction " << row.prediction);
    s_local = row.localSlot;
    cl_controllPrediction.SetInt(row.prediction);
    client->m_controlState = CarControlState{};
    ASSERT_TRUE(Send(*server, *client, 0));
    EXPECT_FLOAT_EQ(client->m_controlState.axes[0], row.axis0);
    EXPECT_FLOAT_EQ(client->m_controlState.axes[4], row.axis4);
    EXPECT_EQ(client->m_controlState.flags[kControlHandbrake], row.handbrake);
    EXPECT_EQ(client->m_controlState.fireMask, row.fireMask);
  }
  cl_controllPrediction.SetInt(2);
  Gameplay().localPlayerSlot = savedSlot;
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

// A yard whose game data has a hero and a cabin perk.
class CarNetStateBlocks : public CarNetState {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), "  Stacker = { class = \"CarPart\", mechanics = \"DEPLOYER\", max_stack = 4 },\n");
    defs += "\nCarHero = { Pilot = { activation_threshold = 50 }, Scout = { activation_threshold = 10 } }\n";
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    CarHeroDef::LoadDefs(ScriptSystem::Get()->Globals());
    m_perk = PerkDefTable::Get().Add(&DefTable("Stacker"), "Stacker");
  }
  void TearDown() override {
    PerkDefTable::Get().Clear();
    CarHeroDef::Clear();
    CarNetState::TearDown();
  }
  const PerkDef* m_perk = nullptr;
};

// The hero, the cabin perk and the fade reach every copy; the ammunition and the brawl parts only the
// car's own viewer (here: no particular receiver, while slot 3 has no player entity).
TEST_F(CarNetStateBlocks, HeroPerkFadeAndOwnAmmunitionReachTheCopy) {
  Car* server = MakeCar(Vec3(0, 1, 0));
  Car* client = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(server && client && m_perk);
  const CarHeroDef* scout = CarHeroDef::Find(NameTable::Intern("Scout"));
  ASSERT_NE(scout, nullptr);
  server->m_hero.def = scout;
  server->m_hero.energy = 42.0f;
  server->m_hero.active = true;
  server->m_hero.penalty = true;
  server->SetCabinPerk(m_perk);
  server->perk.active = true;
  server->perk.stack = 3;
  server->perk.value = 7.5f;
  FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::GetOrAdd(server);
  ASSERT_NE(fade, nullptr);
  // A removal scheduled for later while a fade out runs now: the copy fades by the running fade.
  fade->removalScheduled = true;
  fade->removeTime = 50.0;
  fade->fadeEnd = 12.0;
  fade->fadeLength = 2.0f;
  fade->fadingOut = true;
  server->m_script.hasCarAmmo = true;
  server->m_script.ammo[2] = 17;
  server->m_stateFlags |= kEntityStateNotTargetable;
  server->m_netBattle.repairActive = true;
  server->m_netBattle.repairEnd = 40.0f;
  ASSERT_TRUE(Send(*server, *client, 0));
  EXPECT_FLOAT_EQ(client->m_netBattle.repairEnd, static_cast<f32>(40.0 + g_FrameTimer.gameTime));
  EXPECT_EQ(client->m_hero.def, scout);
  EXPECT_FLOAT_EQ(client->m_hero.energy, 42.0f);
  EXPECT_TRUE(client->m_hero.active);
  EXPECT_TRUE(client->m_hero.penalty);
  EXPECT_EQ(client->perk.def, m_perk);
  EXPECT_TRUE(client->perk.active);
  EXPECT_EQ(client->perk.stack, 3);
  EXPECT_FLOAT_EQ(client->perk.value, 7.5f);
  const FadeAndRemoveComponent* copy = FadeAndRemoveComponentType::Get(client);
  ASSERT_NE(copy, nullptr);
  EXPECT_DOUBLE_EQ(copy->fadeEnd, 12.0 + g_FrameTimer.gameTime);  // the snapshot clock reads 0
  EXPECT_FLOAT_EQ(copy->fadeLength, 2.0f);
  EXPECT_TRUE(copy->fadingOut);
  EXPECT_FALSE(copy->removalScheduled) << "the removal stays the server's";
  EXPECT_EQ(client->m_script.ammo[2], 17);
  EXPECT_NE(client->m_stateFlags & kEntityStateNotTargetable, 0);
  // A receiver that is not the car's viewer learns nothing of its ammunition.
  server->m_script.ammo[2] = 9;
  server->m_hero.active = false;
  server->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  ASSERT_TRUE(Send(*server, *client, 0, 3));
  EXPECT_EQ(client->m_stateFlags & kEntityStateNotTargetable, 0);
  EXPECT_EQ(client->m_script.ammo[2], 17);
  EXPECT_FALSE(client->m_hero.active);
}

}  // namespace carnetstate_test
}  // namespace Game_Car_CarNetState_test
