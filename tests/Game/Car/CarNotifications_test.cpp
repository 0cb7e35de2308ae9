// The car's notification payloads: each writer against its reader, the refusals of payloads that are
// short or carry values the event cannot take, and what the client's car does with them.
#include <cmath>
#include <limits>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarDeath.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_CarNotifications_test {
namespace carnotes_test {

using car_test::CarFixture;

// Fills one record with a value for every kind of payload. A writer takes just the fields its
// number needs, so the tests can loop over the numbers with the same data and change single fields
// where a case calls for it.
CarNotificationEvent Event(u32 number) {
  CarNotificationEvent e;
  e.number = number;
  // 70000 does not fit in 16 bits, so the index is written in its 33-bit form. Entries 5 and -1 of
  // the list below take the 17-bit form and 123456 the wide one again, so one list covers both
  // widths and the "none" id.
  e.entity = 70000;  // wide network id
  e.bits[0] = true;
  e.bits[2] = true;
  e.entityCount = 3;
  e.entities[0] = 5;
  e.entities[1] = -1;
  e.entities[2] = 123456;
  e.hasRecord = true;
  e.recordValue = 300;
  e.recordFlags[1] = true;
  e.transform.position = Vec3(10, 2, -4);
  // The lift direction travels in 32 bits, too few for three floats, and must come back as the
  // same direction, so it gets a unit vector. The other numbers get a vector with mixed signs and
  // a length above 1.
  e.vector = number == kCarNoteLiftDirection ? Vec3(0, 1, 0) : Vec3(3, -1, 2);
  e.values[0] = 1.5f;
  e.values[1] = 0.25f;
  e.values[2] = 2.0f;
  e.byteValue = 1;
  e.shortValues[0] = 400;
  // The largest value 16 bits can hold, so a reader that narrows or sign-extends it would show up
  // in the comparison.
  e.shortValues[1] = 65535;
  return e;
}

// Checks the size as well as the content. A writer and reader that drift apart in the same way
// would still agree with each other, but the bit counts in the table would no longer match.
TEST(CarNotificationPayload, EveryWriterAgainstItsReader) {
  // Bits each payload takes with the record above.
  struct Row {
    // The sums follow the order of writing. For number 1: entity 70000 (33), a flag (1), list
    // count 3 (9), entries 5, -1 and 123456 (17 + 17 + 33), the record flag (1), record value 300
    // (18) and its three flags (3). A change to the payload layout or to the values in Event()
    // changes these numbers.
    u32 number, bits;
  } rows[] = {{0, 192},
              {1, 33 + 1 + 9 + 17 + 17 + 33 + 1 + 18 + 3},
              {2, 9 + 17 + 17 + 33},
              {3, 33},
              {4, 32},
              {5, 33 + 192 + 48 + 4},
              {6, 64 + 33 + 8},
              {7, 33},
              {8, 32},
              {9, 40},
              {10, 0},
              {11, 0},
              {12, 2 + 32 + 192},
              {13, 9 + 17 + 17 + 33},
              {14, 0},
              {15, 64},
              {16, 64},
              {17, 96}};
  for (const Row& r : rows) {
    const CarNotificationEvent in = Event(r.number);
    BitStream s;
    ASSERT_TRUE(WriteCarNotification(in, s)) << r.number;
    EXPECT_EQ(s.bitsUsed, r.bits) << r.number;
    CarNotificationEvent out;
    ASSERT_TRUE(ReadCarNotification(r.number, s, out)) << r.number;
    // The reader must consume exactly what was written; a leftover bit would mean it skipped a
    // field or read one too narrowly.
    EXPECT_EQ(s.BitsLeftToRead(), 0u) << r.number;
    switch (r.number) {
      case 1:
        EXPECT_EQ(out.entity, 70000);
        EXPECT_TRUE(out.bits[0]);
        ASSERT_EQ(out.entityCount, 3u);
        EXPECT_EQ(out.entities[1], -1);
        EXPECT_EQ(out.entities[2], 123456);
        EXPECT_TRUE(out.hasRecord);
        EXPECT_EQ(out.recordValue, 300u);
        EXPECT_TRUE(out.recordFlags[1] && !out.recordFlags[0] && !out.recordFlags[2]);
        break;
      case 4: EXPECT_NEAR((out.vector - Vec3(0, 1, 0)).Length(), 0.0f, 1e-3f); break;
      case 5:
        EXPECT_EQ(out.entity, 70000);
        // The tolerances differ because the vector is packed: number 5 spends 48 bits on it and
        // number 6 spends 64, both less than the 96 of three plain floats.
        EXPECT_NEAR((out.vector - Vec3(3, -1, 2)).Length(), 0.0f, 0.05f);
        EXPECT_TRUE(out.bits[0] && !out.bits[1] && out.bits[2] && !out.bits[3]);
        break;
      case 6:
        EXPECT_NEAR((out.vector - Vec3(3, -1, 2)).Length(), 0.0f, 0.01f);
        EXPECT_EQ(out.byteValue, 1);
        break;
      case 9: EXPECT_EQ(out.shortValues[1], 65535); break;
      case 12: EXPECT_TRUE(out.bits[0] && out.hasRecord); break;
      case 17: EXPECT_EQ(out.values[2], 2.0f); break;
      default: break;
    }
  }
  // Number 18 and above are not the car's.
  BitStream none;
  CarNotificationEvent out;
  EXPECT_FALSE(WriteCarNotification(Event(18), none));
  EXPECT_FALSE(ReadCarNotification(18, none, out));
}

TEST(CarNotificationPayload, ShortPayloadsAndImpossibleValuesAreRefused) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  struct Row {
    u32 number;
    // Each row breaks one rule and leaves the other values acceptable. For number 17, v0 = -1, v1
    // = 0 or 2e6, and v2 = 0 or -1 are refused, as is a NaN or infinity, while the 1.5, 0.25, 2.0
    // of Event() pass in the test above.
    f32 v0, v1, v2;
  } values[] = {{8, nan, 0, 0}, {16, inf, 0, 0}, {16, 0.5f, nan, 0}, {17, 1, 2, 0}, {17, 1, 2, -1}, {17, nan, 1, 1},
                {17, 1, 0, 1}, {17, -1, 1, 1}, {17, 1, 2e6f, 1}, {17, 1, inf, 1}};
  for (const Row& r : values) {
    CarNotificationEvent e = Event(r.number);
    e.values[0] = r.v0;
    e.values[1] = r.v1;
    e.values[2] = r.v2;
    BitStream s;
    // The writer does not check values, so the bad ones do reach the stream and the refusal below
    // is the reader's own.
    ASSERT_TRUE(WriteCarNotification(e, s));
    CarNotificationEvent out;
    EXPECT_FALSE(ReadCarNotification(r.number, s, out)) << r.number << " " << r.v0 << " " << r.v2;
  }
  // Every payload cut one bit short fails.
  for (u32 n = 0; n < kCarNoteCount; ++n) {
    BitStream full;
    ASSERT_TRUE(WriteCarNotification(Event(n), full));
    // Numbers 10, 11 and 14 carry no bits. There is nothing to cut, and the unsigned bitsUsed - 1
    // would wrap around.
    if (full.bitsUsed == 0) continue;
    BitStream cut;
    cut.AppendRange(full, 0, full.bitsUsed - 1);
    CarNotificationEvent out;
    EXPECT_FALSE(ReadCarNotification(n, cut, out)) << n;
  }
  // A teleport whose scale is not finite.
  {
    BitStream bad;
    bad.Write64(0);
    bad.WriteUInt32(0);
    // With the 64 and 32 bits before it this makes 192, the size the first table gives number 0,
    // so the infinite scale and not a short stream is what gets refused.
    bad.WriteVec3(Vec3(inf, 1, 1));
    CarNotificationEvent out;
    EXPECT_FALSE(ReadCarNotification(kCarNoteTeleport, bad, out));
  }
  // A list count larger than the bits left can hold is refused before any entry is read.
  for (u32 number : {1u, 2u, 13u}) {
    BitStream s;
    if (number == 1) {
      s.WriteCompactIndex(-1);
      s.WriteBool(false);
    }
    // The count claims 100000 entries, but the 40 small ones that follow fill only 40 * 17 = 680
    // bits. The reader has to compare the two before it loops, and entityCount must stay 0.
    s.WriteVarUInt32(100000);
    for (u32 i = 0; i < 40; ++i) s.WriteCompactIndex(i);
    CarNotificationEvent out;
    EXPECT_FALSE(ReadCarNotification(number, s, out)) << number;
    EXPECT_EQ(out.entityCount, 0u);
  }
}

class CarNotes : public CarFixture {};

TEST_F(CarNotes, TheClientsCarAppliesItsEvents) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Sends an event the way it arrives from the network, through the writer and the car's own
  // handler. A failed ASSERT in here leaves only the lambda, so the car is not notified but the
  // test goes on.
  auto Send = [&](const CarNotificationEvent& e) {
    BitStream s;
    ASSERT_TRUE(WriteCarNotification(e, s));
    car->OnEntityNotification(e.number, s);
  };
  // Teleport: placed and at rest.
  car->SetLinearVelocity(Vec3(5, 0, 0));
  CarNotificationEvent t = Event(kCarNoteTeleport);
  t.transform.position = Vec3(30, 0.3f, -8);
  Send(t);
  EXPECT_NEAR((car->GetTransform().position - Vec3(30, 0.3f, -8)).Length(), 0.0f, 0.01f);
  EXPECT_NEAR(car->GetLinearVelocity().LengthSq(), 0.0f, 1e-8f);
  // The local player's own car: its camera jumps along too.
  {
    // Static because the hook is a lambda without captures, which can still reach a static local.
    // It is set to 0 separately since a static keeps its value when the test is repeated in one
    // process.
    static u32 s_jumps = 0;
    s_jumps = 0;
    const GameplayHooks saved = Gameplay();
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
    Gameplay().localPlayerSlot = [] { return 3; };
    CarThink().cameraJump = [](Car&) { ++s_jumps; };
    Send(t);
    EXPECT_EQ(s_jumps, 1u);
    // The car keeps player index 3 while the local slot becomes 4, so the same teleport must leave
    // the count at 1.
    Gameplay().localPlayerSlot = [] { return 4; };
    Send(t);
    EXPECT_EQ(s_jumps, 1u);
    CarThink().cameraJump = nullptr;
    Gameplay() = saved;
  }
  // A short teleport changes nothing.
  BitStream shortTeleport;
  shortTeleport.WriteUInt32(7);
  car->OnEntityNotification(kCarNoteTeleport, shortTeleport);
  EXPECT_NEAR((car->GetTransform().position - Vec3(30, 0.3f, -8)).Length(), 0.0f, 0.01f);
  // Headlights toggle; lifting direction; rescale.
  Send(Event(kCarNoteHeadlights));
  EXPECT_TRUE(car->m_headlightsOn);
  Send(Event(kCarNoteLiftDirection));
  EXPECT_TRUE(car->m_uprighting);
  EXPECT_NEAR(car->m_liftDirection.y, 1.0f, 1e-3f);
  // The end time is the game time plus the event's values[2]: 10.0 + 2.0 = 12.0.
  g_FrameTimer.gameTime = 10.0;
  Send(Event(kCarNoteRescale));
  EXPECT_TRUE(car->m_rescaleRunning);
  EXPECT_DOUBLE_EQ(car->m_rescaleEnd, 12.0);
  // Part list with count 0 empties the list.
  ASSERT_GT(car->PartCount(), 0u);
  CarNotificationEvent list = Event(kCarNotePartList);
  list.entityCount = 0;
  Send(list);
  EXPECT_EQ(car->PartCount(), 0u);
  EXPECT_TRUE(car->m_partChangePending);
  // Wreck: once; a second one leaves even the velocity alone.
  car->SetLinearVelocity(Vec3(0, 0, -4));
  Send(Event(kCarNoteWreck));
  EXPECT_TRUE(car->m_wreck);
  // Taken after the first wreck, so the second is compared with the pushed velocity and a repeated
  // push would show.
  const Vec3 after = car->GetLinearVelocity();
  EXPECT_GT(after.z, -4.0f);  // pushed against its motion
  Send(Event(kCarNoteWreck));
  EXPECT_NEAR((car->GetLinearVelocity() - after).Length(), 0.0f, 1e-4f);
  // Numbers above 17 do nothing.
  BitStream any;
  any.WriteUInt32(1);
  car->OnEntityNotification(40, any);
  // The headlights were switched on earlier and their event is a toggle, so a number wrongly
  // mapped to it would turn them off.
  EXPECT_TRUE(car->m_headlightsOn);
}

// The client's replays of a detach (1) and of added ammunition (9).
struct DetachWatch : CarDeathServices {
  u32 effects = 0, parts = 0, infos = 0;
  void DetachEffects(Car&, CarPart* const*, u32 count) override {
    ++effects;
    parts += count;
  }
  // Adds 1 only when the record value is the 300 set by Event(), so infos counts calls whose
  // record survived the trip, not calls as such.
  void DetachInfo(Car&, CarPart*, CarPart* const*, u32, u32 value, const bool (&)[3]) override { infos += value == 300; }
};
// At file scope so that the listener, a lambda without captures, can write to it. The zeros
// matter: they are how the test sees that the listener was not called.
u32 s_ammo[3] = {0, 0, 0};

TEST_F(CarNotes, ADetachAndAddedAmmunitionReplayOnTheClient) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_TRUE(car && car->PartCount() > 1);
  DetachWatch watch;
  CarDeathServices::Set(&watch);
  CarPart* part = car->PartAt(1);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  // Registers the part under id 4411, the one the payload will name, so the handler can find it.
  // The client flag is raised for this call alone and then put back.
  EntityList::AddForceId(part, 4411, 0);
  EngineFlags::SetBattleClient(wasClient);
  car->m_stateFlags |= ENTITY_REPLICA;
  // The list names the known part, an unknown id and none: the known one goes, nothing is sent on.
  u32 sent = 0;
  static u32* s_sent = nullptr;
  // The hook cannot capture the local counter, so it goes through a static pointer, set anew on
  // each run because the counter lives on the stack.
  s_sent = &sent;
  const GameplayHooks saved = Gameplay();
  Gameplay().sendEntityNotification = [](EngineEntity*, u32, const BitStream*) {
    ++*s_sent;
    return true;
  };
  CarNotificationEvent e = Event(kCarNotePartsDetached);
  e.entity = -1;
  // Replaces the 5 of Event(); entries -1 and 123456 stay. Three ids go in and one part comes out,
  // hence the 1 expected in watch.parts.
  e.entities[0] = 4411;
  BitStream s;
  ASSERT_TRUE(WriteCarNotification(e, s));
  car->OnEntityNotification(kCarNotePartsDetached, s);
  EXPECT_EQ(watch.effects, 1u);
  EXPECT_EQ(watch.parts, 1u);
  EXPECT_EQ(watch.infos, 1u);  // the record came along
  EXPECT_EQ(sent, 0u);
  // Ammunition: only the local player's car tells the UI's listener.
  CarNetBlocks().carAmmoListener = [](Car&, u8 type, u16 a, u16 b) {
    s_ammo[0] = type;
    s_ammo[1] = a;
    s_ammo[2] = b;
  };
  CarNotificationEvent ammo = Event(kCarNoteAmmoAdded);
  ammo.byteValue = 3;
  ammo.shortValues[0] = 40;
  ammo.shortValues[1] = 600;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  Gameplay().localPlayerSlot = [] { return 1; };
  BitStream a1;
  ASSERT_TRUE(WriteCarNotification(ammo, a1));
  car->OnEntityNotification(kCarNoteAmmoAdded, a1);
  // The car belongs to player 2 and the local slot is 1, so the listener has not run and the zero
  // is still there.
  EXPECT_EQ(s_ammo[1], 0u);
  Gameplay().localPlayerSlot = [] { return 2; };
  // A fresh stream for the second send, since reading moves a stream's read position.
  BitStream a2;
  ASSERT_TRUE(WriteCarNotification(ammo, a2));
  car->OnEntityNotification(kCarNoteAmmoAdded, a2);
  EXPECT_EQ(s_ammo[0], 3u);
  EXPECT_EQ(s_ammo[1], 40u);
  EXPECT_EQ(s_ammo[2], 600u);
  CarNetBlocks().carAmmoListener = nullptr;
  Gameplay() = saved;
  // The watch is a local object, so the services must let go of it before the test returns.
  CarDeathServices::Set(nullptr);
  car->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  EntityList::Remove(part);
}

}  // namespace carnotes_test
}  // namespace Game_Car_CarNotifications_test
