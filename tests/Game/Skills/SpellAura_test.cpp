// Spell auras in a running world: their life (timed, unlimited, targetless area auras), the periodic
// tick's cadence and the damage floor, diminishing within one window, and the snapshot record between
// a server's aura and a client's copy, with the counts and indices a client refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_SpellAura_test {
namespace {

const char* const kAuraDefs = R"(
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.AuraHolderEntity = { class = "BaseEntity" }
Def.EffectEntity = { class = "EffectEntity" }
Def.TestCar.damageable = true
Def.TestCabin.damageable = true
)";

const char* const kSpells =
    "<SpellList>"
    "<Spell name=\"Shield5\" aura=\"PROTECTION\" duration=\"5\"/>"
    "<Spell name=\"Forever\" aura=\"PROTECTION\"/>"
    "<Spell name=\"Field\" aura=\"SLOW_MOVEMENT\" aura_target=\"ENEMIES_AROUND\" aura_range=\"5\" duration=\"3\"/>"
    "<Spell name=\"Regen\" aura=\"HEAL_PERIODIC\" aura_param=\"10\" period=\"1\"/>"
    "<Spell name=\"Dim\" target=\"TARGET_CAR\" aura=\"STUN\" duration=\"4\" aura_diminish_time=\"10\"/>"
    "<Spell name=\"Stacked\" target=\"TARGET_CAR\" aura=\"STUN\" duration=\"9\" max_stack=\"4\"/>"
    "<Spell name=\"Marked\" target=\"TARGET_CAR\" aura=\"STUN\" duration=\"9\" aura_target_fx=\"fx_mark\""
    " aura_apply_fx=\"fx_apply\" aura_fx=\"fx_aura\"/>"
    "<Spell name=\"Tether\" target=\"TARGET_CAR\" aura=\"PULL_TO_CASTER_PERIODIC\" duration=\"4\" aura_range=\"50\""
    " velocity_base=\"3\" fading_power=\"0\"/>"
"<Spell name=\"Burn\" target=\"TARGET_CAR\" aura=\"DAMAGE_PERIODIC\" aura_param=\"10\" aura_param2=\"0.3\""
    " period=\"1\"/>"
    "<Spell name=\"Rust\" target=\"TARGET_CAR\" aura=\"DAMAGE_PARTS_PERIODIC\" aura_param=\"0.5\" aura_param2=\"0.25\""
    " period=\"1\"/>"
    "<Spell name=\"Turn\" target=\"TARGET_CAR\" aura=\"HEAL_PERIODIC\" aura_param=\"5\" one_at_a_time=\"1\"/>"
    "</SpellList>";

class SpellAuraTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kAuraDefs);
    StartYard();
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(kSpells, std::strlen(kSpells)));
    SpellDefTable::Get().Load(doc);
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.25f;
  }
  void TearDown() override {
    SpellDefTable::Get().Clear();
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  Car* GroupCar(const Vec3& at, i32 group) {
    Car* car = MakeCar(at, false, false);
    if (car) {
      car->SetRelationshipGroup(group);
      AuraHolderComponentType::GetOrAdd(car);
    }
    return car;
  }
  static SpellAuraEntity* Cast(const char* spell, Car* from, EngineEntity* target = nullptr) {
    SpellCastRequest r;
    r.spell = SpellDefTable::Get().FindByName(StringView(spell));
    r.castingEntity = from;
    r.caster = from->Handle();
    r.targetEntity = target;
    r.position = from->GetCenter();
    AuraEntity* aura = nullptr;
    EXPECT_TRUE(CastSpell(r, &aura)) << spell;
    return AsSpellAura(aura);
  }
  static void Advance(SpellAuraEntity* aura, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    aura->Think();
  }
};

TEST_F(SpellAuraTest, LifeOfTimedUnlimitedAndAreaAuras) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  SpellAuraEntity* timed = Cast("Shield5", me);
  SpellAuraEntity* forever = Cast("Forever", me);
  SpellAuraEntity* field = Cast("Field", me);  // no enemy in range, none needed
  ASSERT_TRUE(timed && forever && field);
  EXPECT_TRUE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(me), static_cast<u32>(SpellAuraType::PROTECTION)));
  EXPECT_EQ(field->m_targets.Size(), 0u);
  // The aura carries its spell's target rule (the car debug window names it).
  EXPECT_EQ(field->m_targetKind, static_cast<i32>(SpellAuraTarget::ENEMIES_AROUND));
  EXPECT_EQ(timed->m_targetKind, static_cast<i32>(SpellAuraTarget::SELF));
  Advance(timed, 4.9);
  forever->Think();
  field->Think();
  EXPECT_FALSE(timed->IsRemoved());
  EXPECT_TRUE(field->IsRemoved());  // 3 s are up
  Advance(timed, 0.1);
  EXPECT_TRUE(timed->IsRemoved());
  Advance(forever, 1000.0);
  EXPECT_FALSE(forever->IsRemoved());
  // Ended auras no longer affect the car; the unlimited one still does.
  EXPECT_EQ(AuraHolderComponent::Get(me)->auras.Size(), 1u);
}

TEST_F(SpellAuraTest, AreaAuraFollowsItsTargets) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(3, 1, 0), 2);
  // The game UI hears of each target the aura reaches.
  static u32 s_applied = 0;
  static EngineEntity* s_target = nullptr;
  s_applied = 0;
  GetSpellAuraUiHooks().auraApplied = [](SpellAuraEntity&, BaseEntity& t) { ++s_applied, s_target = &t; };
  SpellAuraEntity* field = Cast("Field", me);
  GetSpellAuraUiHooks() = SpellAuraUiHooks{};
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->m_targets.Size(), 1u);
  EXPECT_EQ(s_applied, 1u);
  EXPECT_EQ(s_target, foe);
  EXPECT_TRUE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(foe), static_cast<u32>(SpellAuraType::SLOW_MOVEMENT)));
  Transform away = foe->GetTransform();
  away.position.x = 50.0f;
  foe->SetTransform(away);
  Advance(field, 0.25);
  EXPECT_EQ(field->m_targets.Size(), 0u);
  EXPECT_FALSE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(foe), static_cast<u32>(SpellAuraType::SLOW_MOVEMENT)));
}

// Period 1 at 0.25 s frames: a tick at creation, the next in the fourth think.
TEST_F(SpellAuraTest, TickCadence) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  HealthComponent* h = HealthComponentType::Get(me);
  ASSERT_NE(h, nullptr);
  h->resists.maxHealth = 1000.0f;
  h->resists.health = 100.0f;
  SpellAuraEntity* regen = Cast("Regen", me);
  ASSERT_NE(regen, nullptr);
  EXPECT_EQ(h->Health(), 110.0f);
  const f32 expected[] = {110.0f, 110.0f, 110.0f, 120.0f, 120.0f, 120.0f, 120.0f, 130.0f};
  for (f32 e : expected) {
    Advance(regen, 0.25);
    EXPECT_EQ(h->Health(), e);
  }
}

TEST_F(SpellAuraTest, PullGuards) {
  SpellAuraDef a;
  a.aura_range = 10.0f;
  a.fading_power = 1.0f;
  a.velocity_base = 2.0f;
  a.velocity_time = 4.0f;
  a.velocity_mass = 1000.0f;
  Vec3 d;
  // 5 m away, half the time gone, 1000 kg: falloff 0.5, w = 2 + 2 + 1 = 5, over 0.1 s: 0.25 m/s.
  ASSERT_TRUE(PullVelocityDelta(a, Vec3(0, 0, 0), Vec3(5, 0, 0), 1000.0f, 0.5f, 0.1f, &d));
  EXPECT_NEAR(d.x, -0.25f, 1e-5f);
  EXPECT_EQ(d.y, 0.0f);
  // At the caster (no direction), past the range, a zero range, too heavy: no push, never a NaN.
  EXPECT_FALSE(PullVelocityDelta(a, Vec3(1, 1, 1), Vec3(1, 1, 1), 1000.0f, 0.5f, 0.1f, &d));
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_FALSE(PullVelocityDelta(a, Vec3(), Vec3(11, 0, 0), 1000.0f, 0.5f, 0.1f, &d));
  SpellAuraDef zero = a;
  zero.aura_range = 0.0f;
  EXPECT_FALSE(PullVelocityDelta(zero, Vec3(), Vec3(0, 0, 0.5f), 1000.0f, 0.5f, 0.1f, &d));
  SpellAuraDef capped = a;
  capped.max_mass = 500.0f;
  EXPECT_FALSE(PullVelocityDelta(capped, Vec3(), Vec3(5, 0, 0), 1000.0f, 0.5f, 0.1f, &d));
}

Vec3 g_pushed;
TEST_F(SpellAuraTest, PullMovesTheTargetTowardTheCaster) {
  GetSpellAuraPhysics().dynamicMass = [](EngineEntity&, f32* m) { return *m = 1000.0f, true; };
  GetSpellAuraPhysics().addVelocity = [](EngineEntity&, const Vec3& d) { g_pushed = g_pushed + d; };
  g_pushed = Vec3();
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  SpellAuraEntity* tether = Cast("Tether", me, foe);
  ASSERT_NE(tether, nullptr);
  // The pull belongs to the physics step, not the think.
  Advance(tether, 0.25);
  EXPECT_EQ(g_pushed.x, 0.0f);
  EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(tether));
  tether->OnPrePhysicsUpdate(0.25f, 0, 1);
  GetSpellAuraPhysics() = SpellAuraPhysics{};
  EXPECT_NEAR(g_pushed.x, -3.0f * 0.25f, 1e-4f);  // falloff 1 at power 0, w = 3
}

// Without installed hooks the pull changes the target's own dynamic body: the test car's body speeds
// toward the caster by falloff x w x dt.
TEST_F(SpellAuraTest, PullChangesTheBodyVelocity) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = MakeCar(Vec3(10, 1, 0));
  ASSERT_NE(foe, nullptr);
  foe->SetRelationshipGroup(2);
  AuraHolderComponentType::GetOrAdd(foe);
  ASSERT_TRUE(foe->GetRigidObject() && foe->GetRigidObject()->mainBody);
  SpellAuraEntity* tether = Cast("Tether", me, foe);
  ASSERT_NE(tether, nullptr);
  const Vec3 before = foe->GetLinearVelocity();
  tether->OnPrePhysicsUpdate(0.5f, 0, 1);
  const Vec3 after = foe->GetLinearVelocity();
  EXPECT_NEAR(after.x - before.x, -3.0f * 0.5f, 1e-3f);
  EXPECT_NEAR(after.z - before.z, 0.0f, 1e-4f);
}

// The caster car's outgoing damage multiplier scales every periodic tick.
TEST_F(SpellAuraTest, PeriodicDamageTakesTheCasterCarsMultiplier) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  me->m_damageFactors.generalBonus = 1.0f;  // twice the damage
  HealthComponent* h = HealthComponentType::Get(foe);
  ASSERT_NE(h, nullptr);
  h->resists.maxHealth = 100.0f;
  h->resists.health = 100.0f;
  ASSERT_NE(Cast("Burn", me, foe), nullptr);
  EXPECT_FLOAT_EQ(h->Health(), 80.0f);
}

TEST_F(SpellAuraTest, PeriodicDamageKeepsTheFloor) {
  struct Case {
    f32 param, param2, health, expected;
  } cases[] = {{10, 0.3f, 35, 5}, {10, 0.3f, 30, 0}, {10, 0.3f, 29, 0}, {10, 0, 35, 10}, {10, 0.3f, 100, 10}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(PeriodicDamageAmount(1.0f, 1, c.param, c.param2, c.health, 100.0f), c.expected) << c.health;
  EXPECT_FLOAT_EQ(PeriodicDamageAmount(1.5f, 2, 10, 0, 100, 100), 30.0f);
}

// The tick's damage reaches a damageable target's health: 35 of 100 with p 10 and p2 0.3 loses 5 at
// the cast, then nothing while it stays at 30.
TEST_F(SpellAuraTest, PeriodicDamageHurtsTheTarget) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  HealthComponent* h = HealthComponentType::Get(foe);
  ASSERT_NE(h, nullptr);
  h->resists.maxHealth = 100.0f;
  h->resists.health = 35.0f;
  SpellAuraEntity* burn = Cast("Burn", me, foe);
  ASSERT_NE(burn, nullptr);
  EXPECT_FLOAT_EQ(h->Health(), 30.0f);
  for (int i = 0; i < 8; ++i) Advance(burn, 0.25);
  EXPECT_FLOAT_EQ(h->Health(), 30.0f);
  // Healed above the floor, the next tick takes its full 10 again.
  h->resists.health = 80.0f;
  for (int i = 0; i < 4; ++i) Advance(burn, 0.25);
  EXPECT_FLOAT_EQ(h->Health(), 70.0f);
}

TEST_F(SpellAuraTest, PartsDamageTakesAShareDownToTheFloor) {
  struct Case {
    f32 param, param2, health, expected;
  } cases[] = {{0.5f, 0.25f, 400, 200}, {0.5f, 0.25f, 200, 100}, {0.5f, 0.25f, 100, 0}, {0.5f, 0, 10, 5},
               {2.0f, 0, 10, 10}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(PeriodicPartDamageAmount(1.0f, 1, c.param, c.param2, c.health, 400.0f), c.expected) << c.health;

  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  CarPart* cabin = foe->PartAt(0);
  HealthComponent* h = HealthComponentType::GetOrAdd(cabin);
  ASSERT_NE(h, nullptr);
  h->InitFromDef();
  ASSERT_FLOAT_EQ(h->MaxHealth(), 400.0f);
  SpellAuraEntity* rust = Cast("Rust", me, foe);
  ASSERT_NE(rust, nullptr);
  EXPECT_FLOAT_EQ(h->Health(), 200.0f);  // half of 400 at the cast
  for (int i = 0; i < 4; ++i) Advance(rust, 0.25);
  EXPECT_FLOAT_EQ(h->Health(), 100.0f);  // held at a quarter of 400
  for (int i = 0; i < 4; ++i) Advance(rust, 0.25);
  EXPECT_FLOAT_EQ(h->Health(), 100.0f);
  // A part whose item tags the spell ignores is spared.
  rust->Remove();
  h->resists.health = 400.0f;
  const_cast<SpellDef*>(SpellDefTable::Get().FindByName(StringView("Rust")))->aura.ignore_item_tags = 4;
  GetSpellAuraItemTags().tagsOf = [](const EngineEntity&) -> u64 { return 6; };
  SpellAuraEntity* spared = Cast("Rust", me, foe);
  GetSpellAuraItemTags() = SpellAuraItemTags{};
  ASSERT_NE(spared, nullptr);
  EXPECT_FLOAT_EQ(h->Health(), 400.0f);
}

// aura_diminish_time 10, duration 4: casts at 0, 5 and 8 s give 4 s, 2 s, then nothing.
TEST_F(SpellAuraTest, DiminishingWithinOneWindow) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  SpellAuraEntity* first = Cast("Dim", me, foe);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_duration, 4.0f);
  Advance(first, 5.0);
  ASSERT_TRUE(first->IsRemoved());
  SpellAuraEntity* second = Cast("Dim", me, foe);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->m_duration, 2.0f);
  Advance(second, 3.0);
  ASSERT_TRUE(second->IsRemoved());
  EXPECT_EQ(Cast("Dim", me, foe), nullptr);
}

// An aura is named after its holder and spell with the container's next free number; a holder that
// refuses auras takes no new one and keeps those it holds.
TEST_F(SpellAuraTest, NamedAfterTheHolderAndRefusedWhileTheHolderRefuses) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  const auto name = [](const SpellAuraEntity* a) {
    return std::string(a && a->m_name ? NameTable::GetText(a->m_name) : "");
  };
  SpellAuraEntity* mine = Cast("Shield5", me);
  SpellAuraEntity* theirs = Cast("Shield5", foe);
  SpellAuraEntity* other = Cast("Forever", me);
  EXPECT_EQ(name(mine), "TestCar_Shield5_1");
  EXPECT_EQ(name(theirs), "TestCar_Shield5_2");
  EXPECT_EQ(name(other), "TestCar_Forever_1");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->World()->Container().FindFirstByName(StringView("TestCar_Shield5_1")), mine);

  AuraHolderComponent* holder = AuraHolderComponent::Get(foe);
  ASSERT_NE(holder, nullptr);
  holder->refusesAuras = true;
  EXPECT_EQ(Cast("Dim", me, foe), nullptr);
  EXPECT_EQ(holder->auras.Size(), 1u);  // its own shield stays
  EXPECT_FALSE(theirs->IsRemoved());
  holder->refusesAuras = false;
  EXPECT_NE(Cast("Dim", me, foe), nullptr);
}

// A target's effect lives while it is a target; the aura's own effect follows the holder.
TEST_F(SpellAuraTest, TargetEffects) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  SpellAuraEntity* aura = Cast("Marked", me, foe);
  ASSERT_NE(aura, nullptr);
  // The holder is the target itself: no target effect on it, the aura's effect exists.
  EXPECT_EQ(aura->m_targetEffects.Size(), 0u);
  EXPECT_NE(EffectEntity::FromHandle(aura->m_auraEffect), nullptr);
  Car* other = GroupCar(Vec3(12, 1, 0), 2);
  SpellTargetList both;
  both.PushBack(foe);
  both.PushBack(other);
  aura->SetTargets(both);
  ASSERT_EQ(aura->m_targetEffects.Size(), 1u);
  EffectEntity* mark = EffectEntity::FromHandle(aura->m_targetEffects[0].effect);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Parent(), other);
  // The mark faces the aura (on foe, toward -x), and turns with it when the target moves.
  auto forward = [&] { return mark->GetLocalTransform().rotation.Rotate(Vec3(0, 0, -1)); };
  EXPECT_NEAR(forward().x, -1.0f, 1e-3f);
  Transform moved = other->GetTransform();
  moved.position = Vec3(aura->GetTransform().position.x, moved.position.y, aura->GetTransform().position.z + 6.0f);
  other->SetTransform(moved);
  aura->Think();
  EXPECT_NEAR(forward().z, -1.0f, 1e-3f);
  EXPECT_NEAR(forward().x, 0.0f, 1e-3f);
  aura->Remove();
  EXPECT_EQ(aura->m_targetEffects.Size(), 0u);
}

// A target the holder's component dispels the aura from loses its mark; the aura goes on with the rest.
TEST_F(SpellAuraTest, ADispelledTargetLosesItsMark) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  Car* other = GroupCar(Vec3(12, 1, 0), 2);
  SpellAuraEntity* aura = Cast("Marked", me, foe);
  ASSERT_NE(aura, nullptr);
  SpellTargetList both;
  both.PushBack(foe);
  both.PushBack(other);
  aura->SetTargets(both);
  ASSERT_EQ(aura->m_targetEffects.Size(), 1u);
  AuraHolderComponent::Get(other)->RemoveAurasOfKind(static_cast<u32>(SpellAuraType::STUN));
  EXPECT_FALSE(aura->IsRemoved());
  EXPECT_EQ(aura->m_targets.Size(), 1u);
  EXPECT_EQ(aura->m_targetEffects.Size(), 0u);
}

// One at a time: a second aura of the kind waits (no ticks) until the working one goes.
TEST_F(SpellAuraTest, OneAtATime) {
  Car* a = GroupCar(Vec3(0, 1, 0), 1);
  Car* b = GroupCar(Vec3(5, 1, 0), 1);
  Car* target = GroupCar(Vec3(10, 1, 0), 2);
  HealthComponent* h = HealthComponentType::Get(target);
  ASSERT_NE(h, nullptr);
  h->resists.maxHealth = 1000.0f;
  h->resists.health = 100.0f;
  SpellAuraEntity* first = Cast("Turn", a, target);
  SpellAuraEntity* second = Cast("Turn", b, target);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->IsWaiting());
  EXPECT_TRUE(second->IsWaiting());
  EXPECT_EQ(h->Health(), 105.0f);  // only the first ticked
  first->Remove();
  EXPECT_FALSE(second->IsWaiting());
}

TEST_F(SpellAuraTest, SnapshotRecordOnAClient) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  me->m_networkId = 7;
  foe->m_networkId = 9;
  SpellAuraEntity* server = Cast("Stacked", me, foe);
  ASSERT_NE(server, nullptr);
  Cast("Stacked", me, foe);  // 2 stacks
  ASSERT_EQ(server->m_stacks, 2u);
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  SnapshotContext write;
  server->WriteNetState(write, out);

  // The client's copy: a fresh aura of its own world, the server clock 100 s ahead.
  SpellAuraEntity* client = AsSpellAura(Make("SpellAuraEntity", At(Vec3()), nullptr));
  ASSERT_NE(client, nullptr);
  client->m_stateFlags |= ENTITY_REPLICA;
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime + 100.0;
  read.lookup.find = [](void* ctx, u32 id) -> EngineEntity* {
    Car** cars = static_cast<Car**>(ctx);
    return id == 7 ? cars[0] : id == 9 ? cars[1] : nullptr;
  };
  Car* cars[2] = {me, foe};
  read.lookup.context = cars;
  BitStreamDelta in;
  in.inStream = &bytes;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_EQ(client->m_spell, server->m_spell);
  EXPECT_EQ(client->GetHolder(), foe);
  EXPECT_EQ(client->m_stacks, 2u);
  EXPECT_NEAR(client->m_endTime, server->m_endTime - 100.0, 1e-3);
  EXPECT_EQ(client->m_targets.Size(), 1u);

  // A spell index outside the table and a target count past 48 are refused.
  LogCapture log;
  struct Bad {
    u16 index;
    u8 count;
    const char* message;
  } bad[] = {{999, 0, "Invalid spellDef idx 999"}, {0, 49, "49 targets in a snapshot, at most 48"}};
  const SpellDef* area = SpellDefTable::Get().FindByName(StringView("Field"));
  ASSERT_NE(area, nullptr);
  for (const Bad& b : bad) {
    BitStream raw;
    BitStreamDelta w;
    w.outStream = &raw;
    w.WriteU16(b.index == 999 ? 999 : static_cast<u16>(area->index));
    w.WriteVarUInt32(10);
    w.WriteVarUInt32(0xFFFFFFFFu);
    w.WriteU8(2);
    w.WriteFloat(0.0f);
    w.WriteU8Sticky(b.count);
    SpellAuraEntity* copy = AsSpellAura(Make("SpellAuraEntity", At(Vec3()), nullptr));
    ASSERT_NE(copy, nullptr);
    copy->m_stateFlags |= ENTITY_REPLICA;
    BitStreamDelta r;
    r.inStream = &raw;
    EXPECT_FALSE(copy->ReadNetState(read, r)) << b.message;
    EXPECT_TRUE(log.Has(LOG_ERROR, b.message)) << b.message;
    EXPECT_EQ(copy->m_spell, nullptr);
  }
}

// A client's copy shows the aura's own effect from its first state on, and a later state makes no
// second one.
TEST_F(SpellAuraTest, ClientCopyStartsTheAuraEffect) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  me->m_networkId = 7;
  foe->m_networkId = 9;
  SpellAuraEntity* server = Cast("Marked", me, foe);
  ASSERT_NE(server, nullptr);
  SpellAuraEntity* client = AsSpellAura(Make("SpellAuraEntity", At(Vec3()), nullptr));
  ASSERT_NE(client, nullptr);
  client->m_stateFlags |= ENTITY_REPLICA;
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  read.lookup.find = [](void* ctx, u32 id) -> EngineEntity* {
    Car** cars = static_cast<Car**>(ctx);
    return id == 7 ? cars[0] : id == 9 ? cars[1] : nullptr;
  };
  Car* cars[2] = {me, foe};
  read.lookup.context = cars;
  EntityHandle first = kNoEntityHandle;
  for (int state = 0; state < 2; ++state) {
    BitStream bytes;
    BitStreamDelta out;
    out.outStream = &bytes;
    SnapshotContext write;
    server->WriteNetState(write, out);
    BitStreamDelta in;
    in.inStream = &bytes;
    ASSERT_TRUE(client->ReadNetState(read, in));
    EffectEntity* fx = EffectEntity::FromHandle(client->m_auraEffect);
    ASSERT_NE(fx, nullptr) << "state " << state;
    EXPECT_EQ(fx->Parent(), client);
    if (state == 0) first = client->m_auraEffect;
    EXPECT_EQ(client->m_auraEffect, first);
  }
}

}  // namespace
}  // namespace Game_Skills_SpellAura_test
