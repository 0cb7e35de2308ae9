// Breakables: the destroy message's bits and its refusals, the checks a server makes on a client's
// request, who is told of a destruction, the deferral during cinematics, restoration with its counter,
// the replicated record and the momentum a rammer loses.
#include "Game/GameEntity/Breakable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "AnimatedFixture.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/DamageInfo.h"
extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_Breakable_test {
namespace {
using animtest::GameWorldFixture;

// One recorded send. A message to the server is stored with except at -1, so a test must look at
// toServer before it reads anything into except.
struct Sent {
  bool toServer;
  i32 except;
  std::vector<u8> bytes;
};

// Stands in for the connection: sends are stored as bytes in sent, and the answers about role,
// slot, clock and cinematic come from plain fields that a test changes midway. With its defaults
// it is a server without a local player.
class FakeNetwork : public BreakableNetwork {
 public:
  bool IsAuthority() const override { return authority; }
  i32 LocalSlot() const override { return localSlot; }
  void SendToServer(const BitStream& m) override { sent.push_back({true, -1, Bytes(m)}); }
  void SendToClients(const BitStream& m, i32 except) override { sent.push_back({false, except, Bytes(m)}); }
  EngineEntity* FindByNetworkId(u32 id) override {
    for (EngineEntity* e : entities)
      if (e->NetworkId() == id) return e;
    return nullptr;
  }
  EngineEntity* EntityOfSlot(i32 slot) override {
    // The range check lets a test pass a slot such as 40, beyond the two entries the fixture
    // fills, and get null instead of reading past the vector.
    return slot >= 0 && static_cast<size_t>(slot) < slotEntities.size() ? slotEntities[slot] : nullptr;
  }
  f64 Now() const override { return now; }
  bool CinematicPlaying() const override { return cinematic; }
  void MarkDirty(EngineEntity&) override { ++dirty; }
  // Copies whole bytes, so a message whose bits end inside a byte keeps its last, partly filled
  // one.
  static std::vector<u8> Bytes(const BitStream& m) { return std::vector<u8>(m.data, m.data + m.BytesUsed()); }

  bool authority = true, cinematic = false;
  i32 localSlot = -1;
  // Starts well above zero and moves only when a test sets it, so requests delivered in a row all
  // fall within the same second of the request limit.
  f64 now = 100.0;
  int dirty = 0;
  std::vector<EngineEntity*> entities, slotEntities;
  std::vector<Sent> sent;
};

// Keeps the requests in the order they came, so a test can tell a fall object without a blow
// effect from both together.
struct RecordingEffects : BreakableEffects {
  void SpawnFallObject(Breakable&, const Vec3& d) override { falls.push_back(d); }
  void PlayBlowEffect(Breakable&, const BlowEffectRequest& r) override { blows.push_back(r); }
  std::vector<Vec3> falls;
  std::vector<BlowEffectRequest> blows;
};

BreakableHit Impact(const Vec3& at, const Vec3& dir, f32 impulse = 2.5f) {
  BreakableHit h;
  h.kind = BreakableHitKind::Impact;
  h.position = at;
  h.direction = dir;
  h.impulse = impulse;
  return h;
}

// The slot and the rammer are separate arguments so that a test can make them contradict each
// other, as a dishonest client could.
BreakableHit Ram(EngineEntity* rammer, i32 slot) {
  BreakableHit h;
  h.kind = BreakableHitKind::Collision;
  h.direction = Vec3(1, 0, 0);
  h.speed = 12.0f;
  h.playerSlot = slot;
  h.contactPoint = Vec3(0.5f, 0, 0);
  h.rammer = rammer;
  return h;
}

// Builds the complete message with its id byte in front. The counter is the life of the breakable
// the sender believes it hit, which the server compares with its own.
std::vector<u8> Message(u32 id, u32 counter, const BreakableHit& hit) {
  BitStream out;
  WriteDestroyBreakableMessage(out, id, counter, hit);
  return FakeNetwork::Bytes(out);
}

// Past the id byte, as the message handler hands it over.
bool Deliver(const std::vector<u8>& bytes, i32 sender, BreakableNetwork& net) {
  // The stream starts at the id byte, so the read position is moved 8 bits on before the handler
  // gets it. Without that step the id byte would be read as part of the breakable's index.
  BitStream in(bytes.data(), static_cast<u32>(bytes.size()));
  in.readOffset = 8;
  return Breakable::OnDestroyMessage(in, sender, net);
}

// Puts one breakable, network id 5, and two possible rammers into a world joined to the recording
// network and effects. The tank, id 9, belongs to slot 0 and the other entity, id 10, to slot 1.
// All three are made without a position of their own, so a hit at the origin is within reach
// unless a test moves something.
class BreakableTest : public GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Breakable::SetNetwork(&world, &net);
    Breakable::SetEffects(&effects);
    tree = MakeBreakable("pine", 5);
    tank = Make<BaseEntity>(world, animatedDef, "tank", nullptr, 9);
    other = Make<BaseEntity>(world, animatedDef, "other", nullptr, 10);
    net.entities = {tree, tank, other};
    net.slotEntities = {tank, other};
  }
  FakeNetwork net;
  RecordingEffects effects;
  Breakable* tree = nullptr;
  BaseEntity *tank = nullptr, *other = nullptr;
};

// Writes each kind, checks its exact length and header bits, then reads it back. The common header
// takes 8 + 17 + 9 + 2 = 36 bits; an impact or a blast adds 128 for 164 in all, and a collision
// adds 177 for 213, with or without a rammer.
TEST_F(BreakableTest, TheMessageHasItsFixedFormPerKind) {
  BreakableHit blast;
  blast.kind = BreakableHitKind::Blast;
  blast.position = Vec3(3, 0, 4);
  blast.blastValue1 = 7.5f;
  blast.blastValue2 = 42;
  struct Row {
    BreakableHit hit;
    u32 bits;
  } rows[] = {{Impact(Vec3(1, 2, 3), Vec3(0, 0, 1)), 8 + 17 + 9 + 2 + 64 + 32 + 32},
              {blast, 8 + 17 + 9 + 2 + 64 + 32 + 32},
              {Ram(tank, 0), 8 + 17 + 9 + 2 + 32 + 32 + 32 + 64 + 17},
              {Ram(nullptr, 1), 8 + 17 + 9 + 2 + 32 + 32 + 32 + 64 + 17}};
  for (const Row& r : rows) {
    BitStream out;
    WriteDestroyBreakableMessage(out, 5, 3, r.hit);
    EXPECT_EQ(out.bitsUsed, r.bits);
    // 172, the id 5 as the compact index 6, the counter 3 in 9 bits, then the kind.
    EXPECT_EQ(out.data[0], 0xAC);
    EXPECT_EQ(out.data[1], 0x03);
    EXPECT_EQ(out.data[2], 0x00);
    EXPECT_EQ(out.data[3], 0x00);
    // The header's 36 bits end in the middle of byte 4. Its upper four bits are therefore the last
    // two of the counter, 11 for the value 3, followed by the two-bit kind.
    EXPECT_EQ(out.data[4] >> 4, 0xC | static_cast<u32>(r.hit.kind));
    BitStream in(out.data, out.BytesUsed());
    in.readOffset = 8;
    DestroyBreakableMessage m;
    ASSERT_EQ(ReadDestroyBreakableMessage(in, m), DestroyMessageRead::Ok);
    EXPECT_EQ(m.breakableId, 5);
    EXPECT_EQ(m.restoreCounter, 3u);
    EXPECT_EQ(m.hit.kind, r.hit.kind);
    // Position and direction take fewer bits than three floats each, so they come back rounded and
    // are compared with a tolerance. The impulse and the blast values must return exactly.
    EXPECT_NEAR(Distance(m.hit.position, r.hit.position), 0.0f, 0.01f);
    EXPECT_NEAR(Distance(m.hit.direction, r.hit.direction), 0.0f, 0.001f);
    EXPECT_EQ(m.hit.impulse, r.hit.impulse);
    EXPECT_EQ(m.hit.blastValue1, r.hit.blastValue1);
    EXPECT_EQ(m.hit.blastValue2, r.hit.blastValue2);
    EXPECT_EQ(m.hit.playerSlot, r.hit.playerSlot);
    // The rammer travels as a network id, not as a pointer: the tank gives 9 and no rammer gives
    // -1. Turning the id back into an entity is left to whoever handles the message.
    EXPECT_EQ(m.rammerId, r.hit.rammer ? 9 : -1);
  }
}

TEST_F(BreakableTest, ShortKindThreeAndNonFiniteMessagesAreRefused) {
  const std::vector<u8> whole = Message(5, 0, Ram(tank, 0));
  // The collision's 213 bits fill 27 bytes. Even the longest cut, 26 bytes or 208 bits, is 5 bits
  // short, so each length must be reported as truncated. The loop starts at 1 because the skipped
  // id byte has to be there.
  for (size_t n = 1; n < whole.size(); ++n) {
    BitStream in(whole.data(), static_cast<u32>(n));
    in.readOffset = 8;
    DestroyBreakableMessage m;
    EXPECT_EQ(ReadDestroyBreakableMessage(in, m), DestroyMessageRead::Truncated) << n;
  }
  // Written field by field, because the kind's two bits can hold a 3 that has no matching hit. The
  // id and the counter are valid, which leaves the kind as the reason for the refusal.
  BitStream three;
  three.WriteU8(kMsgDestroyBreakable);
  three.WriteCompactIndex(5);
  three.WriteVarUInt32(0);
  three.WriteUIntBits(3, 2);
  const f32 bad[] = {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()};
  TestLog log;
  EXPECT_FALSE(Deliver(FakeNetwork::Bytes(three), 0, net));
  for (f32 v : bad) {
    // Everything else in this hit would be accepted: the id exists, the counter is current and the
    // position is at the breakable. Only the impulse can cause the refusal.
    EXPECT_FALSE(Deliver(Message(5, 0, Impact(Vec3(0, 0, 0), Vec3(0, 0, 1), v)), 0, net));
    BreakableHit ram = Ram(tank, 0);
    ram.speed = v;
    EXPECT_FALSE(Deliver(Message(5, 0, ram), 0, net));
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "DestroyBreakable from slot 0 refused: kind 3"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "refused: a non-finite value"));
  EXPECT_FALSE(tree->IsDestroyed());
  // A refused request must not be passed on either, or the other clients would break a breakable
  // that still stands on the server.
  EXPECT_TRUE(net.sent.empty());
}

TEST_F(BreakableTest, TheServerCleansAClientsRequestAndPassesItOn) {
  // Slot 1 names slot 0 and slot 0's tank as the rammer: the hit is slot 1's, without a rammer.
  other->SetPos(Vec3(2, 0, 0));
  // The counter 0 matches a breakable that was not restored yet, and slot 1's entity stands 2 m
  // away, so the request passes the checks on life and distance.
  ASSERT_TRUE(Deliver(Message(5, 0, Ram(tank, 0)), 1, net));
  EXPECT_TRUE(tree->IsDestroyed());
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_FALSE(net.sent[0].toServer);
  // The sender is left out of the broadcast, since a client breaks its own copy before it sends
  // the request.
  EXPECT_EQ(net.sent[0].except, 1);
  BitStream in(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  in.readOffset = 8;
  DestroyBreakableMessage m;
  ASSERT_EQ(ReadDestroyBreakableMessage(in, m), DestroyMessageRead::Ok);
  EXPECT_EQ(m.hit.playerSlot, 1);
  EXPECT_EQ(m.rammerId, -1);

  // The sender's own entity stays the rammer.
  tree->Restore();
  // Emptied so that sent[0] below is the second broadcast. The request that follows has to carry
  // the counter 1, because the restore began a new life and a 0 would be refused as stale.
  net.sent.clear();
  // The claimed slot 7 is replaced by the sender's slot 1, but the rammer is kept this time, as
  // the entity with id 10 is the one slot 1 owns.
  ASSERT_TRUE(Deliver(Message(5, 1, Ram(other, 7)), 1, net));
  BitStream again(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  again.readOffset = 8;
  ASSERT_EQ(ReadDestroyBreakableMessage(again, m), DestroyMessageRead::Ok);
  EXPECT_EQ(m.hit.playerSlot, 1);
  EXPECT_EQ(m.rammerId, 10);
}

// Takes the server's refusals in turn: distance, unknown slot, earlier life and request rate. The
// end switches the same breakable to the client's role, where a stale counter is accepted.
TEST_F(BreakableTest, TheServerRefusesFarStaleAndTooFrequentRequests) {
  TestLog log;
  struct Row {
    const char* what;
    BreakableHit hit;
    i32 sender;
  } refused[] = {
      {"a hit far away", Impact(Vec3(500, 0, 0), Vec3(1, 0, 0)), 0},
      {"a collision by a sender far away", Ram(other, 1), 1},
      {"a slot outside the table", Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)), 40},
  };
  // Moved after the rows are built, which is early enough: the distance is judged when the message
  // is delivered. The tank stays near the breakable, so slot 0 is still a plausible sender for the
  // requests further down.
  other->SetPos(Vec3(300, 0, 0));
  for (const Row& r : refused) EXPECT_FALSE(Deliver(Message(5, 0, r.hit), r.sender, net)) << r.what;
  EXPECT_FALSE(tree->IsDestroyed());

  // An earlier life: the server ignores it, a client's replica takes it.
  tree->Restore();
  tree->Restore();
  // Each restore adds one, even on a breakable that was not broken. The message below carries 1
  // against the present 2, so it belongs to the life before.
  EXPECT_EQ(tree->RestoreCounter(), 2u);
  EXPECT_FALSE(Deliver(Message(5, 1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0))), 0, net));
  EXPECT_FALSE(tree->IsDestroyed());

  // Sixteen requests a second per sender; the next second starts afresh.
  Breakable* trees[20];
  // Each breakable gets its own id, 100 to 119, so that no request fails because its target is
  // already broken and the count below measures the limit alone.
  for (u32 i = 0; i < 20; ++i) {
    trees[i] = MakeBreakable("birch", 100 + i);
    net.entities.push_back(trees[i]);
  }
  // Moves the clock away from 100, where slot 0 has already sent requests that could count against
  // this second's allowance.
  net.now = 200.0;
  u32 accepted = 0;
  // Deliver returns true for an accepted request, which adds 1. All twenty come from slot 0 at the
  // same moment, so the first sixteen pass and ids 116 to 119 are refused.
  for (u32 i = 0; i < 20; ++i) accepted += Deliver(Message(100 + i, 0, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0))), 0, net);
  EXPECT_EQ(accepted, kMaxDestroyRequestsPerSecond);
  EXPECT_TRUE(log.Has(LOG_WARNING, "sending too many requests"));
  net.now = 201.0;
  // Id 119 was among those refused a moment ago and still stands, so its success now shows that
  // the limit, and not the breakable, had stopped it.
  EXPECT_TRUE(Deliver(Message(119, 0, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0))), 0, net));

  // In the client's role the sender is -1, the server. The message says life 0 while the breakable
  // is at 2, and it is applied all the same.
  net.authority = false;
  tree->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_TRUE(Deliver(Message(5, 0, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0))), -1, net));
  EXPECT_TRUE(tree->IsDestroyed());
}

TEST_F(BreakableTest, DestroyTellsTheOthersOnceAndPlaysTheEffects) {
  // A draw is below 1, so a chance of 1 picks the variant each time and the test does not depend
  // on the generator's state.
  tree->m_suicideChance = 1.0f;
  tree->Destroy(-1, Impact(Vec3(0, 1, 0), Vec3(0, 0, 1), 3.0f));
  tree->Destroy(-1, Impact(Vec3(0, 1, 0), Vec3(0, 0, 1), 3.0f));  // already broken: nothing
  ASSERT_EQ(net.sent.size(), 1u);
  // The server's own hit comes from no client, so nobody is left out of the broadcast.
  EXPECT_EQ(net.sent[0].except, -1);
  ASSERT_EQ(effects.blows.size(), 1u);
  EXPECT_TRUE(effects.blows[0].suicideVariant);
  // The first value is the hit's impulse, and the fall object checked below takes the hit's
  // direction.
  EXPECT_EQ(effects.blows[0].values[0], 3.0f);
  EXPECT_EQ(effects.blows[0].values[1], 0.4f);
  ASSERT_EQ(effects.falls.size(), 1u);
  EXPECT_EQ(effects.falls[0].z, 1.0f);
  EXPECT_TRUE(tree->IsDestroyed());
  // Only a lower bound: the breakable has to be marked for replication, but how many times it is
  // marked is left open.
  EXPECT_GE(net.dirty, 1);

  // A client sends its own hit to the server; a scalable breakable drops its fall object but plays no
  // blow effect.
  net.authority = false;
  // The slot passed to Destroy is compared with this one. A hit by slot 0 is the client's own and
  // goes to the server, while -1 marks a hit that came from there.
  net.localSlot = 0;
  net.sent.clear();
  Breakable* bush = MakeBreakable("bush", 6);
  bush->m_scalable = true;
  bush->Destroy(0, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_TRUE(net.sent[0].toServer);
  // Still the one blow effect of the first breakable, while the fall objects have gone from one to
  // two.
  EXPECT_EQ(effects.blows.size(), 1u);
  EXPECT_EQ(effects.falls.size(), 2u);
  // A replica applying the server's message sends nothing back.
  Breakable* fern = MakeBreakable("fern", 7);
  fern->Destroy(-1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  EXPECT_EQ(net.sent.size(), 1u);
}

TEST_F(BreakableTest, TheSuicideChanceIsClampedAndDrawnFromTheSharedGenerator) {
  // The script tables below live inside the loop body, so they are all gone before the script
  // system is shut down.
  ASSERT_TRUE(ScriptSystem::Create());
  {
    struct Row {
      f32 chance, stored;
    } rows[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const Row& r : rows) {
      ScriptTable def = ScriptTable::CreateTable(ScriptSystem::GetState());
      def.SetNumber("suicide_chance", r.chance);
      def.SetNumber("resist_mass", 1000);
      def.SetNumber("breakable_resistance_level", 3);
      def.SetBool("scalable", true);
      Breakable* b = MakeBreakable("oak");
      b->ReadDefinition(def);
      EXPECT_EQ(b->m_suicideChance, r.stored);
      EXPECT_EQ(b->m_resistMass, 1000.0f);
      EXPECT_EQ(b->m_resistanceLevel, 3u);
      EXPECT_TRUE(b->m_scalable);
    }
  }
  ScriptSystem::Shutdown();
  // The draw: (state - 1) x 2^-32 of the next state, below the chance.
  SharedRandom::Seed(1);
  // Seed 1 makes the next state 279470273, so the first draw is about 0.0651. The chance 0.0661
  // then gives the variant and 0.0641 does not.
  const f32 first = static_cast<f32>((279470273.0 - 1.0) / 4294967296.0);
  SharedRandom::Seed(1);
  tree->m_suicideChance = first + 0.001f;
  tree->Destroy(-1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  ASSERT_EQ(effects.blows.size(), 1u);
  EXPECT_TRUE(effects.blows[0].suicideVariant);
  // Seeded again so that the second breakable meets the same draw. Nothing between the seed and
  // the choice of the variant may take a number from the shared generator, the making of the
  // breakable included, or the comparison fails.
  SharedRandom::Seed(1);
  Breakable* elm = MakeBreakable("elm");
  elm->m_suicideChance = first - 0.001f;
  elm->Destroy(-1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  ASSERT_EQ(effects.blows.size(), 2u);
  EXPECT_FALSE(effects.blows[1].suicideVariant);
}

TEST_F(BreakableTest, AnotherPlayersHitDuringACinematicWaitsAndComesWithoutEffects) {
  net.cinematic = true;
  net.localSlot = 0;
  // The hit is by slot 1 while the local player is slot 0. It is put on the deferred list instead
  // of breaking the breakable during the cinematic.
  tree->Destroy(1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  EXPECT_FALSE(tree->IsDestroyed());
  EXPECT_EQ(Breakable::DeferredCount(), 1u);
  tree->Destroy(1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));  // the same handle: one entry
  EXPECT_EQ(Breakable::DeferredCount(), 1u);
  net.cinematic = false;
  Breakable::ApplyDeferredDestroys();
  EXPECT_TRUE(tree->IsDestroyed());
  // The break is applied late, so it changes the state without playing a blow effect for something
  // that happened earlier.
  EXPECT_TRUE(effects.blows.empty());
  EXPECT_EQ(Breakable::DeferredCount(), 0u);
  // A deferred entry of an earlier life is dropped.
  net.cinematic = true;
  Breakable* ash = MakeBreakable("ash", 8);
  ash->Destroy(1, Impact(Vec3(0, 0, 0), Vec3(1, 0, 0)));
  // The entry was stored for life 0 and the restore raises the counter to 1. Applying it would
  // break a breakable that has just been given back.
  ash->Restore();
  Breakable::ApplyDeferredDestroys();
  EXPECT_FALSE(ash->IsDestroyed());
}

TEST_F(BreakableTest, RestoreCountsLivesAndSkipsReplicas) {
  Breakable* replica = MakeBreakable("replica_pine");
  replica->m_stateFlags |= ENTITY_REPLICA;
  // Sets the broken state directly, without a hit, so the test covers the state and its hidden
  // flag alone.
  tree->SetDestroyed();
  replica->SetDestroyed();
  EXPECT_TRUE(tree->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  Breakable::RestoreAll();
  EXPECT_FALSE(tree->IsDestroyed());
  EXPECT_FALSE(tree->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_EQ(tree->RestoreCounter(), 1u);
  // A replica keeps its state and its counter here, because both come to it from the server's
  // record. Counting locally as well would put its life out of step with the server's.
  EXPECT_TRUE(replica->IsDestroyed());
  EXPECT_EQ(replica->RestoreCounter(), 0u);
}

TEST_F(BreakableTest, TheListDropsADestroyedBreakableBySwapping) {
  Breakable* a = MakeBreakable("a");
  Breakable* b = MakeBreakable("b");
  // Taken after both were made, and it includes the fixture's own breakable.
  const u32 before = Breakable::All().Size();
  a->Remove();
  // Remove only marks the entity; the sweep deletes it, and the list is checked after that. From
  // here on the pointer to it may be compared but not followed.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(Breakable::All().Size(), before - 1);
  bool hasB = false;
  for (Breakable* x : Breakable::All()) {
    EXPECT_NE(x, a);
    hasB |= x == b;
  }
  // The last breakable made is the one a swap would move into the gap, so it is the one that a
  // faulty removal would lose.
  EXPECT_TRUE(hasB);
}

// Carries a breakable's replicated record from one breakable to another through plain bytes.
// Writing appends to out, so each record needs a fresh instance.
struct RecordWire {
  BitStream out, copy;
  void Write(Breakable& b) {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    b.WriteNetState(SnapshotContext(), w);
  }
  // The cut is counted in whole bytes from the end and must not exceed the record's size, as the
  // subtraction is unsigned.
  bool Read(Breakable& b, const std::vector<u8>& bytes, u32 cut = 0) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size()) - cut);
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    return b.ReadNetState(SnapshotContext(), r);
  }
};

TEST_F(BreakableTest, TheRecordCarriesTheBreakAndTheLife) {
  Breakable* replica = MakeBreakable("replica_pine");
  replica->m_stateFlags |= ENTITY_REPLICA;
  RecordWire w;
  tree->SetDestroyed();
  w.Write(*tree);
  // Flag 0 (no transform), destroyed, counter 0: 8 + 1 + 9 bits.
  EXPECT_EQ(w.out.bitsUsed, 18u);
  const std::vector<u8> broken = FakeNetwork::Bytes(w.out);
  ASSERT_TRUE(w.Read(*replica, broken));
  EXPECT_TRUE(replica->IsDestroyed());
  tree->Restore();
  RecordWire r;
  r.Write(*tree);
  ASSERT_TRUE(r.Read(*replica, FakeNetwork::Bytes(r.out)));
  EXPECT_FALSE(replica->IsDestroyed());
  EXPECT_EQ(replica->RestoreCounter(), 1u);
  // A cut record applies nothing.
  RecordWire c;
  // The 18 bits take 3 bytes, and the cut leaves 16 bits. The destroyed bit is still there but the
  // counter lacks its last two, so the record has to be read in full before any of it is applied.
  EXPECT_FALSE(c.Read(*replica, broken, 1));
  EXPECT_FALSE(replica->IsDestroyed());

  // A moving breakable carries its transform.
  tree->m_transformTravels = true;
  // The transform follows the flag set above; without it the record holds just the broken state
  // and the life, as in the 18 bits measured earlier.
  tree->SetPos(Vec3(4, 5, 6));
  RecordWire m;
  m.Write(*tree);
  ASSERT_TRUE(m.Read(*replica, FakeNetwork::Bytes(m.out)));
  EXPECT_NEAR(Distance(replica->GetTransform().position, Vec3(4, 5, 6)), 0.0f, 0.01f);
}

TEST(BreakableRam, TheRammerLosesTheShareOfItsSpeedTheMassResists) {
  // 1000 kg at 10 m/s into 1000 kg of resistance keeps 5 m/s along the hit direction.
  const Vec3 n(1, 0, 0), v(10, 3, 0);
  // The share lost is 1000 / (1000 + 1000), or one half, of the 10 m/s along the normal. That is
  // an impulse of -5000, which divided by the mass takes off 5 m/s and leaves the sideways 3 m/s
  // alone.
  const Vec3 j = ResistMassImpulse(n, v, 1000.0f, 1000.0f);
  const Vec3 after = v + j * (1.0f / 1000.0f);
  EXPECT_NEAR(after.x, 5.0f, 1e-4f);
  EXPECT_NEAR(after.y, 3.0f, 1e-6f);
  // Without resistance the rammer loses nothing, and a rammer without mass also gets a zero
  // impulse, so a caller can add the result without testing for either case.
  EXPECT_EQ(ResistMassImpulse(n, v, 1000.0f, 0.0f).LengthSq(), 0.0f);
  EXPECT_EQ(ResistMassImpulse(n, v, 0.0f, 1000.0f).LengthSq(), 0.0f);
}

}  // namespace

namespace {

// Converts damage into a hit and then applies the same damage. Collision damage counts as a
// collision hit only together with the continuous flag, and resistance to blasts stops blast
// damage but nothing else.
TEST_F(BreakableTest, DamageBreaksItByItsKind) {
  struct Row {
    u32 flags;
    bool blastResist;
    bool breaks;
    BreakableHitKind kind;
  } rows[] = {
      {DMG_BLAST, false, true, BreakableHitKind::Blast},
      {DMG_BLAST, true, false, BreakableHitKind::Impact},
      {DMG_COLLISION | DMG_CONTINUOUS, false, true, BreakableHitKind::Collision},
      {DMG_COLLISION, false, true, BreakableHitKind::Impact},
      {0, true, true, BreakableHitKind::Impact},  // a direct hit breaks a blast-resistant one
  };
  u32 n = 0;
  for (const Row& r : rows) {
    Breakable* b = MakeBreakable("spruce", 200 + n++);
    b->SetPos(Vec3(0, 0, 10));
    b->m_blastResist = r.blastResist;
    DamageInfo d;
    d.flags = r.flags;
    // The damage sits 4 m before the breakable on z and also points along z. The way from the
    // blast and the direction of the hit are therefore both (0, 0, 1), and one expectation serves
    // all rows.
    d.position = Vec3(0, 0, 6);
    d.direction = Vec3(0, 0, 1);
    d.amount = 30.0f;
    BreakableHit hit;
    EXPECT_EQ(b->HitFromDamage(d, hit), r.breaks) << r.flags;
    if (r.breaks) {
      EXPECT_EQ(hit.kind, r.kind) << r.flags;
    }
    // Emptied for each row, so that exactly one fall object can be expected from every row that
    // breaks.
    effects.falls.clear();
    b->OnDamage(d);
    EXPECT_EQ(b->IsDestroyed(), r.breaks) << r.flags;
    if (r.breaks) {
      ASSERT_EQ(effects.falls.size(), 1u);
      EXPECT_NEAR(effects.falls[0].z, 1.0f, 1e-5f) << r.flags;  // away from the blast, or along the hit
    }
  }
}

}  // namespace

namespace {

// A breakable from its definition in a world with a scene, a model with a "blow_fx" bone, effect
// definitions, effects and sounds.
class BreakableSpawnTest : public GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&EffectEntity::s_class);
    EntityDefEntry entries[2];
    entries[0].nameId = Id("fx_blow_local");
    entries[0].classRecord = &EffectEntity::s_class;
    entries[1].nameId = Id("fx_blow_synced");
    entries[1].classRecord = &EffectEntity::s_class;
    defs.AddDefinitions(entries, 2);
    // The table hands out constant definitions, hence the cast. This network kind is what sets the
    // synced effect apart from the local one, and a breakable refuses it as its blow effect.
    const_cast<EntityDef*>(defs.Find(Id("fx_blow_synced")))->networkKind = 1;
    EntityDefTable::Install(&defs);
    particles.Add("fx_uproot", true);
    CVarRegistry::Init();
    world.SetScene(&scene);
    RenderModel& pine = models.Add("models/pine", 2, 0);
    // The model is made with two bones, so this one gets index 2, the bone index the spawn test
    // expects the effect to hang from.
    pine.boneNames.PushBack(Id("blow_fx"));
    models.Add("models/stump", 1, 0);
    models.Add("models/pine_fallen", 1, 0);
  }
  void TearDown() override {
    // The order matters: the entities go first, while the scene, the definitions and the script
    // tables they may use still exist.
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    // The shared definition points at this fixture's table, so the pointer is cleared first. The
    // table itself is then released before the script system it came from shuts down.
    breakableDef.scriptTable = nullptr;
    def = ScriptTable();
    GameWorldFixture::TearDown();
    ScriptSystem::Shutdown();
  }
  Breakable* Spawn(const char* model, const char* keys) {
    // Kept in a member because the breakable's definition stores its address. Each call replaces
    // the table, so only the latest one is in place.
    def = animtest::DefinitionTable(keys);
    breakableDef.scriptTable = &def;
    breakableDef.model = Id(model);
    return MakeBreakable("pine");
  }
  static u32 Id(const char* name) { return NameTable::Intern(StringView(name)); }

  Scene scene{StringView("test"), {}};
  entitytest::FakeModelManager models;
  particletest::FakeParticles particles;
  FakeSoundSystem sound;
  EntityDefTable defs;
  ScriptTable def;
};

TEST_F(BreakableSpawnTest, ItsBlowEffectSitsAtTheBlowBoneAndWhatBreakingNeedsStaysLoaded) {
  Breakable* b = Spawn("models/pine",
                       "work_sound = 'cue_creak', blow_effect_def = 'fx_blow_local', "
                       "fall_object = { model = 'models/pine_fallen', uprooting_fx = 'fx_uproot' }");
  EngineEntity* blow = EntityIdTable::Get(b->m_blowEffectEntity);
  ASSERT_NE(blow, nullptr);
  EXPECT_EQ(blow->Parent(), b);
  EXPECT_EQ(blow->ParentBone(), 2) << "the blow_fx bone";
  const SoundEmitter* emitter = b->GetSoundEmitter();
  ASSERT_NE(emitter, nullptr);
  ASSERT_EQ(emitter->entries.Size(), 1u);
  EXPECT_EQ(emitter->entries[0].channel, Breakable::kWorkSoundChannel);
  FakeSoundSystem::Instance* work = sound.Live(emitter->entries[0].handle);
  ASSERT_NE(work, nullptr);
  const AssetsHolderComponent* holder = AssetsHolderComponentType::Get(b);
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->HoldsEffect(Id("fx_uproot")));
  EXPECT_TRUE(holder->HoldsModel(Id("models/pine_fallen")));
  // Fetched while the breakable lives, so that the reference count can still be looked up after
  // the holder is gone.
  ParticleEffect* uproot = particles.effects[Id("fx_uproot")].get();
  EXPECT_EQ(particles.refs[uproot], 1);

  b->Remove();
  // Removal takes effect in two stages. The blow effect and the working sound end at once, while
  // the reference to the loaded effect falls to zero only when the sweep deletes the breakable.
  EXPECT_TRUE(blow->IsRemoved());
  EXPECT_EQ(b->m_blowEffectEntity, kNoEntityHandle);
  EXPECT_EQ(work->state, CUE_INSTANCE_STOPPED);
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(particles.refs[uproot], 0);
}

// A missing bone is reported, but the effect is still made and hangs from bone 0. An unknown or a
// synced definition is reported and makes nothing, and a scalable breakable goes without the
// effect silently.
TEST_F(BreakableSpawnTest, BlowEffectDefinitionsThatCannotServeAreReported) {
  struct Row {
    const char* model;
    const char* keys;
    const char* message;  // null: none
    bool made;
  } rows[] = {
      {"models/stump", "blow_effect_def = 'fx_blow_local'", "pine: blow_effect_def require blow_fx bone.", true},
      {"models/pine", "blow_effect_def = 'fx_missing'", "pine: invalid blow_effect_def 'fx_missing'.", false},
      {"models/pine", "blow_effect_def = 'fx_blow_synced'", "pine: invalid blow_effect_def 'fx_blow_synced'.", false},
      {"models/pine", "blow_effect_def = 'fx_blow_local', scalable = true", nullptr, false},
      {"models/pine", "blow_effect_def = ''", nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    // A new log for each row keeps one row's errors from satisfying or spoiling the next.
    TestLog log;
    Breakable* b = Spawn(r.model, r.keys);
    EngineEntity* blow = EntityIdTable::Get(b->m_blowEffectEntity);
    EXPECT_EQ(blow != nullptr, r.made);
    if (blow) {
      EXPECT_EQ(blow->ParentBone(), 0);
    }
    if (r.message) {
      EXPECT_TRUE(log.Has(LOG_ERROR, r.message));
    } else {
      EXPECT_EQ(log.Count(LOG_ERROR, "blow_effect_def"), 0);
    }
  }
}

}  // namespace
}  // namespace Game_GameEntity_Breakable_test
