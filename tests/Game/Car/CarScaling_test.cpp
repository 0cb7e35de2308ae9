// Scripted scaling of a car: the immediate form (size threshold, mass recompute, a cleared transition),
// the timed form with its notification to the clients and the client's copy following it, and the
// refusal of sizes and masses the body cannot take.
#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_CarScaling_test {
namespace carscaling_test {

using car_test::CarFixture;

// Drives ScaleParams on real cars in a test yard and reads the result from the transform, the
// vehicle and the multipliers. Arguments are written as Lua text and turned into script tables, so
// they arrive as a script would pass them. For the timed form, the outgoing notification lands in
// a global record, is decoded, and is then delivered to a second car flagged as a replica. The
// game clock is moved by hand and both cars are updated explicitly, so the order is scale, set the
// time, update, check.
struct SentNote {
  u32 number = 0;
  u32 bits = 0;
  std::vector<u8> bytes;
  u32 count = 0;
};
SentNote g_sent;
// Copies the payload's bytes, because the test decodes them after the sending call has returned.
bool RecordNote(EngineEntity*, u32 number, const BitStream* payload) {
  ++g_sent.count;
  g_sent.number = number;
  g_sent.bytes.clear();
  if (payload) {
    g_sent.bits = payload->bitsUsed;
    g_sent.bytes.assign(payload->data, payload->data + payload->BytesUsed());
  }
  return true;
}

class CarScaling : public CarFixture {
 protected:
  // The text has to be a Lua expression, since it becomes the right side of an assignment; this
  // also lets a row write 0/0 or 1/0 and have Lua compute the value. The table is taken from the
  // stack top before the pop, and the global is overwritten by the next call.
  ScriptTable Table(const char* text) {
    lua_State* L = ScriptSystem::GetState();
    std::string chunk = std::string("scaling_args = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("scaling"), true));
    lua_getglobal(L, "scaling_args");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
  // The hook is global, so it is cleared before the base class takes the world down; otherwise the
  // recorder would outlive the test that installed it.
  void TearDown() override {
    Gameplay().sendEntityNotification = nullptr;
    CarFixture::TearDown();
  }
};

TEST_F(CarScaling, ImmediateSizeAndMass) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  // Below the 0.001 threshold nothing moves.
  car->ScaleParams(Table("{ car_size = 1.0005 }"), 0.0f);
  EXPECT_FLOAT_EQ(car->GetTransform().scale.y, 1.0f);
  // A duration of 0 applies the change within the call, so the size can be read back without an
  // update.
  car->ScaleParams(Table("{ car_size = 2 }"), 0.0f);
  EXPECT_FLOAT_EQ(car->GetTransform().scale.x, 2.0f);
  EXPECT_FLOAT_EQ(car->GetTransform().scale.z, 2.0f);
  EXPECT_FLOAT_EQ(car->Vehicle()->scale.y(), 2.0f);
  // Mass 2 on the rescaled car: the drive start mass follows the multiplier.
  const f32 startMass = car->Vehicle()->engineLimits.v[EngineLimits::kDriveStartMass];
  // startMass was read after the size had already doubled, so the factor of 2 checked below comes
  // from the mass alone.
  car->ScaleParams(Table("{ mass = 2 }"), 0.0f);
  EXPECT_FLOAT_EQ(car->m_massMultiplier, 2.0f);
  EXPECT_FLOAT_EQ(car->Vehicle()->engineLimits.v[EngineLimits::kDriveStartMass], startMass * 2.0f);
  // An empty table clears a running transition and changes nothing else.
  car->ScaleParams(Table("{ car_size = 3, engine_power = 4 }"), 5.0f);
  EXPECT_TRUE(car->m_rescaleRunning);
  car->ScaleParams(Table("{}"), 0.0f);
  // The pending targets, size 3 and engine power 4, are dropped rather than jumped to: size stays
  // at 2 and power at 1.
  EXPECT_FALSE(car->m_rescaleRunning);
  EXPECT_FLOAT_EQ(car->GetTransform().scale.y, 2.0f);
  EXPECT_FLOAT_EQ(car->m_enginePowerMultiplier, 1.0f);
  EXPECT_FLOAT_EQ(car->m_massMultiplier, 2.0f);
}

TEST_F(CarScaling, RecomputesMassOnAnUnscaledCar) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  const f32 before = car->GetMass();
  // With a zero mass the comparison below would hold trivially, as both its expected value and its
  // tolerance would be 0.
  ASSERT_GT(before, 0.0f);
  car->ScaleParams(Table("{ mass = 2 }"), 0.0f);
  // The tolerance is relative to the mass: for 1000 it would be 0.1.
  EXPECT_NEAR(car->GetMass(), before * 2.0f, before * 1e-4f);
}

TEST_F(CarScaling, RefusesSizesAndMassesTheBodyCannotTake) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  // Covers zero, negative, too large, not-a-number and infinite values. The row with mass 0 and
  // size 2 shows that one bad value refuses the whole table, including its valid size.
  const char* const bad[] = {"{ car_size = 0 }", "{ car_size = -2 }", "{ car_size = 1e7 }", "{ car_size = 0/0 }",
                             "{ mass = 0, car_size = 2 }", "{ mass = -1 }", "{ engine_power = 1/0 }"};
  for (const char* text : bad) {
    car->ScaleParams(Table(text), 0.0f);
    // One car goes through all rows, so a value that slipped through would also show up in the
    // rows after it.
    EXPECT_FLOAT_EQ(car->GetTransform().scale.y, 1.0f) << text;
    EXPECT_FLOAT_EQ(car->m_massMultiplier, 1.0f) << text;
    EXPECT_FLOAT_EQ(car->m_enginePowerMultiplier, 1.0f) << text;
  }
  // Without a vehicle object nothing happens at all.
  Car* bare = AsCar(Make("TestCar", At(Vec3(10, 0.5f, 0)), &m_chassis));
  ASSERT_NE(bare, nullptr);
  bare->ScaleParams(Table("{ car_size = 2, mass = 3 }"), 0.0f);
  EXPECT_FLOAT_EQ(bare->GetTransform().scale.y, 1.0f);
  EXPECT_FLOAT_EQ(bare->m_massMultiplier, 1.0f);
}

TEST_F(CarScaling, TimedChangeTellsTheClientsWhoFollowTheSize) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  Car* copy = MakeCar(Vec3(10, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(copy, nullptr);
  // The id is set by hand on the sending car and taken back to kNoNetworkId at the end of the
  // test.
  car->m_networkId = 77;
  g_sent = SentNote();
  Gameplay().sendEntityNotification = &RecordNote;
  // The end of a transition is stored as an absolute game time, so the start is noted before the
  // call.
  const f64 start = g_FrameTimer.gameTime;
  car->ScaleParams(Table("{ car_size = 2, mass = 3 }"), 3.0f);
  // The multipliers wait for the think pass; the end lies three seconds ahead.
  EXPECT_FLOAT_EQ(car->m_massMultiplier, 1.0f);
  EXPECT_FLOAT_EQ(car->GetTransform().scale.y, 1.0f);
  EXPECT_TRUE(car->m_rescaleRunning);
  EXPECT_DOUBLE_EQ(car->m_rescaleEnd, start + 3.0);
  // Notification 17: three 32-bit floats (start size, target size, duration).
  ASSERT_EQ(g_sent.count, 1u);
  EXPECT_EQ(g_sent.number, static_cast<u32>(kCarNoteRescale));
  // 3 floats of 32 bits make 96 bits, which is 12 whole bytes.
  EXPECT_EQ(g_sent.bits, 96u);
  BitStream bytes(g_sent.bytes.data(), static_cast<u32>(g_sent.bytes.size()));
  CarNotificationEvent& e = CarNotificationScratch();
  ASSERT_TRUE(ReadCarNotification(kCarNoteRescale, bytes, e));
  EXPECT_FLOAT_EQ(e.values[0], 1.0f);
  EXPECT_FLOAT_EQ(e.values[1], 2.0f);
  EXPECT_FLOAT_EQ(e.values[2], 3.0f);
  // The client's copy follows the size only.
  copy->m_stateFlags |= ENTITY_REPLICA;
  // A new stream over the same bytes, so that the copy reads from the first bit again.
  BitStream delivered(g_sent.bytes.data(), static_cast<u32>(g_sent.bytes.size()));
  copy->OnEntityNotification(kCarNoteRescale, delivered);
  EXPECT_TRUE(copy->m_rescaleRunning);
  // Halfway through the three seconds: size 1 + (2 - 1) * 0.5 = 1.5 and mass 1 + (3 - 1) * 0.5 =
  // 2.
  g_FrameTimer.gameTime = start + 1.5;
  car->UpdateParamScaling();
  copy->UpdateParamScaling();
  EXPECT_NEAR(car->GetTransform().scale.y, 1.5f, 1e-4f);
  EXPECT_NEAR(car->m_massMultiplier, 2.0f, 1e-4f);
  EXPECT_NEAR(copy->GetTransform().scale.y, 1.5f, 1e-4f);
  // The notification carries no mass, so the copy's multiplier stays at 1 although the source car
  // has reached 2.
  EXPECT_FLOAT_EQ(copy->m_massMultiplier, 1.0f);
  // One second past the end: the values must stop at their targets and not run on beyond them.
  g_FrameTimer.gameTime = start + 4.0;
  car->UpdateParamScaling();
  copy->UpdateParamScaling();
  EXPECT_FLOAT_EQ(car->GetTransform().scale.y, 2.0f);
  EXPECT_FLOAT_EQ(car->m_massMultiplier, 3.0f);
  EXPECT_FALSE(car->m_rescaleRunning);
  EXPECT_FLOAT_EQ(copy->GetTransform().scale.y, 2.0f);
  car->m_networkId = kNoNetworkId;
}

}  // namespace carscaling_test
}  // namespace Game_Car_CarScaling_test
