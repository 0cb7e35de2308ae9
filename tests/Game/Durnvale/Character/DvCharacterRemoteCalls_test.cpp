// The character's remote calls through game message 164 and back through the game's call lists, the
// jump request, cars, and the damage by body part with its hit marker.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../../Engine/Entity/FakeSoundSystem.h"
#include "../../Network/FakeNetworkSystem.h"
#include "../CharacterFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/HitWorld.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Durnvale_Character_DvCharacterRemoteCalls_test {
namespace {

using Sent = FakeNetworkSystem::Sent;
// Cue names in the order they started. It is global so that both HeardSounds and the tests reach
// it, so SetUp must empty it or one test would see another's sounds.
std::vector<std::string> g_heard;

// The sound service, with the cues started written down.
class HeardSounds : public FakeSoundSystem {
 public:
  i32 StartCue(u32 cue, const Vec3& at) override {
    g_heard.emplace_back(NameTable::GetText(cue));
    // The base call still runs and its handle is passed on, so callers get the same answer as from
    // the plain fake.
    return FakeSoundSystem::StartCue(cue, at);
  }
};

// One process plays both ends of a call. The fake network keeps what the server side sent, and
// Deliver feeds it back to the same character, so a broadcast call that is delivered leaves its
// effects twice.
class CharacterCalls : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define(
        "{ mob = { damageable = true, health = 100, head_hit_marker_sound = 'ding', "
        "body_hit_marker_sound = 'dong', hit_marker_effect = 'spark' }, gun = {} }",
        {"mob"});
    // Define is given only "mob" to register, so the gun's definition is tied to the weapon class
    // here.
    AddDefs({"gun"}, &DvCharacterWeapon::s_class);
    GameRpcManager::BuildIndexes();
    g_heard.clear();
    AllowEffects();
    net = std::make_unique<FakeNetworkSystem>();
  }
  void TearDown() override {
    // In the damage tests these entries point at collision objects that are members of the
    // fixture, not of the characters. The lists are emptied while the characters still exist,
    // before the base teardown.
    for (DvCharacter* c : spawned)
      if (HitCollisionComponent* h = c->GetHitCollision()) h->entries.Clear();  // the objects are the test's
    // The hooks are global, so a local player slot set by one test would otherwise decide where
    // the next test's hit markers go.
    Gameplay() = GameplayHooks{};
    net.reset();
    CharacterFixture::TearDown();
  }
  // A character with a network id, as the server's network system gives it.
  DvCharacter* Networked(const Vec3& at = Vec3(0, 0, 0)) {
    DvCharacter* c = Spawn("mob", at);
    EntityList::AddForceId(c, EntityList::kNone, 0);
    EXPECT_NE(c->NetworkId(), kNoNetworkId);
    return c;
  }
  // Hands a sent message to the client side of this process (the same character answers the id).
  bool Deliver(const Sent& s) {
    // Reading the message number first leaves the stream at the hash, which is where ClientReceive
    // takes over.
    BitStream m(s.bytes.data(), static_cast<u32>(s.bytes.size()));
    EXPECT_EQ(m.ReadU8Value(), 164u);
    return GameRpcManager::ClientReceive(m);
  }
  // A message starts with 8 bits of message number, then the 32-bit call hash and the 32-bit
  // network id of the target. The arguments follow.
  static u32 HashAt(const Sent& s) {
    BitStream m(s.bytes.data(), static_cast<u32>(s.bytes.size()));
    m.ReadU8Value();
    return m.ReadUInt32Value();
  }
  HeardSounds sound;
  std::unique_ptr<FakeNetworkSystem> net;  // this process is the server
};

TEST_F(CharacterCalls, EachCallTravelsWithItsHashTargetAndDeliveryClassAndRunsOnTheClient) {
  DvCharacter* c = Networked();
  ASSERT_NE(c->NetworkId(), kNoNetworkId);
  struct Case {
    const char* name;
    void (*invoke)(DvCharacter*);
    // The expected size of the whole message. The fixed part is 8 + 32 + 32 = 72 bits and a vector
    // adds 96, so a jump takes 168. The impulse has two vectors and three more 32-bit arguments,
    // 360 in all.
    u32 bits;
    u32 reliability;
  } cases[] = {
      {"Jump", [](DvCharacter* x) { x->InvokeJump(Vec3(0, 5, 0)); }, 72 + 96, 1},
      {"PhysicsAddImpulse", [](DvCharacter* x) { x->InvokePhysicsAddImpulse(Vec3(1, 2, 3), Vec3(0, 0, 1), 30, -1, 2); },
       72 + 96 + 96 + 96, 1},
      {"ExitCar", [](DvCharacter* x) { x->InvokeExitCar(Vec3(3, 0, 3)); }, 72 + 96, 2},
      {"EnterCar", [](DvCharacter* x) { x->InvokeEnterCar(); }, 72, 2},
  };
  for (const Case& k : cases) {
    // Emptied for each case, so the count of one below belongs to this call alone and index 0 is
    // its message.
    net->sent.clear();
    k.invoke(c);
    ASSERT_EQ(net->sent.size(), 1u) << k.name;
    EXPECT_EQ(net->sent[0].bits, k.bits) << k.name;
    // A client of -1 means the message is not addressed to a single player.
    EXPECT_EQ(net->sent[0].client, -1) << k.name;
    EXPECT_EQ(net->sent[0].reliability, k.reliability) << k.name;
    EXPECT_EQ(net->sent[0].channel, 0u) << k.name;
    EXPECT_FALSE(net->sent[0].replay) << k.name;
    EXPECT_EQ(HashAt(net->sent[0]), GameRpcManager::RpcHash(StringView(k.name))) << k.name;
    // Runs the handler a second time on the same character, now with arguments decoded from the
    // bits.
    EXPECT_TRUE(Deliver(net->sent[0])) << k.name;
  }
  // What the handlers did, here and once more as the client.
  EXPECT_EQ(c->m_requestedActionState, kActionJump);
  // One record comes from the call made here and one from its delivery. The checks on index 1
  // therefore test the decoded copy, including that the negative level survives the trip.
  EXPECT_EQ(c->m_impulses.Size(), 2u);
  EXPECT_EQ(c->m_impulses[1].bodyIndex, 2);
  EXPECT_EQ(c->m_impulses[1].level, -1);
  EXPECT_EQ(c->m_impulses[1].point, Vec3(1, 2, 3));
  EXPECT_NE(c->m_stateFlags & kEntityInCar, 0);  // entered last
  EXPECT_EQ(c->Controller(), nullptr);
  // Leaving the car must undo both effects of entering: the flag goes, and the controller that was
  // null exists again, with the body at the exit point.
  c->InvokeExitCar(Vec3(3, 0, 3));
  EXPECT_EQ(c->m_stateFlags & kEntityInCar, 0);
  ASSERT_NE(c->Controller(), nullptr);
  EXPECT_NEAR(c->BodyPosition().x, 3.0f, 1e-4f);
}

TEST_F(CharacterCalls, TheKillerNoneCostsSeventeenBitsAndDecodesBack) {
  DvCharacter* c = Networked();
  c->InvokeOnKilled(false, DMG_BLAST, kNoNetworkId);
  ASSERT_EQ(net->sent.size(), 1u);
  // After the 72 fixed bits come one for the bool, 32 for the damage flags and 17 for the killer
  // as a compact index, 122 in all.
  EXPECT_EQ(net->sent[0].bits, 72u + 1u + 32u + 17u);
  BitStream m(net->sent[0].bytes.data(), static_cast<u32>(net->sent[0].bytes.size()));
  // The number, hash and target id have to be read past in this order before the arguments can be
  // decoded.
  m.ReadU8Value();
  m.ReadUInt32Value();
  m.ReadUInt32Value();
  EXPECT_FALSE(m.ReadBool());
  EXPECT_EQ(m.ReadUInt32Value(), static_cast<u32>(DMG_BLAST));
  EXPECT_EQ(m.ReadCompactIndex(), -1);
}

TEST_F(CharacterCalls, WithoutANetworkIdOrAServerTheCallRunsHereOnly) {
  struct Case {
    const char* what;
    bool networked, active, server;
  } cases[] = {
      {"no network id", false, true, true},
      {"network system not started", true, false, true},
      {"a client", true, true, false},
  };
  for (const Case& k : cases) {
    // The old network system is destroyed before the new one is built. Assignment alone would
    // build the new one first and destroy the old one after it.
    net.reset();
    net = std::make_unique<FakeNetworkSystem>(k.server);
    net->active = k.active;
    DvCharacter* c = k.networked ? Networked() : Spawn("mob");
    c->InvokeJump(Vec3(0, 5, 0));
    EXPECT_EQ(c->m_requestedActionState, kActionJump) << k.what;
    EXPECT_TRUE(net->sent.empty()) << k.what;
  }
  net.reset();
  DvCharacter* alone = Networked();
  alone->InvokeJump(Vec3(0, 5, 0));  // a process without a network system
  EXPECT_EQ(alone->m_requestedActionState, kActionJump);
}

TEST_F(CharacterCalls, TheHitMarkerGoesToItsPlayerOnly) {
  DvCharacter* c = Networked();
  // The marker call compares its slot with this hook's answer, so slot 1 counts as the player at
  // this machine.
  Gameplay().localPlayerSlot = [] { return 1; };
  c->InvokeOnEnemyCharacterHit(1, true, Vec3(1, 1, 1));  // the local player: here, never the network
  EXPECT_TRUE(net->sent.empty());
  EXPECT_EQ(g_heard, std::vector<std::string>({"ding"}));
  // NewEffects reports only what was made since it was last asked. The later check for no effects
  // relies on this marker having been taken up here.
  const std::vector<EffectEntity*> marker = NewEffects();
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_STREQ(NameTable::GetText(marker[0]->RequestedEffect()), "spark");
  EXPECT_EQ(marker[0]->GetTransform().position, Vec3(1, 1, 1));
  g_heard.clear();
  c->InvokeOnEnemyCharacterHit(4, false, Vec3(1, 1, 1));  // another player: to that one, not here
  ASSERT_EQ(net->sent.size(), 1u);
  EXPECT_EQ(net->sent[0].client, 4);
  EXPECT_TRUE(g_heard.empty());
  EXPECT_TRUE(NewEffects().empty());
  EXPECT_TRUE(Deliver(net->sent[0]));  // on that player's machine: the body sound, and no effect at the origin
  net->sent.clear();
  // Slot 40 is not sent to one client: the message goes out with client -1 and the handler runs
  // here as well. Its position is the origin, so it makes a sound but no effect.
  c->InvokeOnEnemyCharacterHit(40, false, Vec3(0, 0, 0));
  ASSERT_EQ(net->sent.size(), 1u);
  EXPECT_EQ(net->sent[0].client, -1);
  // The first "dong" came from delivering player 4's message, the second from the slot 40 call
  // running here.
  EXPECT_EQ(g_heard, std::vector<std::string>({"dong", "dong"}));
  EXPECT_EQ(NewEffectNames(), std::vector<std::string>({"spark"}));  // only from the delivered one
}

TEST_F(CharacterCalls, AJumpNeedsGroundStaminaAndAFreeCharacter) {
  DvCharacter* c = Networked();
  Steps(10);  // settles on the floor
  ASSERT_TRUE(c->Controller()->OnGround());
  c->m_stamina = 1.0f;  // below the cost of 2.5
  EXPECT_FALSE(c->Jump(g_FrameTimer.gameTime));
  // With enough stamina and the character on the ground, only the landing state is left to refuse
  // the next jump.
  c->m_stamina = 5.0f;
  c->m_actionState = kActionLand;
  EXPECT_FALSE(c->Jump(g_FrameTimer.gameTime));
  c->m_actionState = kActionFree;
  net->sent.clear();
  ASSERT_TRUE(c->Jump(g_FrameTimer.gameTime));
  // The accepted jump takes its cost once: 5 - 2.5 = 2.5. The refused attempts took nothing.
  EXPECT_EQ(c->m_stamina, 2.5f);
  EXPECT_TRUE(c->m_jumped);
  EXPECT_EQ(c->m_staminaRecoveryTime, g_FrameTimer.gameTime + DvCharacter::kSprintRecoveryDelay);
  // Jump sends the remote call itself, and exactly once.
  ASSERT_EQ(net->sent.size(), 1u);
  Steps(5);
  EXPECT_GT(c->BodyPosition().y, 0.5f);
}

class BodyPartDamage : public CharacterCalls {
 protected:
  void SetUp() override {
    CharacterCalls::SetUp();
    InstallCharacterDamageStep();
    // If a second install added a second step, the torso factor would apply twice and a hit of 10
    // would cost 2.5 instead of 5.
    InstallCharacterDamageStep();  // once is enough
    target = Networked(Vec3(5, 0, 0));
    // Bone 7 belongs to parts 2 and 5; bone 9 to the head alone; bone 3 to none.
    target->m_params.bodyParts[2] = {u64(1) << 7, 0.5f};
    // Bit 7 is set in this mask and in that of part 2, so a hit on bone 7 shows which part wins.
    target->m_params.bodyParts[5] = {(u64(1) << 7) | (u64(1) << 9), 3.0f};
    HitCollisionComponent* hits = target->GetOrCreateHitCollision();
    hits->entries.PushBack({&torso, 7});
    // Stored as bone 73, which wraps to bit 9 of the 64-bit mask (73 - 64 = 9) and so finds the
    // head part.
    hits->entries.PushBack({&head, 9 + 64});
    hits->entries.PushBack({&hand, 3});
    attacker = Networked();
    // The marker is addressed by player index, so the messages below are expected at client 4.
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(attacker, 4));
  }
  // The damage the target takes from a hit on `object` by `inflictor`.
  f32 Hit(const CollisionObject* object, EngineEntity* inflictor) {
    // Measured as a difference because health is not restored between hits. The longest test takes
    // 5 + 30 + 3 × 10 = 65 of the 100 points, so the target lives through it.
    const f32 before = HealthComponent::GetHealth(target);
    DamageInfo d(inflictor, inflictor, 10.0f, DMG_DIRECT);
    d.hitObject = object;
    d.position = Vec3(5, 1, 0);
    HealthComponent::ApplyDamageToEntity(target, d);
    return before - HealthComponent::GetHealth(target);
  }
  CollisionObject torso, head, hand, other;
  DvCharacter* target = nullptr;
  DvCharacter* attacker = nullptr;
};

TEST_F(BodyPartDamage, TheFirstPartOfTheHitBoneScalesTheDamageAndTellsTheAttacker) {
  // 10 × 0.5 = 5. Had part 5 been chosen for the shared bone, the loss would be 30.
  EXPECT_NEAR(Hit(&torso, attacker), 5.0f, 1e-4f);  // part 2 before part 5: a body hit
  ASSERT_EQ(net->sent.size(), 1u);
  EXPECT_EQ(net->sent[0].client, 4);
  BitStream m(net->sent[0].bytes.data(), static_cast<u32>(net->sent[0].bytes.size()));
  m.ReadU8Value();
  m.ReadUInt32Value();
  // The call is made on the attacking character, not on the one that was hit. The player slot
  // picks the receiving client and is not among the arguments: the head flag follows the id
  // directly.
  EXPECT_EQ(m.ReadUInt32Value(), attacker->NetworkId());
  EXPECT_FALSE(m.ReadBool());
  EXPECT_EQ(m.ReadVec3(), Vec3(5, 1, 0));
  net->sent.clear();
  EXPECT_NEAR(Hit(&head, attacker), 30.0f, 1e-4f);  // bone 73 counts as 9
  ASSERT_EQ(net->sent.size(), 1u);
  BitStream h(net->sent[0].bytes.data(), static_cast<u32>(net->sent[0].bytes.size()));
  h.ReadU8Value();
  h.ReadUInt32Value();
  h.ReadUInt32Value();
  EXPECT_TRUE(h.ReadBool());
  net->sent.clear();
  EXPECT_NEAR(Hit(&hand, attacker), 10.0f, 1e-4f);  // no part: unchanged, no marker
  // This object is in no entry of the target's hit list, and the next hit names no object at all.
  // Both leave the 10 points unscaled.
  EXPECT_NEAR(Hit(&other, attacker), 10.0f, 1e-4f);
  EXPECT_NEAR(Hit(nullptr, attacker), 10.0f, 1e-4f);
  EXPECT_TRUE(net->sent.empty());
}

TEST_F(BodyPartDamage, ABotsHitSendsNoMarkerAndAPlayersWeaponDoes) {
  PlayerSlots::SetBotQuery([](i32 slot) { return slot == 4; });
  Hit(&torso, attacker);
  EXPECT_TRUE(net->sent.empty());
  // Clears the global query, so slot 4 counts as a player again for the weapon hit below and no
  // later test inherits the bot.
  PlayerSlots::SetBotQuery(nullptr);
  EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("gun"))),
                                                   DvCharacterWeapon::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  ASSERT_NE(e, nullptr);
  // The gun has no player index of its own. Being attached to the attacker is what leads from the
  // inflictor to slot 4.
  attacker->AttachChild(e);
  Hit(&torso, e);
  ASSERT_EQ(net->sent.size(), 1u);
  EXPECT_EQ(net->sent[0].client, 4);
  e->Remove();
}

}  // namespace

namespace {

// Cells and percentage are worked out separately: 0.55 gives 5.5 cells, rounded to 6, beside 55%,
// while 0.04 gives no cell but still 4%. Fractions outside 0 to 1 are clamped, and NaN shows as
// zero.
TEST(CharacterHud, TheBarRoundsItsCellsAndShowsThePercentage) {
  struct Case {
    f32 fraction;
    const char* line;
  } cases[] = {
      {0.55f, " [######    ] 55% "},
      {1.0f, " [##########] 100% "},
      {0.0f, " [          ] 0% "},
      {0.04f, " [          ] 4% "},
      {1.7f, " [##########] 100% "},
      {-1.0f, " [          ] 0% "},
      {std::numeric_limits<f32>::quiet_NaN(), " [          ] 0% "},
  };
  for (const Case& c : cases) {
    // The longest line, the full bar at 100%, has 19 characters and a terminator, so 32 bytes hold
    // every case.
    char out[32];
    EXPECT_STREQ(FormatCharacterHudLine(c.fraction, out, sizeof out), c.line) << c.fraction;
  }
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterRemoteCalls_test
