// The car hero's time-driven rules on a fake clock: a green flame drains per tick down to its minimum, a
// rogue gains per enemy that does not face it (or one unit), picks the nearest but counts nothing while
// penalised, a broodmother's owned drones, a pointer on cooldown drains every frame, a dynamo's speed
// threshold, a hawk eye that loses its mark when the driver switches targets.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarHeroStats.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Car_CarHero_test {
namespace carhero_test {

using car_test::CarFixture;
using H = CarHeroMechanics;

std::vector<EntityHandle> s_drones;
EngineEntity* s_player = nullptr;

class CarHero : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_drones.clear();
    s_player = nullptr;
    m_saved = Gameplay();
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  }
  void TearDown() override {
    Gameplay() = m_saved;
    CarHeroHooks() = CarHeroServices{};
    CarFixture::TearDown();
  }
  Car* HeroCar(CarHeroDef& def) {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->SetRelationshipGroup(1));
    car->m_hero.def = &def;
    return car;
  }
  Car* Enemy(const Vec3& at, bool facing) {
    Car* e = MakeCar(at);
    EXPECT_TRUE(e->SetRelationshipGroup(2));
    if (facing) {
      Transform t = e->GetTransform();
      t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);
      e->SetTransform(t);
    }
    return e;
  }
  static void Tick(Car* car, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    car->UpdateHero();
  }
  GameplayHooks m_saved;
};

TEST_F(CarHero, AGreenFlameDrainsPerTickDownToItsMinimum) {
  CarHeroDef def;
  def.mechanics = H::GreenFlame;
  def.energy_loss = 5.0f;
  def.tick = 1.0f;
  def.min_value = 2.0f;
  Car* car = HeroCar(def);
  car->m_hero.energy = 20.0f;
  car->UpdateHero();  // the first frame is a due tick
  EXPECT_FLOAT_EQ(car->m_hero.energy, 15.0f);
  Tick(car, 0.5);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 15.0f);
  Tick(car, 0.5);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 10.0f);
  for (int i = 0; i < 4; ++i) Tick(car, 1.0);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 2.0f);
  // A client copy keeps the replicated energy.
  car->m_hero.energy = 20.0f;
  car->m_stateFlags |= ENTITY_REPLICA;
  Tick(car, 1.0);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 20.0f);
  car->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(CarHero, AnActiveScavengerMendsItsCarAsItsOwnHealer) {
  CarHeroDef def;
  def.mechanics = H::Scavenger;
  def.param = 15.0f;
  def.tick = 1.0f;
  Car* car = HeroCar(def);
  ASSERT_NE(car, nullptr);
  HealthComponent* health = HealthComponentType::Get(car);
  ASSERT_NE(health, nullptr);
  health->resists.health = health->resists.maxHealth - 20.0f;
  car->m_hero.energy = 50.0f;
  car->m_hero.SetActive(true);
  car->UpdateHero();  // a due tick: the heal names the car as its healer (none would trap)
  EXPECT_FLOAT_EQ(health->resists.health, health->resists.maxHealth - 5.0f);
  car->UpdateHero();  // not due: nothing more
  EXPECT_FLOAT_EQ(health->resists.health, health->resists.maxHealth - 5.0f);
  Tick(car, 1.0);  // the next tick fills up to the maximum only
  EXPECT_FLOAT_EQ(health->resists.health, health->resists.maxHealth);
}

TEST_F(CarHero, ARogueGainsFromEnemiesThatDoNotFaceIt) {
  CarHeroDef def;
  def.mechanics = H::Rogue;
  def.param = 30.0f;
  def.progress_unit = 2.0f;
  def.activation_threshold = 100.0f;
  def.dead_zone_yaw = 0.5f;
  Car* car = HeroCar(def);
  Car* a = Enemy(Vec3(0, 0.3f, -10), false);
  Car* b = Enemy(Vec3(6, 0.3f, -12), false);
  Car* watcher = Enemy(Vec3(0, 0.3f, -5), true);  // nearest, but faces the rogue
  car->UpdateHero();
  EXPECT_FLOAT_EQ(car->m_hero.energy, 4.0f) << "two enemies: 2 x progress unit";
  EXPECT_EQ(Game::ResolveEntityReference(car->m_hero.target), a);
  def.one_unit_per_tick = true;
  Tick(car, 1.0);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 6.0f);
  // The nearest qualifying enemy is the target; an own cooldown counts nothing and drains.
  def.energy_loss = 1.0f;
  car->m_hero.SetTargetCooldown(car->Handle(), 5.0f, 0, 0);
  Tick(car, 1.0);
  EXPECT_TRUE(car->m_hero.penalty);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 5.0f);
  EXPECT_EQ(Game::ResolveEntityReference(car->m_hero.target), a);
  (void)b;
  (void)watcher;
}

TEST_F(CarHero, ABroodmotherCountsItsOwnDrones) {
  CarHeroDef def;
  def.mechanics = H::Broodmother;
  def.param = 20.0f;
  def.progress_units[0] = 2.0f;
  Car* car = HeroCar(def);
  for (int i = 0; i < 3; ++i) {
    Car* drone = MakeCar(Vec3(5.0f + 3.0f * i, 0.3f, 0));
    drone->m_ownerCar = car->Handle();
    s_drones.push_back(drone->Handle());
  }
  CarHeroHooks().broodCandidates = [](Car&, void (*visit)(EngineEntity*, u32, void*), void* context) {
    for (EntityHandle h : s_drones) visit(EntityIdTable::Get(h), 0, context);
  };
  car->UpdateHero();
  EXPECT_FLOAT_EQ(car->m_hero.energy, 6.0f);
  def.one_unit_per_tick = true;
  Tick(car, 1.0);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 8.0f);
}

TEST_F(CarHero, APointerOnCooldownDrainsEveryFrame) {
  CarHeroDef def;
  def.mechanics = H::Pointer;
  def.energy_loss = 1.0f;
  def.tick = 10.0f;
  Car* car = HeroCar(def);
  car->m_hero.energy = 10.0f;
  car->m_hero.SetTargetCooldown(car->Handle(), 5.0f, 0, 0);
  car->UpdateHero();
  Tick(car, 0.016);
  Tick(car, 0.016);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 7.0f);
  EXPECT_TRUE(car->m_hero.penalty);
}

TEST_F(CarHero, ADynamoNeedsItsThresholdSpeed) {
  CarHeroDef def;
  def.mechanics = H::Dynamo;
  def.param = -1.0f;
  def.progress_unit = 3.0f;
  def.energy_loss = 1.0f;
  Car* car = HeroCar(def);
  ASSERT_NE(car->Vehicle(), nullptr);
  car->Vehicle()->maxSpeed = 20.0f;
  car->m_hero.energy = 10.0f;
  car->UpdateHero();  // standing: below 10 m/s
  EXPECT_FLOAT_EQ(car->m_hero.energy, 9.0f);
  car->Vehicle()->maxSpeed = 0.0f;
  Tick(car, 1.0);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 9.0f) << "a vehicle whose speed is 0: nothing";
}

TEST_F(CarHero, AHawkEyeLosesItsMarkWhenTheTargetChanges) {
  CarHeroDef def;
  def.mechanics = H::HawkEye;
  def.progress_unit = 5.0f;
  def.activation_threshold = 10.0f;
  Car* car = HeroCar(def);
  s_player = car;
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
  car->m_ownerPlayer = 0;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 0));
  Car* first = Enemy(Vec3(0, 0.3f, -20), false);
  Car* second = Enemy(Vec3(5, 0.3f, -20), false);
  car->m_controlState.controlEntity = Game::MakeEntityReference(first);
  car->UpdateHero();
  EXPECT_EQ(Game::ResolveEntityReference(car->m_hero.target), first);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 5.0f);
  car->m_controlState.controlEntity = Game::MakeEntityReference(second);
  Tick(car, 0.1);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 0.0f) << "the old mark is lost at once";
  EXPECT_EQ(Game::ResolveEntityReference(car->m_hero.target), nullptr);
  Tick(car, 0.1);
  EXPECT_EQ(Game::ResolveEntityReference(car->m_hero.target), second);
}

// The hero's sounds go to the owning player only: the charge sound once per crossing of the threshold,
// the activation and deactivation sounds with their switches and with a drain that empties an active
// hero; the gain stops at the maximum and only what was added is counted.
TEST_F(CarHero, EnergySoundsGoToTheOwningPlayerAndTheCountersSeeWhatWasAdded) {
  CarHeroDef def;
  def.name = NameTable::Intern(StringView("Blaze"));
  def.min_value = 0.0f;
  def.max_value = 100.0f;
  def.activation_threshold = 50.0f;
  def.energy_loss_active = 60.0f;
  Car* car = HeroCar(def);
  ASSERT_NE(car, nullptr);
  car->m_hero.owner = car->Handle();
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  s_player = car;  // the hero's player, slot 3, drives it
  Gameplay().playerEntity = [](i32 slot) { return slot == 3 ? s_player : nullptr; };
  CarHeroStats::Activate();
  Gameplay().localPlayerSlot = [] { return 0; };
  FakeNetworkSystem net(true);
  auto keys = [&net] {
    std::vector<std::string> out;
    for (const auto& m : net.sent) {
      EXPECT_EQ(m.client, 3);
      BitStream r(m.bytes.data(), static_cast<u32>(m.bytes.size()));
      EXPECT_EQ(r.ReadU8Value(), 164u);
      EXPECT_EQ(r.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("PlayCarHeroSound")));
      r.ReadCompactIndex();
      char name[32] = {}, key[64] = {};
      EXPECT_TRUE(r.ReadCString(name, sizeof name));
      EXPECT_STREQ(name, "Blaze");
      EXPECT_TRUE(r.ReadCString(key, sizeof key));
      out.emplace_back(key);
    }
    return out;
  };
  car->m_hero.energy = 40.0f;
  car->m_hero.AddEnergy(10.0f);
  car->m_hero.AddEnergy(5.0f);
  EXPECT_EQ(keys(), (std::vector<std::string>{"hero_charge_sound"}));
  car->m_hero.AddEnergy(100.0f);
  EXPECT_FLOAT_EQ(car->m_hero.energy, 100.0f);
  const CarHeroStatsRecord* stats = CarHeroStats::Find(3);
  ASSERT_NE(stats, nullptr);
  EXPECT_FLOAT_EQ(stats->totalEnergy, 60.0f);
  net.sent.clear();
  car->m_hero.SetActive(true);
  car->m_hero.AddEnergy(5.0f);  // no charge while active
  car->m_hero.Drain();
  EXPECT_TRUE(car->m_hero.active);
  car->m_hero.Drain();
  EXPECT_FLOAT_EQ(car->m_hero.energy, 0.0f);
  EXPECT_FALSE(car->m_hero.active);
  EXPECT_EQ(keys(), (std::vector<std::string>{"hero_activation_sound", "hero_deactivation_sound"}));
  EXPECT_EQ(CarHeroStats::Find(3)->activationCount, 1u);
  // The listen server's own player hears it here: nothing is sent.
  Gameplay().localPlayerSlot = [] { return 3; };
  net.sent.clear();
  car->m_hero.SetActive(true);
  EXPECT_TRUE(net.sent.empty());
  CarHeroStats::Deactivate();
}

// Cooldowns are kept per target: none for "no target", which is always ready; another target's entry
// is replaced in place and holds until its time.
TEST_F(CarHero, CooldownsHoldPerTargetAndNoTargetIsAlwaysReady) {
  CarHeroDef def;
  Car* car = HeroCar(def);
  Car* other = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_TRUE(car && other);
  CarHeroState& h = car->m_hero;
  const f64 now = g_FrameTimer.gameTime;
  h.SetTargetCooldown(kNoEntityHandle, 5.0f, 1, 2);
  EXPECT_TRUE(h.cooldowns.Empty());
  EXPECT_TRUE(h.IsTargetReady(kNoEntityHandle, now));
  h.SetTargetCooldown(other->Handle(), 5.0f, 1, 2);
  h.SetTargetCooldown(other->Handle(), 2.0f, 3, 4);
  ASSERT_EQ(h.cooldowns.Size(), 1u);
  EXPECT_EQ(h.cooldowns[0].values[0], 3);
  EXPECT_FALSE(h.IsTargetReady(other->Handle(), now + 1.9));
  EXPECT_TRUE(h.IsTargetReady(other->Handle(), now + 2.0));
  EXPECT_TRUE(h.IsTargetReady(car->Handle(), now));
}

// The icon over another player's car on a viewing client: the active hero's own icon, else the ally
// damage bonus mark over an enemy; nothing without a HUD component, for the viewer's own car or with no
// viewed slot. An icon left by a hero that is no longer active is cleared.
TEST_F(CarHero, TheHudIconFollowsTheHeroOnAViewingClient) {
  CarHeroDef def;
  def.active_icon = NameTable::Intern(StringView("hero_active_icon"));
  Car* car = HeroCar(def);
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  static i32 s_local = 0, s_viewed = 0;
  Gameplay().localPlayerSlot = [] { return s_local; };
  const auto savedViewed = CarPresentation().viewedPlayerSlot;
  CarPresentation().viewedPlayerSlot = [] { return s_viewed; };
  car->m_stateFlags |= ENTITY_REPLICA;  // a client's copy: only the icon is managed
  const u32 local = NameTable::Intern(StringView("svg_icn_local_point_48x48"));

  car->m_hero.active = true;
  car->UpdateHero();
  EXPECT_EQ(car->m_heroHudIcon, 0u) << "no HUD component";
  ASSERT_NE(HudComponentType::GetOrAdd(car), nullptr);
  struct Case {
    i32 local, viewed;
    bool active;
    u32 before;
    u32 icon;
    const char* what;
  } cases[] = {
      {0, 0, true, 0, def.active_icon, "an active hero of another player"},
      {0, 0, false, def.active_icon, 0, "the hero went out: the icon is cleared"},
      {3, 3, true, 0, 0, "the viewer's own car"},
      {0, 3, true, 0, 0, "the spectated player's own car"},
      {-1, 0, true, 0, 0, "no local player: nobody is viewed"},
      {0, 0, true, local, local, "a set icon stays while the hero is active"},
  };
  for (const Case& c : cases) {
    s_local = c.local;
    s_viewed = c.viewed;
    car->m_hero.active = c.active;
    car->m_heroHudIcon = c.before;
    car->UpdateHero();
    EXPECT_EQ(car->m_heroHudIcon, c.icon) << c.what;
  }

  // The ally damage bonus marks an enemy of the viewer (a viewer without a car counts as one).
  EntityDef record;
  record.classRecord = &AuraEntity::s_class;
  record.nameId = NameTable::Intern(StringView("aura"));
  AuraDef bonus;
  bonus.kind = static_cast<u32>(SpellAuraType::CAR_HERO_ALLIES_DAMAGE_BONUS);
  AuraEntity* aura = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
      &record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID,
      nullptr, false));
  ASSERT_NE(aura, nullptr);
  aura->m_auraDef = &bonus;
  AuraHolderComponentType::GetOrAdd(car)->attachedAuras.PushBack(aura->Handle());
  Car* viewer = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(viewer, nullptr);
  s_player = viewer;
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
  s_local = s_viewed = 0;
  car->m_hero.active = false;
  car->m_heroHudIcon = 0;
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  ASSERT_TRUE(viewer->SetRelationshipGroup(1));  // a friend of the viewer: no mark
  car->UpdateHero();
  EXPECT_EQ(car->m_heroHudIcon, 0u);
  ASSERT_TRUE(viewer->SetRelationshipGroup(2));
  car->UpdateHero();
  EXPECT_EQ(car->m_heroHudIcon, local);
  car->m_heroHudIcon = 0;
  s_player = nullptr;  // the viewer has no car
  car->UpdateHero();
  EXPECT_EQ(car->m_heroHudIcon, local);
  car->m_stateFlags &= ~ENTITY_REPLICA;
  aura->Remove();
  CarPresentation().viewedPlayerSlot = savedViewed;
}

}  // namespace carhero_test
}  // namespace Game_Car_CarHero_test
