// The game's base of gameplay objects: spawn from definitions, death, revival, deferred kills, the
// per-player masks, notifications, the replicated state read into a second world and the snapshot rule.
#include "Game/Entity/DvBaseEntity.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "ScriptDefs.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Entity_DvBaseEntity_test {
namespace {

// Exercises the game's base entity class through its public fields, its Think, fired actions, Lua
// calls and bit streams. The Lua table below becomes entity definitions in SetUp, and Spawn
// creates entities from them in a server world or, marked as replicas, in a client world. Both
// worlds live in one process, so replication is a stream written by one entity and read by
// another. The gameplay hooks answer from the g_ variables, which a test assigns to change the
// situation, and notifications sent are collected in g_sent. Entities must go before the
// definitions and scenes they refer to.
const char* const kDefs = R"(Def = {
  crate = { health = 100, damageable = true },
  shrine = { health = 50, damageable = true, revivable = true, use_type = "switch", user_type = "All",
             use_radius = 4, hud_type = "objective" },
  ghost = { health = 10, damageable = true, no_target = true, spawn_inactive = true, hud_type = "objective" },
  post = { health = 30, damageable = true, suicide_children_when_destroyed = true },
  lamp = { health_fx = { { fx = "glow", hp_max = 40 } } },
  vault = { health = 80, damageable = true, absorb_damage = true, is_magnetic_target = true },
  wisp = { stealth_visible_distance = 10, stealth_invisible_distance = 4 },
  beacon = { work_effect = "effects/beam", ally_fx = "effects/ally", hostile_fx = "effects/hostile",
             ally_light = "lamp", hostile_light = "wisp" },
  banner = { ally_skin = "blue", hostile_skin = "red" },
  altar = { full_activate_effect = "effects/flash" },
  kiosk = { use_type = "switch", user_type = "All", use_radius = 4, use_enable_glow = true },
  tower = { model = "models/tower", ally_skin = "blue", hostile_skin = "red", switching_skin = "",
            work_effect = "effects/beam", full_activate_effect = "effects/flash", death_effect = "boom",
            health_fx = { { fx = "smoke", skin = "burnt", hp_max = 50 } },
            health_event_fx = { { hp = 0.2, death_effect = "sparks" } } },
})";

// One notification caught by the send hook. The bit count is kept beside the bytes because the
// bytes are rounded up to whole ones; a null payload gives 0 bits and no bytes.
struct Sent {
  u32 number;
  std::vector<u8> bytes;
  u32 bits;
};
// The hook lambdas capture nothing, so what they record and what they answer has to live at file
// scope. SetUp resets these variables, otherwise one test's values would reach the next.
std::vector<Sent> g_sent;
std::vector<std::string> g_turrets;
// The local player's slot as the hook reports it; -1 means that there is none, as on a server
// without a player.
i32 g_local = -1;
bool g_thinning = false;
i32 g_mode = 0;

class DvBase : public ScriptFixture {
 protected:
  // The order matters: the classes and component types are registered before the worlds start, and
  // the script runs before the definitions are made from its table. The individual hooks are
  // assigned after the whole set is replaced by a default one, which would wipe them.
  void SetUp() override {
    ScriptFixture::SetUp();
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&DvBaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    server.Init(nullptr, nullptr);
    client.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    Gameplay() = GameplayHooks{};
    Gameplay().localPlayerSlot = [] { return g_local; };
    Gameplay().isTurret = [](const EngineEntity* e) {
      // The name comes as a pointer and a length, so the string is built from both and needs no
      // terminator.
      const std::string name(e->GetName().ptr, e->GetName().len);
      return std::find(g_turrets.begin(), g_turrets.end(), name) != g_turrets.end();
    };
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
      Sent s{number, {}, payload ? payload->bitsUsed : 0u};
      if (payload) s.bytes.assign(payload->data, payload->data + payload->BytesUsed());
      g_sent.push_back(s);
      return true;
    };
    Gameplay().rulesExist = [] { return true; };
    Gameplay().snapshotThinning = [] { return g_thinning; };
    Gameplay().rulesMode = [] { return g_mode; };
    g_sent.clear();
    g_turrets.clear();
    g_local = -1;
    g_thinning = false;
    g_mode = 0;
    ASSERT_EQ(Run(kDefs), "ok");
    // The names must match keys of the Def table above; a definition that is added there but not
    // listed here cannot be found by Spawn.
    AddScriptDefs(
        L, defs,
        {"crate", "ghost", "lamp", "post", "shrine", "vault", "wisp", "beacon", "banner", "altar", "kiosk", "tower"},
        &DvBaseEntity::s_class);
  }
  // Tears down in the reverse direction: the worlds go first and take their entities along, so
  // that nothing uses a definition when Clear is expected to succeed. The global pointers to the
  // definition and relationship tables are withdrawn because both tables are members of the
  // fixture.
  void TearDown() override {
    server.Shutdown();
    client.Shutdown();
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    Gameplay() = GameplayHooks{};
    RelationshipTable::Install(nullptr);
    EntitySystem::Shutdown();
    ScriptFixture::TearDown();
  }
  // Creates an entity from a named definition; a null world means the server's, and an empty name
  // gives name id 0. The replica flag is set after CreateEntity returns, so the spawn code itself
  // runs without it and a client copy starts with the components of its own definition.
  DvBaseEntity* Spawn(const char* def, const char* name = "", EntityWorld* world = nullptr, bool replica = false) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EXPECT_NE(d, nullptr) << def;
    EngineEntity* e =
        (world ? world : &server)
            ->Container()
            .CreateEntity(d, DvBaseEntity::s_class, Guid(), name[0] ? NameTable::Intern(StringView(name)) : 0, 3,
                          nullptr, Transform::Identity(), 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    if (replica) e->m_stateFlags |= ENTITY_REPLICA;
    return static_cast<DvBaseEntity*>(e);
  }
  // Remove only marks an entity, which is why tests may still ask a removed one for its state.
  // After this call such pointers must not be used any more.
  void Sweep() {
    server.Container().SweepPendingDeletes();
    client.Container().SweepPendingDeletes();
  }

  EntityWorld server, client;
  EntityDefTable defs;
  RelationshipTable relations;
};

TEST_F(DvBase, SpawnAddsTheComponentsItsDefinitionAsksFor) {
  DvBaseEntity* crate = Spawn("crate");
  EXPECT_FLOAT_EQ(HealthComponentType::Get(crate)->Health(), 100.0f);
  EXPECT_NE(AssistTrackingComponentType::Get(crate), nullptr);
  // The crate is a target because its definition does not say otherwise; the ghost below sets
  // no_target and gets no such component.
  EXPECT_TRUE(crate->HasComponent(AggroTargetComponent::s_typeId));
  EXPECT_EQ(UsableComponentType::Get(crate), nullptr);
  EXPECT_EQ(crate->m_hudMask, 0u) << "no hud_type";
  EXPECT_EQ(crate->m_visionType, 7);
  EXPECT_TRUE(crate->IsThinkEnabled());

  DvBaseEntity* shrine = Spawn("shrine");
  const UsableComponent* u = UsableComponentType::Get(shrine);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->userType, Durnvale::EInteractionUserType::All);
  EXPECT_FLOAT_EQ(u->useRadius, 4.0f);
  EXPECT_FALSE(u->staticOnly) << "false when the definition leaves it out";
  // The hud_type key turns the bit of every slot on, where the crate without the key has a mask of
  // 0.
  EXPECT_EQ(shrine->m_hudMask, DvBaseEntity::kAllPlayers);
  EXPECT_TRUE(shrine->m_shownInHud);
  // Of the two entities so far only the shrine is revivable, and only revivable ones join the
  // reset list.
  EXPECT_EQ(DvBaseEntity::EntityResetListSize(), 1u);

  // Inactive at spawn: hidden for everyone, out of the HUD, not a target.
  DvBaseEntity* ghost = Spawn("ghost");
  EXPECT_TRUE(ghost->IsHiddenFlag());
  EXPECT_EQ(ghost->m_hiddenMask, DvBaseEntity::kAllPlayers);
  // The ghost names a hud_type as the shrine does, so the empty mask shows that the inactive spawn
  // overrides the key.
  EXPECT_EQ(ghost->m_hudMask, 0u);
  EXPECT_FALSE(ghost->m_shownInHud);
  EXPECT_FALSE(ghost->HasComponent(AggroTargetComponent::s_typeId));
  EXPECT_EQ(DvBaseEntity::Instances().size(), 3u);

  // "is_magnetic_target" hands the entity to the magnetic system's adder, when one is installed.
  std::vector<EngineEntity*> targets;
  // The adder captures nothing and reaches the list through this static pointer. The list is a
  // local of the test, so the adder has to be taken out again before the test ends.
  static std::vector<EngineEntity*>* s_targets = nullptr;
  s_targets = &targets;
  DvBaseEntity::s_addMagneticTarget = [](EngineEntity& e) { s_targets->push_back(&e); };
  DvBaseEntity* vault = Spawn("vault");
  Spawn("post");
  DvBaseEntity::s_addMagneticTarget = nullptr;
  // With no adder installed this spawn must still work. It adds nothing, so the list keeps the
  // first vault alone; the post before it lacks the key and is not in the list either.
  Spawn("vault");
  EXPECT_EQ(targets, (std::vector<EngineEntity*>{vault}));

  // Health effects come with "health_fx", loaded from the definition.
  EXPECT_EQ(HealthEffectComponentType::Get(crate), nullptr);
  const HealthEffectComponent* fx = HealthEffectComponentType::Get(Spawn("lamp"));
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->effects.Size(), 1u);
  // The definition gives a percentage and the component holds a share: hp_max 40 becomes 0.4.
  EXPECT_FLOAT_EQ(fx->effects[0].hpMax, 0.4f);
}

TEST_F(DvBase, ARevivableEntityDiesDeactivatedAndComesBackOnTheReset) {
  DvBaseEntity* shrine = Spawn("shrine");
  DvBaseEntity* crate = Spawn("crate");
  // A revivable entity is deactivated by its death instead of removed: it stays in the world with
  // health 0, hidden for every slot, and waits in the reset list.
  shrine->Suicide();
  EXPECT_TRUE(shrine->IsDead());
  EXPECT_FALSE(shrine->IsRemoved());
  EXPECT_TRUE(shrine->IsHiddenFlag());
  EXPECT_TRUE(shrine->m_hiddenForAll);
  EXPECT_EQ(shrine->m_hiddenMask, DvBaseEntity::kAllPlayers);
  crate->Suicide();
  EXPECT_TRUE(crate->IsRemoved()) << "not revivable: removed";
  shrine->Suicide();  // dead already: nothing
  EXPECT_FLOAT_EQ(HealthComponentType::Get(shrine)->Health(), 0.0f);

  // Revives what is in the static list. The shrine gets its full 50 health back and its hidden
  // mask is cleared, so nothing of the deactivation remains.
  DvBaseEntity::RunEntityResetList();
  EXPECT_FALSE(shrine->IsDead());
  EXPECT_FALSE(shrine->IsHiddenFlag());
  EXPECT_EQ(shrine->m_hiddenMask, 0u);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(shrine)->Health(), 50.0f);
  // The list is static and holds on to entities across frames, so an entity must leave it on
  // removal; otherwise a later reset would reach one that is gone.
  shrine->Remove();
  EXPECT_EQ(DvBaseEntity::EntityResetListSize(), 0u) << "left in Remove";
  TestLog log;
  // The shrine has been removed but not swept, so the call is still possible; it is refused with
  // an error that names the entity and its definition.
  shrine->FullActivate(true);
  EXPECT_TRUE(log.Has(LOG_ERROR, "DvBaseEntity::FullActivate: 'shrine' ('shrine') is removed."));
}

TEST_F(DvBase, DeathKillsTurretChildrenOverLaterFramesAndKeepsTheOthers) {
  DvBaseEntity* base = Spawn("crate", "base");
  // The isTurret hook decides by name, so these three crates count as turrets while the lamp does
  // not.
  g_turrets = {"t1", "t2", "t3"};
  std::vector<DvBaseEntity*> turrets;
  for (const char* n : {"t1", "t2", "t3"}) turrets.push_back(Spawn("crate", n));
  DvBaseEntity* lamp = Spawn("lamp", "lamp");
  for (DvBaseEntity* t : turrets) ASSERT_TRUE(base->AttachChild(t));
  ASSERT_TRUE(base->AttachChild(lamp));
  base->Suicide();
  EXPECT_TRUE(base->IsRemoved());
  // The three turrets are detached and put in the queue in place of dying inside their parent's
  // death. Being detached also keeps the parent's removal from taking them along before their
  // turn.
  EXPECT_EQ(DvBaseEntity::DeferredKillCount(), 3u);
  for (DvBaseEntity* t : turrets) {
    EXPECT_EQ(t->Parent(), nullptr);
    EXPECT_FALSE(t->IsDead()) << "killed later";
  }
  EXPECT_FALSE(lamp->IsDead()) << "not a turret: left to the parent's removal";
  DvBaseEntity::ProcessDeferredKills();
  for (DvBaseEntity* t : turrets) EXPECT_TRUE(t->IsRemoved());
  EXPECT_EQ(DvBaseEntity::DeferredKillCount(), 0u);

  // suicide_children_when_destroyed: every child, killed when it has health, removed when not.
  g_turrets.clear();
  DvBaseEntity* post = Spawn("post", "post");
  DvBaseEntity* child = Spawn("crate", "c");
  ASSERT_TRUE(post->AttachChild(child));
  EngineEntity* plain =
      server.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("lamp"))), BaseEntity::s_class, Guid(), 0,
                                      3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(post->AttachChild(plain));
  // Without a health component there is nothing to kill, so this child is removed directly. The
  // crate has health and is queued, which makes the count below 1 and not 2.
  HealthComponentType::Remove(plain);
  post->Suicide();
  EXPECT_TRUE(plain->IsRemoved()) << "no health: removed at once";
  EXPECT_EQ(DvBaseEntity::DeferredKillCount(), 1u);
  DvBaseEntity::ProcessDeferredKills();
  EXPECT_TRUE(child->IsRemoved());
}

TEST_F(DvBase, DeferredKillsTakeSixteenAFrameInOrder) {
  std::vector<DvBaseEntity*> crates;
  for (int i = 0; i < 20; ++i) crates.push_back(Spawn("crate"));
  // The crates have health, so each call only queues: 20 entries wait here and none has been
  // killed yet.
  for (DvBaseEntity* c : crates) DvBaseEntity::KillOrRemove(c);
  crates[3]->Remove();  // gone before its turn: skipped
  DvBaseEntity::ProcessDeferredKills();
  // The first call takes entries 0 to 15, and 20 - 16 = 4 stay. The removed crate 3 uses up one of
  // the sixteen places although nothing is done for it; otherwise crate 16 would have gone as well
  // and 3 would remain.
  EXPECT_EQ(DvBaseEntity::DeferredKillCount(), 4u);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(crates[i]->IsRemoved()) << i;
  for (int i = 16; i < 20; ++i) EXPECT_FALSE(crates[i]->IsRemoved()) << i;
  DvBaseEntity::ProcessDeferredKills();
  EXPECT_EQ(DvBaseEntity::DeferredKillCount(), 0u);
  EXPECT_TRUE(crates[19]->IsRemoved());
}

TEST_F(DvBase, PerPlayerStateRefusesSlotsOutsideTheRangeAndResetsFromTheDefaults) {
  DvBaseEntity* shrine = Spawn("shrine");
  TestLog log;
  // Valid slots are 0 to 31, one bit each in a 32-bit mask. The cases are the value just below the
  // range, the one just above, and 35, whose low five bits are 3 and which could hit slot 3's bit
  // if it were shifted without a check.
  for (i32 slot : {-1, 32, 35}) {
    EXPECT_FALSE(shrine->SetHiddenForPlayer(slot, true)) << slot;
    EXPECT_FALSE(shrine->SetShownInHudForPlayer(slot, false)) << slot;
    EXPECT_FALSE(shrine->EnableUsingForPlayer(slot, false)) << slot;
    EXPECT_FALSE(shrine->HideWithFadeForPlayer(slot)) << slot;
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "DvBaseEntity::HideWithFade(): Invalid playerIdx 32"));
  EXPECT_EQ(shrine->m_hiddenMask, 0u);
  EXPECT_EQ(shrine->m_hudMask, DvBaseEntity::kAllPlayers);
  EXPECT_EQ(UsableComponentType::Get(shrine)->enabledMask, UsableComponent::kAllPlayers);
  // A refused slot must not announce anything either, since clients would apply the mask that is
  // sent.
  EXPECT_TRUE(g_sent.empty());

  EXPECT_TRUE(shrine->SetHiddenForPlayer(3, true));
  EXPECT_TRUE(shrine->SetShownInHudForPlayer(3, false));
  EXPECT_TRUE(shrine->EnableUsingForPlayer(3, false));
  EXPECT_EQ(shrine->m_hiddenMask, 1u << 3);
  // An entity enters this list once its masks are no longer the same for every slot.
  EXPECT_TRUE(shrine->m_inPlayerChangeList) << "masks that differ by player";
  EXPECT_EQ(DvBaseEntity::PlayerChangeListSize(), 1u);
  EXPECT_FALSE(UsableComponentType::Get(shrine)->IsUsableBy(3));
  // A use under way belongs to the player who leaves the slot; another slot's stays.
  UsableComponentType::Get(shrine)->progressTimes[3] = 50.0;
  UsableComponentType::Get(shrine)->progressTimes[4] = 60.0;
  // Puts slot 3 back to the entity's shared defaults: visible, shown in the HUD and usable.
  // Otherwise the next player to take the slot would inherit what was set for the one who left.
  DvBaseEntity::ResetPlayerSlot(3);
  EXPECT_EQ(shrine->m_hiddenMask, 0u);
  EXPECT_EQ(shrine->m_hudMask, DvBaseEntity::kAllPlayers);
  EXPECT_TRUE(UsableComponentType::Get(shrine)->IsUsableBy(3));
  EXPECT_EQ(UsableComponentType::Get(shrine)->progressTimes[3], 0.0);
  EXPECT_EQ(UsableComponentType::Get(shrine)->progressTimes[4], 60.0);

  // The hidden mask set for everyone is sent with no notification; a faded hide is.
  shrine->SetHiddenAllPlayers(true);
  EXPECT_TRUE(g_sent.empty());
  shrine->SetHiddenAllPlayers(false);
  // An entity without a network id sends no notification, so one is given by hand for the faded
  // hide and withdrawn afterwards.
  shrine->m_networkId = 9;
  EXPECT_TRUE(shrine->HideWithFadeForPlayer(5));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].number, 2u);
  // The payload is the whole 32-bit hidden mask, not the slot number; the client side reads it
  // back in the same form.
  EXPECT_EQ(g_sent[0].bits, 32u);
  shrine->m_networkId = kNoNetworkId;

  // Script parameters 0..3 only.
  EXPECT_TRUE(shrine->SetScriptParam(3, StringView("last")));
  // Four parameters exist, so 4 is the first index past the end. Writing outside the range returns
  // false and reading gives null, with index 3 left untouched.
  EXPECT_FALSE(shrine->SetScriptParam(4, StringView("x")));
  EXPECT_FALSE(shrine->SetScriptParam(-1, StringView("x")));
  EXPECT_EQ(shrine->GetScriptParam(4), nullptr);
  ASSERT_NE(shrine->GetScriptParam(3), nullptr);
  EXPECT_STREQ(shrine->GetScriptParam(3)->c_str(), "last");
  EXPECT_TRUE(log.Has(LOG_ERROR, "DvBaseEntity: Script params possible indexes: from 0 to 3."));
}

TEST_F(DvBase, WithoutALocalSlotTheSharedDefaultsDecide) {
  DvBaseEntity* shrine = Spawn("shrine");
  shrine->Think();
  EXPECT_TRUE(shrine->HasComponent(HudComponent::s_typeId)) << "shown in the HUD by default";
  // Bit 31 is the one a careless shift by slot -1 could pick, because the low five bits of -1 are
  // 31. With the shared default off, only such a misread would put the entity in the HUD.
  shrine->m_hudMask = 1u << 31;
  shrine->m_shownInHud = false;
  shrine->Think();
  EXPECT_FALSE(shrine->HasComponent(HudComponent::s_typeId)) << "slot -1 does not read bit 31";
  // Now 31 is a real slot, and the same mask shows the entity although the shared default is still
  // off.
  g_local = 31;
  shrine->Think();
  EXPECT_TRUE(shrine->HasComponent(HudComponent::s_typeId));
}

TEST_F(DvBase, NotificationsReadOnTheClientAndBadOnesAreDropped) {
  DvBaseEntity* copy = Spawn("crate", "", &client, true);
  g_local = 2;
  BitStream mask;
  // Bit 2 is the local slot's own bit, so reading the mask has to change what is drawn here as
  // well as the stored value.
  mask.WriteUInt32(1u << 2);
  copy->OnEntityNotification(2, mask);
  EXPECT_EQ(copy->m_hiddenMask, 1u << 2);
  EXPECT_TRUE(copy->IsHiddenFlag()) << "hidden for the local slot";

  TestLog log;
  BitStream cut;
  // Sixteen bits where the notification needs thirty-two: the read must fail before anything is
  // assigned, or the mask would take a half-read value.
  cut.WriteU16(7);
  copy->OnEntityNotification(2, cut);
  EXPECT_EQ(copy->m_hiddenMask, 1u << 2) << "a payload that ends early changes nothing";
  BitStream none;
  copy->OnEntityNotification(9, none);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unknown entity notification 9 for 'crate'"));
  EXPECT_TRUE(g_sent.empty()) << "clients send nothing";
}

// The server sends a notification of an entity with a network id; a client copy with the same id sends
// nothing of its own.
TEST_F(DvBase, OnlyTheServersEntityWithANetworkIdSendsNotifications) {
  DvBaseEntity* crate = Spawn("crate");
  // The network id is how the other side finds the entity, so without one nothing is sent and the
  // call answers false.
  EXPECT_FALSE(crate->SendNotification(5)) << "no network id";
  crate->m_networkId = 4;
  EXPECT_TRUE(crate->SendNotification(5));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].number, 5u);
  EXPECT_EQ(g_sent[0].bits, 0u) << "an empty payload";
  crate->m_networkId = kNoNetworkId;

  DvBaseEntity* copy = Spawn("crate", "", &client, true);
  copy->m_networkId = 4;
  // The id equals the server entity's, so the replica flag alone makes the difference. A client
  // that sent too would answer the server's own announcements.
  EXPECT_FALSE(copy->SendNotification(5));
  EXPECT_EQ(g_sent.size(), 1u);
  copy->m_networkId = kNoNetworkId;
}

// The game entity's own actions reach the class through its table's base.
TEST_F(DvBase, TheGameEntitysActionsReachIt) {
  DvBaseEntity* crate = Spawn("crate");
  // FireNow runs the action during the call instead of leaving it in the queue, so its effect can
  // be checked on the next line.
  ActionEventQueue::FireNow(crate, StringView("DisableDrawing"), StringView(""));
  EXPECT_NE(crate->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  ActionEventQueue::FireNow(crate, StringView("Remove"), StringView(""));
  EXPECT_TRUE(crate->IsRemoved());
}

// The level logic's own actions, as a scene's events send them (text parameters): the health share is
// the number the text spells, clamped; each action is counted for the run's figures.
TEST_F(DvBase, TheLevelsActionsTakeTheirTextParameters) {
  DvBaseEntity* crate = Spawn("crate");
  HealthComponent* h = HealthComponentType::Get(crate);
  // Taken as a copy, because the counters are static and keep running; they are not reset between
  // tests, so only differences from this copy mean anything.
  const DvBaseEntity::LevelActionCounts before = DvBaseEntity::LevelActions();
  // The number is a share of the crate's maximum of 100, clamped to 0 to 1: 0.5 gives 50, 1.5
  // counts as 1 and gives 100, -1 counts as 0. The last case follows health 0, so it also shows
  // that the action can raise health from there.
  const std::pair<const char*, f32> cases[] = {{"0.5", 50.0f}, {"1.5", 100.0f}, {"-1", 0.0f}, {"0.25", 25.0f}};
  for (const auto& [text, health] : cases) {
    ActionEventQueue::FireNow(crate, StringView("SetHealthPercent"), StringView(text));
    EXPECT_FLOAT_EQ(h->Health(), health) << text;
  }
  ActionEventQueue::FireNow(crate, StringView("FullDeactivate"), StringView(""));
  EXPECT_NE(crate->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  ActionEventQueue::FireNow(crate, StringView("FullActivate"), StringView(""));
  EXPECT_EQ(crate->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  ActionEventQueue::FireNow(crate, StringView("Suicide"), StringView(""));
  EXPECT_FLOAT_EQ(h->Health(), 0.0f);
  const DvBaseEntity::LevelActionCounts& after = DvBaseEntity::LevelActions();
  // Clamped values count as well, hence all four cases.
  EXPECT_EQ(after.healthSets - before.healthSets, 4u);
  EXPECT_EQ(after.deactivations - before.deactivations, 1u);
  EXPECT_EQ(after.activations - before.activations, 1u);
  EXPECT_EQ(after.suicides - before.suicides, 1u);
}

TEST_F(DvBase, TheReplicatedStateReadsIntoASecondWorld) {
  DvBaseEntity* shrine = Spawn("shrine");
  ASSERT_TRUE(shrine->SetRelationshipGroup(2));
  HealthComponentType::Get(shrine)->resists.health = 20.0f;
  shrine->SetHiddenForPlayer(1, true);
  shrine->SetShownInHudForPlayer(4, false);
  shrine->m_workEffectMask = 0x00F0u;
  shrine->SetAnimatedMockSpeed(2.5f);
  // The masks below use different bits (1 hidden, 4 HUD, 6 in use), so a field that is read in the
  // place of another shows up.
  UsableComponentType::Get(shrine)->inUseMask = 1u << 6;
  HudComponentType::GetOrAdd(shrine);

  BitStream out;
  // The arguments are the baseline, the copy to keep, the stream to write and the stream to read.
  // With a null baseline the full state is written and nothing is compared.
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  SnapshotContext forSix;
  // HUD state is written per receiving client. Slot 6 still has its HUD bit, since only bit 4 was
  // cleared above, so this client gets it.
  forSix.clientSlot = 6;
  shrine->WriteNetState(forSix, writer);
  ASSERT_FALSE(writer.failed);

  // The copy is made from another definition on purpose: a crate has no usable component and a
  // maximum health of 100, so the usable state and the maximum of 50 found below must have come
  // through the stream.
  DvBaseEntity* copy = Spawn("crate", "", &client, true);
  ASSERT_EQ(UsableComponentType::Get(copy), nullptr);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), reader));
  EXPECT_EQ(copy->m_hiddenMask, 1u << 1);
  EXPECT_EQ(copy->m_workEffectMask, 0x00F0u);
  EXPECT_EQ(copy->m_hudMask, ~(1u << 4));
  EXPECT_NEAR(HealthComponentType::Get(copy)->Health(), 20.0f, 0.01f);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(copy)->MaxHealth(), 50.0f);
  EXPECT_EQ(copy->RelationshipGroup(), 2);
  EXPECT_FALSE(copy->IsDead());
  // The tolerance of 1/51 equals 5/255, one step of a byte spread over 0 to 5; the value comes
  // back close to 2.5, not exact.
  EXPECT_NEAR(copy->m_animatedMockSpeed, 2.5f, 1.0f / 51.0f);
  const UsableComponent* u = UsableComponentType::Get(copy);
  ASSERT_NE(u, nullptr) << "usable state followed";
  EXPECT_EQ(u->inUseMask, 1u << 6);
  EXPECT_TRUE(copy->HasComponent(HudComponent::s_typeId));

  // The dead server entity reads dead; a client for whom the HUD is off gets no HUD state.
  shrine->Suicide();
  BitStream out2;
  BitStreamDelta writer2(nullptr, nullptr, &out2, nullptr);
  SnapshotContext forFour;
  forFour.clientSlot = 4;
  shrine->WriteNetState(forFour, writer2);
  BitStream in2(out2.data, out2.BytesUsed());
  BitStreamDelta reader2(nullptr, nullptr, nullptr, &in2);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), reader2));
  EXPECT_TRUE(copy->IsDead());
  EXPECT_EQ(copy->m_hiddenMask, DvBaseEntity::kAllPlayers);

  // Every cut of the state fails the stream and leaves the masks as they were.
  const u32 bits = out.bitsUsed;
  // Cuts the record after 0, 7, 14 and so on bits. Since 7 and 8 share no factor, the cuts fall on
  // every bit position within a byte as the loop goes on, in the middle of fields as well as
  // between them.
  for (u32 keep = 0; keep < bits; keep += 7) {
    DvBaseEntity* fresh = Spawn("crate", "", &client, true);
    // The byte count is rounded up (7 bits need 1 byte), and bitsUsed then sets the exact end.
    BitStream part(out.data, (keep + 7) / 8);
    part.bitsUsed = keep;
    BitStreamDelta r(nullptr, nullptr, nullptr, &part);
    EXPECT_FALSE(fresh->ReadNetState(SnapshotContext(), r)) << keep;
    EXPECT_TRUE(r.failed) << keep;
    // A new crate has 0 in both masks while the record carries bit 1 and all but bit 4, so any
    // value applied before the failure would be seen. The masks may be assigned only once the read
    // has succeeded.
    EXPECT_EQ(fresh->m_hiddenMask, 0u) << keep;
    EXPECT_EQ(fresh->m_hudMask, 0u) << keep;
  }
}

TEST_F(DvBase, AdventureDataFillsEveryFieldAndReplicatesOntoTheClientsClock) {
  DvBaseEntity* shrine = Spawn("shrine");
  // Puts the entity in a Lua global, so that the script lines below can call its methods by name.
  sys->PushObject(shrine);
  lua_setglobal(L, "shrine");
  TestLog log;
  // A nil argument is reported and returns to the script without an error; it must not leave an
  // empty component behind.
  EXPECT_EQ(Run("shrine:SetAdventureData(nil)"), "ok");
  EXPECT_TRUE(log.Has(LOG_ERROR, "DvBaseEntity::SetAdventureData argument is nil."));
  EXPECT_EQ(AdventureComponentType::Get(shrine), nullptr);

  g_FrameTimer.gameTime = 100.0;
  // 63 letters and a two-byte character: the cut keeps whole characters only.
  ASSERT_EQ(Run("shrine:SetAdventureData({ type = 'patrol', id = 7, def = 'adv_patrol', story_title = string.rep('a', 63) .. '\\195\\169',"
                " desc = 'd', avatar = 'ava', story_ico = 'ico', text_param_2 = 'p2',"
                " require = { level = 300, universal_rating = 1500 }, reward = { exp = 250, gold = 3 },"
                " use_enabled = false, timer = 30 })"),
            "ok");
  AdventureComponent* a = AdventureComponentType::Get(shrine);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 4);
  EXPECT_EQ(a->id, 7);
  // The text is 63 + 2 = 65 bytes long. A plain cut at 64 would keep half of the last character,
  // so a length of 63 means that the character was dropped whole.
  EXPECT_EQ(a->storyTitle.Length(), 63u);
  EXPECT_FALSE(a->useEnabled);
  // The table does not mention this field, so true is its default.
  EXPECT_TRUE(a->showWindow);
  EXPECT_EQ(a->rewardExp, 250);
  // The timer is given as seconds from now and stored as an end time: 100 + 30 = 130.
  EXPECT_DOUBLE_EQ(a->timerEnd, 130.0);

  // The state travels after the entity's own; the countdown moves onto the client's game clock.
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  shrine->WriteNetState(SnapshotContext(), writer);
  ASSERT_FALSE(writer.failed);
  DvBaseEntity* copy = Spawn("crate", "", &client, true);
  // The client's clock runs on its own. The server's 130 has 29 seconds left at server time 101,
  // so on a client at 40 the countdown must end at 40 + 29 = 69.
  g_FrameTimer.gameTime = 40.0;
  SnapshotContext at;
  at.serverTime = 101.0;
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(copy->ReadNetState(at, reader));
  const AdventureComponent* c = AdventureComponentType::Get(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, 4);
  EXPECT_EQ(c->id, 7);
  EXPECT_STREQ(c->def.c_str(), "adv_patrol");
  EXPECT_STREQ(c->storyTitle.c_str(), a->storyTitle.c_str());
  EXPECT_STREQ(c->avatar.c_str(), "ava");
  EXPECT_STREQ(c->storyIco.c_str(), "ico");
  EXPECT_STREQ(c->textParam2.c_str(), "p2");
  // 300 does not fit in a byte, so the copy shows 300 - 256 = 44, while the rating of 1500 next to
  // it arrives whole.
  EXPECT_EQ(c->requireLevel, 300 & 0xFF) << "the level travels as its low byte";
  EXPECT_EQ(c->requireUniversalRating, 1500);
  EXPECT_FALSE(c->useEnabled);
  EXPECT_EQ(c->rewardExp, 250);
  EXPECT_NEAR(c->timerEnd, 130.0 - 101.0 + 40.0, 1e-3);

  // A second table rewrites every field: the defaults come back, "Story" is no kind, -5 points are 0.
  g_FrameTimer.gameTime = 200.0;
  // The component is rewritten in place, so the pointer taken earlier is still good. Fields that
  // the new table leaves out must fall back to their defaults, or the first adventure's title and
  // id would remain.
  ASSERT_EQ(Run("shrine:SetAdventureData({ type = 'Story', reward = { exp = -5 } })"), "ok");
  EXPECT_EQ(a->kind, 0);
  EXPECT_EQ(a->id, -1);
  EXPECT_EQ(a->storyTitle.Length(), 0u);
  EXPECT_TRUE(a->useEnabled);
  EXPECT_EQ(a->requireLevel, 0);
  EXPECT_EQ(a->rewardExp, 0);
  EXPECT_DOUBLE_EQ(a->timerEnd, 200.0) << "no timer: the reading time, which replicates as non-zero";
  // An empty table takes the default kind.
  ASSERT_EQ(Run("shrine:SetAdventureData({})"), "ok");
  // A missing type is not the same as an unknown one: the empty table gives kind 1, the misspelt
  // text above gives 0.
  EXPECT_EQ(a->kind, 1);

  // A timer end of 0 stays 0 on the client, and an entity that drops the component drops it there too.
  a->timerEnd = 0.0;
  BitStream out2;
  BitStreamDelta writer2(nullptr, nullptr, &out2, nullptr);
  shrine->WriteNetState(SnapshotContext(), writer2);
  BitStream in2(out2.data, out2.BytesUsed());
  BitStreamDelta reader2(nullptr, nullptr, nullptr, &in2);
  ASSERT_TRUE(copy->ReadNetState(at, reader2));
  ASSERT_NE(AdventureComponentType::Get(copy), nullptr);
  EXPECT_EQ(AdventureComponentType::Get(copy)->timerEnd, 0.0);
  // The record also says when the component is absent, and the reader must then remove its own;
  // leaving it alone would keep an old adventure on the client.
  AdventureComponentType::Remove(shrine);
  BitStream out3;
  BitStreamDelta writer3(nullptr, nullptr, &out3, nullptr);
  shrine->WriteNetState(SnapshotContext(), writer3);
  BitStream in3(out3.data, out3.BytesUsed());
  BitStreamDelta reader3(nullptr, nullptr, nullptr, &in3);
  ASSERT_TRUE(copy->ReadNetState(at, reader3));
  EXPECT_EQ(AdventureComponentType::Get(copy), nullptr);

  // A cut adventure block fails the read and leaves no component behind.
  const u32 bits = out.bitsUsed;
  // The adventure block is at the end of the record, so cuts in the last 200 bits fall late in the
  // stream, after the entity's own fields. The step of 13 shares no factor with 8 and so varies
  // the position within the byte.
  for (u32 keep = bits - 200; keep < bits; keep += 13) {
    DvBaseEntity* fresh = Spawn("crate", "", &client, true);
    BitStream part(out.data, (keep + 7) / 8);
    part.bitsUsed = keep;
    BitStreamDelta r(nullptr, nullptr, nullptr, &part);
    EXPECT_FALSE(fresh->ReadNetState(at, r)) << keep;
    // The component may be added only when the block has been read in full; a partly filled one
    // would look valid to later code.
    EXPECT_EQ(AdventureComponentType::Get(fresh), nullptr) << keep;
  }
  // SetUp does not touch the global game clock, so a test that moves it has to set it back itself.
  g_FrameTimer.gameTime = 0.0;
}

TEST(AdventureKinds, ExactTextsOnly) {
  // The match is exact: a capital letter, a trailing space or an empty text gives none. The text
  // "public" maps to an enumerator called pub because public is a C++ keyword.
  const std::pair<const char*, AdventureKind> rows[] = {
      {"story", AdventureKind::story},   {"side_story", AdventureKind::side_story}, {"hard", AdventureKind::hard},
      {"patrol", AdventureKind::patrol}, {"public", AdventureKind::pub},           {"Story", AdventureKind::none},
      {"", AdventureKind::none},         {"story ", AdventureKind::none}};
  for (const auto& [text, kind] : rows) EXPECT_EQ(ParseAdventureKind(StringView(text)), kind) << text;
}

// A component that appears after the baseline lengthens the record: the delta against the baseline
// still writes, and the client reads the component from it.
TEST_F(DvBase, AComponentThatAppearsAfterTheBaselineTravelsInTheDelta) {
  DvBaseEntity* shrine = Spawn("shrine");
  sys->PushObject(shrine);
  lua_setglobal(L, "shrine");
  DvBaseEntity* copy = Spawn("crate", "", &client, true);

  BitStream first, serverBase;
  // The second argument receives a copy of what is written. It becomes the baseline of the next
  // write, as clientBase does for the next read, and the two must hold the same record for a delta
  // to make sense.
  BitStreamDelta w1(nullptr, &serverBase, &first, nullptr);
  shrine->WriteNetState(SnapshotContext(), w1);
  ASSERT_FALSE(w1.failed);
  BitStream in1(first.data, first.BytesUsed());
  BitStream clientBase;
  BitStreamDelta r1(nullptr, &clientBase, nullptr, &in1);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), r1));
  ASSERT_EQ(AdventureComponentType::Get(copy), nullptr);

  ASSERT_EQ(Run("shrine:SetAdventureData({ type = 'patrol', id = 3, def = 'adv_den', desc = 'clear the den' })"), "ok");
  // One old field changes along with the new component, so the delta has a difference inside the
  // part that the baseline covers as well as fields beyond its end.
  HealthComponentType::Get(shrine)->resists.health = 12.0f;
  BitStream second;
  // The baseline was written without an adventure and is shorter than this record. The writer must
  // treat fields past its end as having no baseline, not as a failed read.
  BitStreamDelta w2(&serverBase, nullptr, &second, nullptr);
  shrine->WriteNetState(SnapshotContext(), w2);
  ASSERT_FALSE(w2.failed) << "the baseline ran out under the new component";
  BitStream in2(second.data, second.BytesUsed());
  BitStreamDelta r2(&clientBase, nullptr, nullptr, &in2);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), r2));
  EXPECT_FALSE(r2.failed);
  const AdventureComponent* a = AdventureComponentType::Get(copy);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, 3);
  EXPECT_STREQ(a->def.c_str(), "adv_den");
  EXPECT_STREQ(a->desc.c_str(), "clear the den");
  EXPECT_NEAR(HealthComponentType::Get(copy)->Health(), 12.0f, 0.01f);
  // The copy is a crate, so its usable component came from the first record and must survive the
  // second.
  EXPECT_TRUE(copy->HasComponent(UsableComponent::s_typeId)) << "the fields before the new component still read";
}

TEST_F(DvBase, SnapshotsLeaveTheEntityOutByTheRulesCount) {
  DvBaseEntity* crate = Spawn("crate");
  DvBaseEntity* shrine = Spawn("shrine");
  EXPECT_FALSE(crate->SkipInSnapshot(0)) << "thinning off";
  g_thinning = true;
  // In mode 0 the entity is left out until it has been skipped 30 times: 29 still skips, 30 sends.
  // In mode 5 the limit depends on the network id: id 4 is sent at 10 and id 5 at 11. The largest
  // possible count must send too and not wrap round to a small number.
  struct Case {
    i32 mode;
    u32 netId;
    u32 skipped;
    bool skip;
  } cases[] = {
      {0, 4, 29, true},  {0, 4, 30, false}, {0, 4, 0xFFFFFFFFu, false}, {5, 4, 9, true},
      {5, 4, 10, false}, {5, 5, 10, true},  {5, 5, 11, false},
  };
  for (const Case& c : cases) {
    g_mode = c.mode;
    crate->m_networkId = c.netId;
    EXPECT_EQ(crate->SkipInSnapshot(c.skipped), c.skip) << c.mode << " " << c.netId << " " << c.skipped;
  }
  g_mode = 5;
  UsableComponentType::Get(shrine)->inUseMask = 1;
  // A skip count of 0 is below every limit in the table above, so the use under way is what keeps
  // this entity in.
  EXPECT_FALSE(shrine->SkipInSnapshot(0)) << "in use: always sent";
  crate->m_networkId = kNoNetworkId;
}
TEST_F(DvBase, AnAbsorbingObjectTakesOnlyGenericDamageAndADeadOneNone) {
  DvBaseEntity* vault = Spawn("vault");
  DvBaseEntity* shrine = Spawn("shrine");
  DvBaseEntity* crate = Spawn("crate");
  HealthComponent* h = HealthComponentType::Get(vault);
  // The vault has absorb_damage: the blast leaves its 80 health as it was, and the generic hit of
  // the same size takes it to 80 - 30 = 50.
  h->ApplyDamage(DamageInfo(crate, crate, 30.0f, DMG_BLAST));
  EXPECT_FLOAT_EQ(h->Health(), 80.0f);
  h->ApplyDamage(DamageInfo(crate, crate, 30.0f, DMG_GENERIC));
  EXPECT_FLOAT_EQ(h->Health(), 50.0f);
  // A dead revivable object swallows what reaches it until it is revived.
  shrine->Suicide();
  ASSERT_TRUE(shrine->IsDead());
  HealthComponentType::Get(shrine)->ApplyDamage(DamageInfo(crate, crate, 10.0f, DMG_GENERIC));
  EXPECT_FLOAT_EQ(HealthComponentType::Get(shrine)->Health(), 0.0f);
}

TEST_F(DvBase, StealthFadesTowardsItsLevelAndHoldsEachStateHalfASecond) {
  // An invisible distance below the visible one counts as the visible one.
  DvBaseEntity* wisp = Spawn("wisp");
  // The definition says 10 visible and 4 invisible, so the smaller one is raised to 10 and no band
  // is left between them. The test then sets 30, which gives a band from 10 to 30.
  EXPECT_FLOAT_EQ(wisp->m_stealthInvisibleDistance, 10.0f);
  wisp->m_stealthInvisibleDistance = 30.0f;
  f64 t = 100.0;
  const f32 dt = 0.1f;
  // The entity stands at the origin, so the viewer's x is the distance: 5 is near, 20 lies in the
  // band and 50 is beyond it.
  wisp->UpdateStealth(t, dt, Vec3(5, 0, 0));  // near: visible
  EXPECT_EQ(wisp->m_stealthState, 0);
  EXPECT_FLOAT_EQ(wisp->m_stealthFactor, 0.0f);
  wisp->UpdateStealth(t += dt, dt, Vec3(20, 0, 0));  // between: partly visible
  EXPECT_EQ(wisp->m_stealthState, 1);
  // The factor moves by one per second: 0.1 after a step of 0.1 s. The state changes at once here,
  // because the half second counts from a change of state and not from the first update.
  EXPECT_NEAR(wisp->m_stealthFactor, 0.1f, 1e-6f);
  // Twenty steps are two seconds, more than enough to reach 0.85 at this rate, so the check shows
  // that the factor stops there.
  for (int i = 0; i < 20; ++i) wisp->UpdateStealth(t += dt, dt, Vec3(20, 0, 0));
  EXPECT_FLOAT_EQ(wisp->m_stealthFactor, DvBaseEntity::kPartialStealth) << "rises to 0.85 and stays";
  EXPECT_FALSE(wisp->IsHiddenFlag());
  // Back near: state 0 at once (the last hold has passed); far then waits out its half second.
  wisp->UpdateStealth(t += 0.1, dt, Vec3(5, 0, 0));
  EXPECT_EQ(wisp->m_stealthState, 0);
  wisp->UpdateStealth(t += 0.1, dt, Vec3(50, 0, 0));
  EXPECT_EQ(wisp->m_stealthState, 0) << "0.1 s after the change";
  for (int i = 0; i < 2; ++i) wisp->UpdateStealth(t += 0.1, dt, Vec3(50, 0, 0));
  EXPECT_EQ(wisp->m_stealthState, 0) << "0.3 s after the change";
  // These steps pass 0.4, 0.5 and 0.6 s after the change. The check is made at 0.6 and not at 0.5,
  // where the rounding of the summed steps could decide the result.
  for (int i = 0; i < 3; ++i) wisp->UpdateStealth(t += 0.1, dt, Vec3(50, 0, 0));
  EXPECT_EQ(wisp->m_stealthState, 2) << "0.6 s after the change";
  for (int i = 0; i < 20; ++i) wisp->UpdateStealth(t += dt, dt, Vec3(50, 0, 0));
  EXPECT_FLOAT_EQ(wisp->m_stealthFactor, 1.0f);
  // A fully faded entity is hidden outright, whereas the partly faded one above was still drawn at
  // 0.85.
  EXPECT_TRUE(wisp->IsHiddenFlag()) << "fully faded: hidden";
}

TEST_F(DvBase, WorkAndFactionEffectsFollowTheLocalPlayer) {
  // Slot 3 is the one player in the game and belongs to group 5. Seen from there, group 7 is
  // hostile, group 5 friendly, and a group without an entry, such as 9, neutral.
  Gameplay().playerInUse = [](i32 slot) { return slot == 3; };
  Gameplay().playerGroup = [](i32) { return 5; };
  ASSERT_TRUE(relations.SetRelationship(5, 7, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations.SetRelationship(5, 5, static_cast<u8>(Game::ERelationshipKind::Friend)));
  particletest::FakeParticles particles;
  for (const char* name : {"effects/beam", "effects/ally", "effects/hostile"}) particles.Add(name, false);
  DvBaseEntity* b = Spawn("beacon");
  const u32 beam = NameTable::Intern(StringView("effects/beam"));
  const auto effect = [](EntityHandle h) { return EffectEntity::FromHandle(h); };
  // No local player: the work effect shows only when every player sees it.
  b->m_workEffectMask = 1u << 3;
  // The mask names one slot and there is no local player to match it with, so the effect stays
  // off; below, the full mask turns it on.
  b->Think();
  EXPECT_EQ(effect(b->m_workEffectHandle), nullptr);
  b->m_workEffectMask = DvBaseEntity::kAllPlayers;
  b->Think();
  ASSERT_NE(effect(b->m_workEffectHandle), nullptr);
  EXPECT_EQ(effect(b->m_workEffectHandle)->GetEffectId(), beam);
  EXPECT_EQ(effect(b->m_workEffectHandle)->Parent(), b);
  // Viewer group 1 and group 0: neutral, neither faction effect.
  EXPECT_EQ(effect(b->m_allyFxHandle), nullptr);
  EXPECT_EQ(effect(b->m_hostileFxHandle), nullptr);

  g_local = 3;
  b->m_workEffectMask = 1u << 4;
  b->Think();
  EXPECT_EQ(effect(b->m_workEffectHandle), nullptr) << "not for slot 3";
  // The handle is cleared too, so the next Think sees that there is no effect and makes a new one
  // when the mask allows it.
  EXPECT_EQ(b->m_workEffectHandle, kNoEntityHandle);
  b->m_workEffectMask = 1u << 3;
  ASSERT_TRUE(b->SetRelationshipGroup(5));
  b->Think();
  const EntityHandle work = b->m_workEffectHandle;
  ASSERT_NE(effect(work), nullptr);
  EXPECT_NE(effect(b->m_allyFxHandle), nullptr) << "friends";
  // The faction lights are entities of their own, created from the definitions that the beacon
  // names: "lamp" for friends and "wisp" for enemies. They are children of the beacon.
  EngineEntity* allyLight = EntityIdTable::Get(b->m_allyLightHandle);
  ASSERT_NE(allyLight, nullptr);
  EXPECT_EQ(allyLight->Def()->nameId, NameTable::Intern(StringView("lamp")));
  EXPECT_EQ(allyLight->Parent(), b);
  EXPECT_EQ(b->m_hostileLightHandle, kNoEntityHandle);
  b->Think();
  // Think runs every frame, so it must keep an effect that is still wanted; making a new one each
  // time would restart it.
  EXPECT_EQ(b->m_workEffectHandle, work) << "a live effect is kept";
  ASSERT_TRUE(b->SetRelationshipGroup(7));
  b->Think();
  // A change of side swaps both kinds: the friendly effect and light go before the hostile ones
  // are the only ones left to see.
  EXPECT_EQ(effect(b->m_allyFxHandle), nullptr);
  ASSERT_NE(effect(b->m_hostileFxHandle), nullptr);
  EXPECT_EQ(effect(b->m_hostileFxHandle)->GetEffectId(), NameTable::Intern(StringView("effects/hostile")));
  EXPECT_TRUE(allyLight->IsRemoved()) << "enemies see the hostile light only";
  EngineEntity* hostileLight = EntityIdTable::Get(b->m_hostileLightHandle);
  ASSERT_NE(hostileLight, nullptr);
  EXPECT_EQ(hostileLight->Def()->nameId, NameTable::Intern(StringView("wisp")));
  ASSERT_TRUE(b->SetRelationshipGroup(9));
  b->Think();
  EXPECT_TRUE(hostileLight->IsRemoved()) << "neutral: neither";
  EXPECT_EQ(b->m_hostileLightHandle, kNoEntityHandle);
  // The fake particles are a local of this test and are destroyed before TearDown shuts the worlds
  // down, so the effects have to be removed and swept here.
  b->Remove();
  Sweep();
}

// A model with the skins "default", "blue" and "red" on a scene of the server world.
struct SkinnedModel {
  // The skins' order gives their indices: default 0, blue 1, red 2. The world keeps a pointer to
  // the scene in this object, so a test that uses it must shut the server world down before the
  // object goes out of scope.
  explicit SkinnedModel(EntityWorld& world) {
    model.name = NameTable::Intern(StringView("models/banner"));
    for (const char* skin : {"default", "blue", "red"}) model.skinNames.PushBack(NameTable::Intern(StringView(skin)));
    world.SetScene(&scene);
  }
  void Give(EngineEntity* e) { e->SetRenderModel(&model, 0, false); }
  // Finds the entity's record in the scene by the kind encoded in its item, so that tests can read
  // and change what would be drawn.
  MeshItem& Item(const EngineEntity* e) { return scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem); }
  Scene scene{StringView("test"), {}};
  RenderModel model;
};

TEST_F(DvBase, TheFactionSkinIsChosenOnceByTheViewersRelationship) {
  Gameplay().playerInUse = [](i32 slot) { return slot == 3; };
  Gameplay().playerGroup = [](i32) { return 5; };
  ASSERT_TRUE(relations.SetRelationship(5, 7, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations.SetRelationship(5, 5, static_cast<u8>(Game::ERelationshipKind::Friend)));
  g_local = 3;
  SkinnedModel skins(server);
  struct Case {
    i32 group;
    i32 skin;
  };
  // A friend takes ally_skin (blue, 1), an enemy hostile_skin (red, 2), and a neutral one stays on
  // the default, 0.
  for (const Case& c : {Case{5, 1}, Case{7, 2}, Case{9, 0}}) {
    DvBaseEntity* b = Spawn("banner");
    // The choice is left pending at spawn, because the entity has no model whose skins could be
    // looked up until Give is called; Think makes it later.
    ASSERT_TRUE(b->m_factionSkinPending);
    skins.Give(b);
    ASSERT_TRUE(b->SetRelationshipGroup(c.group));
    b->Think();
    EXPECT_EQ(b->GetSkinIndex(), c.skin) << c.group;
    EXPECT_FALSE(b->m_factionSkinPending);
    // Once only: a later change of side keeps the skin.
    ASSERT_TRUE(b->SetRelationshipGroup(c.group == 5 ? 7 : 5));
    b->Think();
    EXPECT_EQ(b->GetSkinIndex(), c.skin) << c.group;
    b->Remove();
  }
  DvBaseEntity* plain = Spawn("crate");
  EXPECT_FALSE(plain->m_factionSkinPending) << "both skins are needed";
  // A definition without the key changes nothing and answers false.
  EXPECT_FALSE(plain->ApplySkinFromDefKey("ally_skin"));
  Sweep();
  // The scene belongs to a local object, so the world lets go of it here; TearDown then shuts the
  // same world down a second time.
  server.Shutdown();
}

TEST_F(DvBase, TheUseGlowAndLightsShowOnlyWhileUsable) {
  g_local = 0;
  SkinnedModel skins(server);
  DvBaseEntity* k = Spawn("kiosk");
  skins.Give(k);
  DvBaseEntity* light = Spawn("lamp");
  // The light is tied to the kiosk by handle. The kiosk hides and shows it together with its glow,
  // but does not own it, so the test removes it separately.
  k->m_useLightIds.PushBack(light->Handle());
  k->Think();
  // This instance parameter carries the glow: 1 while the local slot can use the kiosk, 0 while it
  // cannot.
  EXPECT_FLOAT_EQ(skins.Item(k).instanceParams[1][0], 1.0f);
  EXPECT_FALSE(light->IsHiddenFlag());
  k->EnableUsing(false);
  k->Think();
  EXPECT_FLOAT_EQ(skins.Item(k).instanceParams[1][0], 0.0f);
  EXPECT_TRUE(light->IsHiddenFlag());
  // Unchanged state: nothing is written unless forced.
  skins.Item(k).instanceParams[1][0] = 0.5f;
  k->UpdateUseVisuals(false);
  EXPECT_FLOAT_EQ(skins.Item(k).instanceParams[1][0], 0.5f);
  k->UpdateUseVisuals(true);
  EXPECT_FLOAT_EQ(skins.Item(k).instanceParams[1][0], 0.0f);
  // Using was switched off for everyone; giving it back to slot 0, the local one, is enough to
  // bring the glow and the light back.
  k->EnableUsingForPlayer(0, true);
  k->Think();
  EXPECT_FLOAT_EQ(skins.Item(k).instanceParams[1][0], 1.0f) << "usable by the local slot again";
  EXPECT_FALSE(light->IsHiddenFlag());
  k->Remove();
  light->Remove();
  Sweep();
  server.Shutdown();
}

TEST_F(DvBase, TheActivationEffectPlaysOnTheServerAndOnEachClient) {
  particletest::FakeParticles particles;
  particles.Add("effects/flash", false);
  // The container lists entities by class only for the classes registered here, so without this
  // the helper below would have no list to count from.
  const ClassDescriptor* listed[] = {&EffectEntity::s_class};
  server.Container().RegisterClassLists(listed, 1);
  client.Container().RegisterClassLists(listed, 1);
  const auto effects = [](EntityWorld& w) {
    std::vector<EffectEntity*> out;
    if (const Vector<EngineEntity*>* list = w.Container().GetEntitiesOfClass(EffectEntity::s_class))
      for (EngineEntity* e : *list)
        if (!e->IsRemoved()) out.push_back(static_cast<EffectEntity*>(e));
    return out;
  };
  DvBaseEntity* a = Spawn("altar");
  a->m_networkId = 12;
  Transform at = Transform::Identity();
  at.position = Vec3(4, 5, 6);
  ASSERT_TRUE(a->SetTransform(at));
  a->FullActivate(false);
  // Drops whatever the activation itself sent, so that the count below covers the effect's
  // notification alone. The activation with false played no effect, or there would be two after
  // the next call.
  g_sent.clear();
  a->PlayFullActivateEffect();
  ASSERT_EQ(effects(server).size(), 1u);
  EXPECT_EQ(effects(server)[0]->GetEffectId(), NameTable::Intern(StringView("effects/flash")));
  EXPECT_EQ(effects(server)[0]->GetTransform().position, Vec3(4, 5, 6));
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].number, u32(DvBaseEntity::kNotifyFullActivateEffect));

  DvBaseEntity* copy = Spawn("altar", "", &client, true);
  ASSERT_TRUE(copy->SetTransform(at));
  // The payload is empty: the client takes the effect from its own definition and the place from
  // its own transform, which is why the copy was moved to the same position first.
  BitStream empty;
  copy->OnEntityNotification(DvBaseEntity::kNotifyFullActivateEffect, empty);
  ASSERT_EQ(effects(client).size(), 1u);
  EXPECT_EQ(effects(client)[0]->GetTransform().position, Vec3(4, 5, 6));
  EXPECT_EQ(g_sent.size(), 1u) << "a client sends nothing";

  DvBaseEntity* crate = Spawn("crate");
  crate->PlayFullActivateEffect();
  EXPECT_EQ(effects(server).size(), 1u) << "no effect key: no effect";
  for (EffectEntity* fx : effects(server)) fx->Remove();
  for (EffectEntity* fx : effects(client)) fx->Remove();
  a->m_networkId = kNoNetworkId;
  Sweep();
}

// Counts the runs of the handler registered for the base class, which captures nothing and so
// needs a global.
int g_baseRuns = 0;
TEST_F(DvBase, PrecacheNamesTheBlowHealthAndClassAssets) {
  PrecacheHandlerTable::Register(BaseEntity::s_class,
                                 [](PreservedAssetSet&, const EntityDef&, const XmlNode*) { ++g_baseRuns; });
  PrecacheHandlerTable::Register(DvBaseEntity::s_class, &DvBaseEntity::Precache);
  g_baseRuns = 0;
  const auto id = [](const char* text) { return NameTable::Intern(StringView(text)); };
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(id("tower")), nullptr));
  EXPECT_EQ(g_baseRuns, 1) << "the base entity's handler first";
  // The order is that in which the handlers collect the names: the death effect, the health
  // effects, the health events, and then the class's own activation and work effects.
  EXPECT_EQ(set.effects,
            (std::vector<u32>{id("boom"), id("smoke"), id("sparks"), id("effects/flash"), id("effects/beam")}));
  const u32 tower = id("models/tower");
  EXPECT_EQ(set.models, std::vector<u32>{tower});
  // A skin is recorded together with its model, since a skin name means nothing alone. "burnt"
  // comes from the health effect, the other two from the faction keys.
  EXPECT_EQ(set.skinnedModels,
            (std::vector<PreservedAssetSet::Skinned>{{tower, id("burnt")}, {tower, id("blue")}, {tower, id("red")}}))
      << "an empty switching skin adds nothing";
  // The handler table is global, so the handlers are taken out again; later tests would otherwise
  // run them.
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
  PrecacheHandlerTable::Register(DvBaseEntity::s_class, nullptr);
}

std::vector<EngineEntity*> g_copied;
TEST_F(DvBase, HidingWithAFadeAsksForTheFadingCopyWhenItHidesHere) {
  BaseEntity::s_levelHooks.fadingCopy = [](BaseEntity& e) { g_copied.push_back(&e); };
  g_copied.clear();
  g_local = 3;
  DvBaseEntity* c = Spawn("crate");
  // Slot 4's bit is set and the call succeeds, but the local player is slot 3 and still sees the
  // entity, so there is nothing to fade here.
  ASSERT_TRUE(c->HideWithFadeForPlayer(4));
  EXPECT_TRUE(g_copied.empty()) << "another player's bit";
  EXPECT_FALSE(c->IsHiddenFlag());
  ASSERT_TRUE(c->HideWithFadeForPlayer(3));
  ASSERT_EQ(g_copied.size(), 1u);
  EXPECT_EQ(g_copied[0], c);
  EXPECT_TRUE(c->IsHiddenFlag());
  // The remaining slots are hidden too, but on this machine the entity is already out of sight,
  // and a second fading copy would make it flash up again.
  c->HideWithFadeAllPlayers();
  EXPECT_EQ(g_copied.size(), 1u) << "already hidden: no second copy";
  // The hook is a static of the base class, which SetUp does not reset.
  BaseEntity::s_levelHooks.fadingCopy = nullptr;
}

TEST_F(DvBase, ScriptMethodsReachTheClass) {
  DvBaseEntity* shrine = Spawn("shrine");
  DvBaseEntity* crate = Spawn("crate");
  sys->PushObject(shrine);
  lua_setglobal(L, "shrine");
  sys->PushObject(crate);
  lua_setglobal(L, "crate");
  // Bad numbers do not stop the script: parameter index 4 is refused and reads back as nil, the
  // sound parameter 7 is clamped to 1 and the speed 9 to 5. EnableWorkEffect without a slot sets
  // the bit of every player.
  EXPECT_EQ(Run("shrine:SetHiddenForPlayer(3, true) shrine:SetScriptParams(2, 'gate') "
                "shrine:SetScriptParams(4, 'x') shrine:EnableWorkEffect(true) shrine:SetWorkSoundParam(7) "
                "shrine:SetAnimatedMockSpeed(9) shrine:SetRedirectDamage(crate) "
                "p2 = shrine:GetScriptParams(2) p4 = shrine:GetScriptParams(4)"),
            "ok");
  EXPECT_EQ(shrine->m_hiddenMask, 1u << 3);
  EXPECT_EQ(shrine->m_workEffectMask, DvBaseEntity::kAllPlayers);
  EXPECT_FLOAT_EQ(shrine->m_workSoundParam, 1.0f);
  EXPECT_FLOAT_EQ(shrine->m_animatedMockSpeed, 5.0f);
  EXPECT_EQ(GetRedirectDamageTarget(shrine), crate);
  lua_getglobal(L, "p2");
  EXPECT_STREQ(lua_tostring(L, -1), "gate");
  lua_getglobal(L, "p4");
  EXPECT_TRUE(lua_isnil(L, -1)) << "index 4: nil";
  lua_pop(L, 2);
  // Passing nil takes the redirection away again. The shrine is revivable, so it is still a valid
  // object for the script when Revive is called after its death.
  EXPECT_EQ(Run("shrine:SetRedirectDamage(nil) shrine:Suicide()"), "ok");
  EXPECT_EQ(GetRedirectDamageTarget(shrine), nullptr);
  EXPECT_TRUE(shrine->IsDead());
  EXPECT_EQ(Run("shrine:Revive()"), "ok");
  EXPECT_FALSE(shrine->IsDead());
}
}  // namespace
}  // namespace Game_Entity_DvBaseEntity_test
