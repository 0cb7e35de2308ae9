// The character's death on the real physics world: blown away or a ragdoll by the killing damage, the
// ragdoll manager's room, the countdown beeps and the push sound.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../../Core/Utils/Misc/TestLog.h"
#include "../../../Engine/Entity/FakeSoundSystem.h"
#include "../CharacterFixture.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

namespace Game_Durnvale_Character_DvCharacterDeath_test {
namespace {

struct Heard {
  std::string what;
  f64 at;
};
std::vector<Heard> g_sounds;
std::vector<f32> g_pushVolumes;
u32 g_blows = 0;

// The sound service, with every cue started and its game time written down.
class HeardSounds : public FakeSoundSystem {
 public:
  i32 StartCue(u32 cue, const Vec3& at) override {
    g_sounds.push_back(Heard{NameTable::GetText(cue), g_FrameTimer.gameTime});
    return FakeSoundSystem::StartCue(cue, at);
  }
};

class CharacterDeath : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_EQ(Run("Def = { mob = { damageable = true, health = 100, ragdoll = 'doll', killed_sound = 'die', "
                  "no_ragdoll_killed_effect = 'gone', suicide_countdown_beep = 'beep', "
                  "suicide_countdown_final_beep = 'last' }, "
                  "doll = { mass = 50, death_effect = 'blood', remove_effect = 'poof' } }"),
              "ok");
    AddDefs({"doll"}, &RagdollEntity::s_class);
    AddDefs({"mob"}, &DvCharacter::s_class);
    services = new GameEntityServices(&defs);
    AttachGameEntityServices(&world, services);
    g_sounds.clear();
    g_pushVolumes.clear();
    g_blows = 0;
    AllowEffects();
    DvCharacterHooks& hooks = CharacterHooks();
    hooks.pushSound = [](EngineEntity*, f32 volume) { g_pushVolumes.push_back(volume); };
    BlowEffects::SetPlayer([](const BlowEffectPlay&) { ++g_blows; });
  }
  void TearDown() override {
    BlowEffects::SetPlayer(nullptr);
    CharacterSettings() = DvCharacterSettings{};
    system->m_ragdolls.RemoveAll();
    services->fades.Clear();
    AttachGameEntityServices(&world, nullptr);
    CharacterFixture::TearDown();
    delete services;
  }
  // A ragdoll entity without bodies, for the manager's lists.
  EngineEntity* Doll() {
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("doll"))), RagdollEntity::s_class,
                                          Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS,
                                          nullptr, false);
  }
  // A registration as the manager's tests make it: the listener removes what goes.
  static void Gone(EngineEntity* e) {
    if (e && !e->IsRemoved()) e->Remove();
  }
  static RagdollManager::Request Ask(i32 kind, EngineEntity* e, f32 lifetime = 10.0f) {
    return RagdollManager::Request{kind, e, lifetime, &Gone};
  }
  f64 Now() const { return g_FrameTimer.gameTime; }
  // The ragdolls still there.
  u32 Ragdolls() { return system->m_ragdolls.Count(0) + system->m_ragdolls.Count(1); }
  void Kill(DvCharacter* c, u32 flags) {
    HealthComponent::ApplyDamageToEntity(c, DamageInfo(c, nullptr, 1000.0f, flags | DMG_IGNORE_DAMAGE_SCALE));
  }
  GameEntityServices* services = nullptr;
  HeardSounds sound;
};

TEST_F(CharacterDeath, TheKillingDamageDecidesBetweenARagdollAndABlowAway) {
  struct Case {
    const char* what;
    u32 flags;
    f32 chance;
    bool ragdoll;
    bool draws;
  } cases[] = {
      {"direct", DMG_DIRECT, 1.0f, true, false},
      {"blast, always blown", DMG_BLAST, 1.0f, false, true},
      {"blast, never blown", DMG_BLAST, 0.0f, true, true},
      {"collision", DMG_COLLISION, 1.0f, false, true},
      {"contact collision", DMG_COLLISION | DMG_CONTACT, 1.0f, true, false},
      {"saw", DMG_SAW, 0.0f, false, false},
      {"suicide", DMG_SUICIDE | DMG_GENERIC, 0.0f, false, false},
  };
  for (const Case& k : cases) {
    CharacterSettings().blowEffectChance = k.chance;
    DvCharacter* c = Spawn("mob");
    ASSERT_NE(c->m_ragdollDef, nullptr);
    const u32 ragdollsBefore = Ragdolls();
    const u32 blowsBefore = g_blows;
    const u32 state = SharedRandom::State();
    g_sounds.clear();
    Kill(c, k.flags);
    EXPECT_TRUE(c->IsRemoved()) << k.what;
    EXPECT_NE(c->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0) << k.what;
    EXPECT_EQ(Ragdolls() - ragdollsBefore, k.ragdoll ? 1u : 0u) << k.what;
    EXPECT_EQ(g_blows - blowsBefore, k.ragdoll ? 0u : 1u) << k.what;
    EXPECT_EQ(SharedRandom::State() != state, k.draws) << k.what;
    ASSERT_EQ(g_sounds.size(), 1u) << k.what;
    EXPECT_EQ(g_sounds[0].what, "die");
    EXPECT_EQ(c->m_killingDamageFlags, k.ragdoll ? (k.flags | DMG_IGNORE_DAMAGE_SCALE) : 0u) << k.what;
  }
}

TEST_F(CharacterDeath, TheRagdollTakesOverTheCharactersPlaceAndFadesOut) {
  DvCharacter* c = Spawn("mob", Vec3(4, 0, 2));
  c->m_measuredVelocity = Vec3(3, 0, 0);
  Kill(c, DMG_DIRECT);
  ASSERT_EQ(Ragdolls(), 1u);
  // The ragdoll's definition names the death effect, played at the ragdoll.
  const std::vector<EffectEntity*> effects = NewEffects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_STREQ(NameTable::GetText(effects[0]->RequestedEffect()), "blood");
  EXPECT_EQ(effects[0]->GetTransform().position.x, 4.0f);
  EXPECT_EQ(effects[0]->GetTransform().position.z, 2.0f);
  EXPECT_TRUE(c->IsDead());
  EXPECT_EQ(c->Controller(), nullptr);
  // The fade list removes it after the ragdoll time.
  for (int i = 0; i < 6 * 30; ++i) services->fades.Update(kDt), g_FrameTimer.gameTime += kDt;
  EXPECT_EQ(Ragdolls(), 0u);
}

// A world's manager takes its capacities from the two settings when it is made; a later change waits
// for the next world.
TEST_F(CharacterDeath, TheManagersCapacitiesComeFromTheSettingsWhenItIsMade) {
  CVar* client = CVar::Find(StringView("Game.Ragdoll.ClientQuantity"));
  CVar* kept = CVar::Find(StringView("Game.Ragdoll.SynchronizableQuantity"));
  ASSERT_NE(client, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(system->m_ragdolls.Capacity(0), 0u);  // the defaults: 0 and 20
  EXPECT_EQ(system->m_ragdolls.Capacity(1), 20u);
  const struct {
    i32 client;
    u32 evictable;
  } cases[] = {{0, 0}, {1, 5}, {2, 10}, {3, 20}, {4, 40}};
  for (const auto& k : cases) {
    ASSERT_TRUE(client->SetInt(k.client));
    ASSERT_TRUE(kept->SetInt(k.client * 7));
    RagdollManager manager;
    EXPECT_EQ(manager.Capacity(0), k.evictable) << k.client;
    EXPECT_EQ(manager.Capacity(1), static_cast<u32>(k.client * 7)) << k.client;
  }
  EXPECT_EQ(system->m_ragdolls.Capacity(1), 20u);  // this world's manager keeps what it was made with
  client->ResetToDefault();
  kept->ResetToDefault();
}

TEST_F(CharacterDeath, AFullManagerEvictsTheOldestAndOneThatCannotShowsOnlyTheEffect) {
  system->m_ragdolls.SetCapacity(1, 0);
  Kill(Spawn("mob"), DMG_DIRECT);
  ASSERT_EQ(Ragdolls(), 1u);
  const Vector<EngineEntity*>* ragdolls = world.Container().GetEntitiesOfClass(RagdollEntity::s_class);
  ASSERT_TRUE(ragdolls && ragdolls->Size() == 1u);
  EngineEntity* first = (*ragdolls)[0];
  NewEffects();
  Kill(Spawn("mob", Vec3(2, 0, 0)), DMG_DIRECT);
  EXPECT_TRUE(first->IsRemoved());  // evicted through the removal callback
  EXPECT_EQ(NewEffectNames(), std::vector<std::string>({"poof", "blood"}));
  EXPECT_EQ(Ragdolls(), 1u);

  // A manager that holds none and has nothing to give way shows only the effect.
  system->m_ragdolls.RemoveAll();
  system->m_ragdolls.SetCapacity(0, 0);
  Kill(Spawn("mob", Vec3(4, 0, 0)), DMG_DIRECT);
  EXPECT_EQ(NewEffectNames(), std::vector<std::string>({"gone"}));
  EXPECT_EQ(Ragdolls(), 0u);

  CharacterSettings().noDeathRagdolls = true;
  system->m_ragdolls.SetCapacity(4, 0);
  Kill(Spawn("mob", Vec3(6, 0, 0)), DMG_DIRECT);
  EXPECT_TRUE(NewEffectNames().empty());  // neither ragdoll nor effect
  EXPECT_EQ(Ragdolls(), 0u);
}

// The kept list is shared with the world's owner: the owner counts what it keeps there, and a remote
// view counts the owner's figure against that list, making way with its own oldest ragdolls there when
// the figure grows.
TEST_F(CharacterDeath, TheKeptListCountsHereAndTheOwnersFigureBindsARemoteView) {
  RagdollManager owner;
  owner.SetCapacity(1, 3);
  EngineEntity* evictable = Doll();
  EngineEntity* kept[3] = {Doll(), Doll(), Doll()};
  ASSERT_TRUE(owner.Register(Ask(RagdollManager::kLocal, evictable), Now()));
  for (EngineEntity* e : kept) ASSERT_TRUE(owner.Register(Ask(RagdollManager::kSynchronized, e), Now()));
  EXPECT_EQ(owner.Count(0), 1u);
  EXPECT_EQ(owner.SynchronizedCount(), 3u);
  EXPECT_TRUE(owner.KeptListFull());
  kept[0]->Remove();
  EXPECT_EQ(owner.Count(1), 2u);
  EXPECT_EQ(owner.SynchronizedCount(), 2u) << "a ragdoll gone from the kept list is counted no more";
  owner.SetSynchronizedCount(9);
  EXPECT_EQ(owner.SynchronizedCount(), 2u) << "the owner counts for itself";
  owner.RemoveAll();
  EXPECT_EQ(owner.SynchronizedCount(), 0u);

  const auto remoteView = Gameplay().remoteView;
  Gameplay().remoteView = [] { return true; };
  RagdollManager view;
  view.SetCapacity(0, 20);
  view.SetSynchronizedCount(5);
  std::vector<EngineEntity*> local;
  // Without a client quota the local ragdolls go into the shared list: five of twenty are the
  // owner's, which leaves fifteen places. Lifetimes run 20, 10, 21, 11, ... so that the odd ones
  // end first.
  auto lifetime = [](int i) { return static_cast<f32>(i % 2 ? 10 + i : 20 + i); };
  for (int i = 0; i < 15; ++i) {
    local.push_back(Doll());
    EXPECT_TRUE(view.Register(Ask(RagdollManager::kLocal, local.back(), lifetime(i)), Now())) << i;
  }
  EXPECT_EQ(view.Count(1), 15u);
  EXPECT_TRUE(view.KeptListFull());
  // A further one takes the place of the one that would end soonest (the first odd one).
  EXPECT_TRUE(view.HasRoom(Now())) << "a local ragdoll can give way";
  EngineEntity* late = Doll();
  EXPECT_TRUE(view.Register(Ask(RagdollManager::kLocal, late, 30.0f), Now()));
  EXPECT_TRUE(local[1]->IsRemoved());
  EXPECT_EQ(view.Count(1), 15u);
  EXPECT_EQ(view.SynchronizedCount(), 5u) << "a view's own ragdolls are not the owner's";
  // The owner now keeps eight: three more of this view's give way, those that end soonest.
  view.SetSynchronizedCount(8);
  EXPECT_EQ(view.Count(1), 12u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(local[static_cast<size_t>(i)]->IsRemoved(), i == 1 || i == 3 || i == 5 || i == 7) << i;
  EXPECT_FALSE(late->IsRemoved());
  view.RemoveAll();
  Gameplay().remoteView = remoteView;
}

// The quotas on the authoritative side: a local ragdoll takes the client list, then the shared one;
// when both are full the one that would end soonest gives way, and a kept (kind 1) ragdoll never
// does. The frame step lets a ragdoll go once its lifetime has passed.
TEST_F(CharacterDeath, QuotasEvictTheRagdollThatEndsSoonestAndNeverAKeptOne) {
  RagdollManager m;
  m.SetCapacity(2, 2);
  const f64 t0 = Now();
  struct Case {
    i32 kind;
    f32 lifetime;
    bool placed;
    int evicted;  // index of the earlier ragdoll that gave way, -1 none
    u32 client, shared;
  } cases[] = {
      {RagdollManager::kLocal, 30, true, -1, 1, 0},
      {RagdollManager::kLocal, 5, true, -1, 2, 0},
      {RagdollManager::kLocal, 20, true, -1, 2, 1},   // client list full: into the shared one
      {RagdollManager::kSynchronized, 50, true, -1, 2, 2},
      {RagdollManager::kLocal, 40, true, 1, 2, 2},    // both full: the 5 s one goes
      {RagdollManager::kSynchronized, 50, true, 2, 2, 2},  // the shared list's local one gives way
      {RagdollManager::kSynchronized, 50, false, -1, 2, 2},  // only kept ones left there
  };
  std::vector<EngineEntity*> dolls;
  std::set<size_t> gone;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    dolls.push_back(Doll());
    const u64 keptBefore = RagdollManager::RegisteredTotal();
    EXPECT_EQ(m.Register(Ask(k.kind, dolls.back(), k.lifetime), t0), k.placed) << i;
    EXPECT_EQ(RagdollManager::RegisteredTotal() - keptBefore, k.placed ? 1u : 0u) << i << ": only a kept ragdoll counts";
    if (k.evicted >= 0) gone.insert(static_cast<size_t>(k.evicted));
    for (size_t j = 0; j + 1 < dolls.size(); ++j) EXPECT_EQ(dolls[j]->IsRemoved(), gone.count(j) == 1) << i << " " << j;
    EXPECT_EQ(m.Count(0), k.client) << i;
    EXPECT_EQ(m.Count(1), k.shared) << i;
  }
  EXPECT_EQ(m.SynchronizedCount(), 2u);
  EXPECT_FALSE(m.Register(Ask(RagdollManager::kLocal, dolls[0]), t0)) << "already held";
  // 35 s on the 30 s ragdoll has ended; the 40 s one and the kept ones stay.
  m.Update(t0 + 35.0);
  EXPECT_TRUE(dolls[0]->IsRemoved());
  EXPECT_FALSE(dolls[4]->IsRemoved());
  EXPECT_EQ(m.Count(0), 1u);
  EXPECT_EQ(m.Count(1), 2u);
  m.RemoveAll();
  EXPECT_EQ(m.SynchronizedCount(), 0u);
  for (EngineEntity* e : dolls)
    if (!e->IsRemoved()) e->Remove();
}

// The owner's count goes out on the characters' system's channel when it changes, and a remote view
// takes it from the snapshot: the oldest of the view's own ragdolls in the shared list make way.
TEST_F(CharacterDeath, TheOwnersCountReachesARemoteViewThroughTheSnapshot) {
  struct Restore {
    ~Restore() { Gameplay().remoteView = owner; }
    bool (*owner)();
  } restore{Gameplay().remoteView};
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the snapshot variables take their defaults
  DvCharacterUpdateSystem view;
  view.m_ragdolls.SetCapacity(0, 4);
  auto onView = [&](auto&& step) {
    Gameplay().remoteView = [] { return true; };
    step();
    Gameplay().remoteView = restore.owner;
  };
  // The owner's manager serves client 1; the view's manager reads what it sends.
  FakeNetworkSystem viewNet(false);
  FakeNetworkSystem ownerNet(true);
  ownerNet.clients[1] = true;
  SnapshotManager owner, viewer;
  owner.SetNetwork(&ownerNet);
  owner.InstallListeners();
  viewer.SetNetwork(&viewNet);
  owner.RegisterWorldSystem(256, *system);
  viewer.RegisterWorldSystem(256, view);
  owner.StartClient(1);
  f64 clock = 0.0;
  // One build for client 1, read by the view and acknowledged; false when nothing was sent.
  auto exchange = [&] {
    const size_t before = ownerNet.sent.size();
    clock += 1.0;
    owner.SV_Update(clock, clock, 1.0f / 60.0f);
    bool sent = false;
    for (size_t i = before; i < ownerNet.sent.size(); ++i) {
      if (ownerNet.sent[i].snapshot == 0) continue;
      sent = true;
      BitStream in(ownerNet.sent[i].bytes.data(), static_cast<u32>(ownerNet.sent[i].bytes.size()));
      in.ReadU8Value();
      const size_t replies = viewNet.sent.size();
      onView([&] { viewer.CL_ReadSnapshot(in); });
      EXPECT_EQ(viewNet.sent.size(), replies + 1) << "every chunk is acknowledged";
      BitStream ack(viewNet.sent.back().bytes.data(), static_cast<u32>(viewNet.sent.back().bytes.size()));
      ack.ReadU8Value();
      owner.OnSnapshotAck(1, ack.ReadUInt32Value());
    }
    return sent;
  };
  std::vector<EngineEntity*> local;
  onView([&] {
    for (int i = 0; i < 4; ++i) {
      local.push_back(Doll());
      EXPECT_TRUE(view.m_ragdolls.Register(Ask(RagdollManager::kLocal, local.back(), 10.0f + i), Now())) << i;
    }
  });

  EXPECT_TRUE(exchange()) << "a joining client gets the system's state";
  EXPECT_FALSE(exchange()) << "no change yet";
  system->m_ragdolls.SetCapacity(0, 3);
  EngineEntity* kept[2] = {Doll(), Doll()};
  for (EngineEntity* e : kept)
    ASSERT_TRUE(system->m_ragdolls.Register(Ask(RagdollManager::kSynchronized, e), Now()));
  ASSERT_TRUE(exchange());
  EXPECT_EQ(view.m_ragdolls.SynchronizedCount(), 2u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(local[static_cast<size_t>(i)]->IsRemoved(), i < 2) << i;
  EXPECT_FALSE(exchange()) << "acknowledged and unchanged";
  // A kept ragdoll that goes is counted out by the owner's frame step, and the lower figure follows.
  kept[0]->Remove();
  system->Update(WorldSystemContext{0, kDt});
  ASSERT_TRUE(exchange());
  EXPECT_EQ(view.m_ragdolls.SynchronizedCount(), 1u);
  EXPECT_EQ(view.m_ragdolls.Count(1), 2u);
  EXPECT_TRUE(viewNet.closes.empty());
  onView([&] { view.m_ragdolls.RemoveAll(); });
}

// A count record that runs short, or names more ragdolls than any owner keeps, is refused with an ERROR;
// the view keeps the figure it held and its own ragdolls.
TEST_F(CharacterDeath, ABadCountRecordIsRefusedAndTheHeldCountStays) {
  struct Restore {
    ~Restore() { Gameplay().remoteView = owner; }
    bool (*owner)();
  } restore{Gameplay().remoteView};
  Gameplay().remoteView = [] { return true; };
  struct Case {
    const char* what;
    bool written;
    u32 count;
    bool taken;
  } cases[] = {
      {"nothing", false, 0, false},
      {"one past the most", true, RagdollManager::kMaxSynchronized + 1, false},
      {"the largest value", true, 0xFFFFFFFFu, false},
      {"the most an owner keeps", true, RagdollManager::kMaxSynchronized, true},
  };
  for (const Case& c : cases) {
    RagdollManager view;
    view.SetCapacity(0, 4);
    view.SetSynchronizedCount(3);
    EngineEntity* own = Doll();
    ASSERT_TRUE(view.Register(Ask(RagdollManager::kLocal, own), Now())) << c.what;
    BitStream copy, wire;
    if (c.written) {
      BitStreamDelta w(nullptr, &copy, &wire, nullptr);
      w.WriteVarUInt32(c.count);
    }
    BitStream in(wire.data, wire.BytesUsed()), readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
    TestLog log;
    EXPECT_EQ(view.ReadNetState(r, "the test"), c.taken) << c.what;
    EXPECT_EQ(log.Has(LOG_ERROR, "RagdollManager::ReadNetState"), !c.taken) << c.what;
    EXPECT_EQ(view.SynchronizedCount(), c.taken ? c.count : 3u) << c.what;
    EXPECT_EQ(own->IsRemoved(), c.taken) << c.what << ": the owner's figure fills the list";
    view.RemoveAll();
  }
}

TEST_F(CharacterDeath, ImpulsesForADeadCharacterAreIgnored) {
  DvCharacter* c = Spawn("mob");
  ImpulseRecord push;
  push.direction = Vec3(1, 0, 0);
  push.scale = 10.0f;
  c->QueueImpulse(push);
  EXPECT_EQ(c->m_impulses.Size(), 1u);
  Kill(c, DMG_DIRECT);
  c->QueueImpulse(push);
  EXPECT_EQ(c->m_impulses.Size(), 1u);
}

TEST_F(CharacterDeath, CountdownBeepsComeFasterAndEndWithTheFinalOne) {
  DvCharacter* c = Spawn("mob");
  const f64 start = g_FrameTimer.gameTime;
  c->m_suicideCountdownEnd = start + 5.0;
  for (int i = 0; i <= 500; ++i) {
    g_FrameTimer.gameTime = start + i * 0.001 * 10;
    c->UpdateSuicideBeeps(g_FrameTimer.gameTime);
  }
  ASSERT_GE(g_sounds.size(), 5u);
  const f64 expected[] = {0.0, 1.0, 1.834323, 1.834323 + 0.834323 * 0.834323};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_sounds[i].what, "beep");
    EXPECT_NEAR(g_sounds[i].at - start, expected[i], 0.011) << i;
  }
  EXPECT_EQ(g_sounds.back().what, "last");
  EXPECT_GE(g_sounds.back().at - start, 4.0 - 1e-9);
  EXPECT_EQ(std::count_if(g_sounds.begin(), g_sounds.end(), [](const Heard& h) { return h.what == "last"; }), 1);
}

TEST_F(CharacterDeath, ThePushSoundNeedsSpeedAndAQuietSpell) {
  DvCharacter* c = Spawn("mob");
  const f64 now = g_FrameTimer.gameTime;
  c->PlayPushSound(1.0f, now);  // below 5 km/h
  c->PlayPushSound(10.0f, now);
  c->PlayPushSound(10.0f, now + 1.0);
  c->PlayPushSound(50.0f, now + 2.5);
  ASSERT_EQ(g_pushVolumes.size(), 2u);
  EXPECT_FLOAT_EQ(g_pushVolumes[0], 0.36f);
  EXPECT_FLOAT_EQ(g_pushVolumes[1], 1.0f);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterDeath_test
