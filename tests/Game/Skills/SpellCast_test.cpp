// Casting spells over one running world: the target rules (single, nearest, area with its caps), each
// influence, aura stacking per caster, position casts and their holders, the 48-target cut, and message
// 184 with the peer faults a client refuses.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Skills_SpellCast_test {
namespace {

// These definitions join the car fixture's own. AuraHolderEntity is the name the position-cast
// test counts holders by, and Dummy is a plain BaseEntity so that the rules taking any class can
// be told from those taking cars only.
const char* const kCastDefs = R"(
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.AuraHolderEntity = { class = "BaseEntity" }
Def.Dummy = { class = "BaseEntity" }
Def.EffectEntity = { class = "EffectEntity" }
)";

// Each spell isolates one rule. Around, Wide and Cars have neither influence nor aura: the target
// tests hand them to FillSpellAuraTargetsList together with an explicit rule and range, so those
// arguments, not the attributes here, are what such a call spells out.
const char* const kSpells =
    "<SpellList>"
    "<Spell name=\"HealSelf\" influence=\"HEAL\" influence_param=\"50\"/>"
    "<Spell name=\"HealAlly\" target=\"TARGET_ALLY_CAR\" influence=\"HEAL\" influence_param=\"50\"/>"
    "<Spell name=\"Stun\" target=\"TARGET_CAR\" aura=\"STUN\" duration=\"5\" max_stack=\"3\"/>"
    "<Spell name=\"StunEach\" target=\"TARGET_CAR\" aura=\"STUN\" duration=\"5\" ignore_stacks=\"1\"/>"
    "<Spell name=\"Cleanse\" target=\"TARGET_CAR\" influence=\"CLEANSE\"/>"
    "<Spell name=\"Nearest\" target=\"NEAREST_CAR\" target_range=\"100\" influence=\"HEAL\" influence_param=\"1\"/>"
    "<Spell name=\"Around\" target=\"ENEMIES_AROUND\" target_range=\"0\"/>"
    "<Spell name=\"Wide\" target=\"ENEMIES_AROUND\" target_range=\"1000\" cast_sound=\"boom\"/>"
    "<Spell name=\"Cars\" target=\"CARS_AROUND\" target_range=\"1000\"/>"
    "<Spell name=\"PosHeal\" target=\"TARGET_POSITION\" influence=\"HEAL\"/>"
    "<Spell name=\"Flare\" target=\"ENEMIES_AROUND\" cast_position_fx=\"fx_flare\"/>"
    "<Spell name=\"PosStun\" target=\"TARGET_POSITION\" aura=\"STUN\" duration=\"2\"/>"
    "<Spell name=\"Boost\" target=\"TARGET_CAR\" aura=\"WEAPON_DAMAGE_MOD\" aura_param=\"0.5\" duration=\"5\" "
    "max_stack=\"3\"/>"
    "</SpellList>";

// Shared ground for the cast tests: a running world, the spell table filled from kSpells and two
// relationship groups. Group 1 is the casting side and regards group 2 as enemy and itself as
// friend, so a car's group decides which target rules accept it.
class SpellCastTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The definitions are put in place before StartYard, so the world starts with the aura, holder
    // and effect entities already defined.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kCastDefs);
    StartYard();
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(kSpells, std::strlen(kSpells)));
    SpellDefTable::Get().Load(doc);
    RelationshipTable* t = RelationshipTable::Get();
    ASSERT_NE(t, nullptr);
    t->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    t->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    // A fixed clock makes aura lifetimes exact: a 5 s aura cast now is due to end at 15.
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    // The spell table is a global shared by all tests, so it is emptied here and no spell carries
    // over into the next fixture.
    SpellDefTable::Get().Clear();
    CarFixture::TearDown();
  }
  // Makes a car that can take part in casts: the group feeds the relationship rules, and the
  // holder component is where its auras are kept. Returns null when MakeCar does, so a test that
  // goes on to use the car depends on that having worked.
  Car* GroupCar(const Vec3& at, i32 group) {
    Car* car = MakeCar(at, false, false);
    if (car) {
      car->SetRelationshipGroup(group);
      AuraHolderComponentType::GetOrAdd(car);
    }
    return car;
  }
  // Callers dereference the result at once, so the name has to be one from kSpells.
  static const SpellDef* S(const char* name) { return SpellDefTable::Get().FindByName(StringView(name)); }
  // Builds a cast from the caster's centre, even when a target is given; position casts overwrite
  // r.position afterwards. The caster must not be null.
  static SpellCastRequest Request(const char* spell, Car* from, EngineEntity* target = nullptr) {
    SpellCastRequest r;
    r.spell = S(spell);
    r.castingEntity = from;
    r.caster = from->Handle();
    r.targetEntity = target;
    r.position = from->GetCenter();
    return r;
  }
  // Counts the auras attached to the entity, whoever cast them; an entity without a holder
  // component counts as zero.
  static u32 HostedAuras(EngineEntity* e) {
    AuraHolderComponent* h = AuraHolderComponent::Get(e);
    return h ? h->attachedAuras.Size() : 0;
  }
};

TEST_F(SpellCastTest, HealSelfAndTheAllyRule) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  HealthComponent* mine = HealthComponentType::Get(me);
  HealthComponent* theirs = HealthComponentType::Get(foe);
  ASSERT_TRUE(mine && theirs);
  // The maximum of 400 leaves room above 100, so a heal of 50 shows in full as 150 and is not
  // hidden by a cap.
  mine->resists.maxHealth = theirs->resists.maxHealth = 400.0f;
  mine->resists.health = theirs->resists.health = 100.0f;
  EXPECT_TRUE(CastSpell(Request("HealSelf", me)));
  EXPECT_EQ(mine->Health(), 150.0f);
  // The cast itself still reports success: a target the rule turns down means no heal, not a
  // failed cast.
  EXPECT_TRUE(CastSpell(Request("HealAlly", me, foe)));
  EXPECT_EQ(theirs->Health(), 100.0f);  // an enemy is no ally
}

// A car's parameters follow an aura's stacks: each further cast of a stacking damage aura raises the
// car's damage multiplier, not only the first.
TEST_F(SpellCastTest, ACarsParametersFollowItsAurasStacks) {
  Car* a = GroupCar(Vec3(0, 1, 0), 1);
  Car* ally = GroupCar(Vec3(5, 1, 0), 1);
  ASSERT_TRUE(a && ally);
  // Watching starts before the first cast. The multiplier is read straight after each cast with no
  // frame run in between, so both a new aura and a mere stack change have to reach the car at
  // once: 1 + 1 x 0.5, then 1 + 2 x 0.5.
  WatchCarAuras(*ally);
  ASSERT_TRUE(CastSpell(Request("Boost", a, ally)));
  EXPECT_FLOAT_EQ(ally->m_auraModifiers.weaponDamageMul, 1.5f);
  ASSERT_TRUE(CastSpell(Request("Boost", a, ally)));
  EXPECT_FLOAT_EQ(ally->m_auraModifiers.weaponDamageMul, 2.0f) << "two stacks of 0.5";
}

// Four casts of a 3-stack aura by one caster leave one aura of 3 stacks; another caster adds a second;
// with ignore_stacks every cast adds one.
TEST_F(SpellCastTest, StacksPerCaster) {
  Car* a = GroupCar(Vec3(0, 1, 0), 1);
  Car* b = GroupCar(Vec3(5, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  AuraEntity* first = nullptr;
  ASSERT_TRUE(CastSpell(Request("Stun", a, foe), &first));
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 3; ++i) {
    // The out pointer starts non-null on purpose: finding it null afterwards proves that CastSpell
    // clears it when it only adds a stack.
    AuraEntity* again = first;
    EXPECT_TRUE(CastSpell(Request("Stun", a, foe), &again));
    EXPECT_EQ(again, nullptr);  // stacked only
  }
  EXPECT_EQ(HostedAuras(foe), 1u);
  // The stacks run 1, 2, 3, and the fourth cast still succeeds but stays at the spell's max_stack
  // of 3.
  EXPECT_EQ(first->m_stacks, 3u);
  EXPECT_TRUE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(foe), static_cast<u32>(SpellAuraType::STUN)));
  EXPECT_TRUE(CastSpell(Request("Stun", b, foe)));
  EXPECT_EQ(HostedAuras(foe), 2u);
  // The same caster and the same aura kind as before, yet both casts add an aura: 2 + 2 = 4.
  EXPECT_TRUE(CastSpell(Request("StunEach", a, foe)));
  EXPECT_TRUE(CastSpell(Request("StunEach", a, foe)));
  EXPECT_EQ(HostedAuras(foe), 4u);

  // The aura ends when its time runs out.
  g_FrameTimer.gameTime += 6.0;
  // The clock stands at 16 and the aura was due at 15, but it is the think that ends it. The other
  // three auras are past their time too and stay attached because nothing has made them think,
  // which is why 3 remain.
  first->Think();
  EXPECT_TRUE(first->IsRemoved());
  EXPECT_EQ(HostedAuras(foe), 3u);
}

TEST_F(SpellCastTest, CleanseDispelsStun) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(10, 1, 0), 2);
  ASSERT_TRUE(CastSpell(Request("Stun", me, foe)));
  // The stun is confirmed first; otherwise the check after the cleanse would also pass if no stun
  // had ever been applied.
  ASSERT_TRUE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(foe), static_cast<u32>(SpellAuraType::STUN)));
  EXPECT_TRUE(CastSpell(Request("Cleanse", me, foe)));
  EXPECT_FALSE(AuraHolderComponent::HasAura(AuraHolderComponent::Get(foe), static_cast<u32>(SpellAuraType::STUN)));
}

TEST_F(SpellCastTest, TargetRules) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  Car* foe = GroupCar(Vec3(30, 1, 0), 2);
  // The dummy shares the foe's group and has a holder component, so its class and its distance are
  // what set it apart from the foe.
  EngineEntity* dummy = Make("Dummy", At(Vec3(60, 1, 0)), nullptr);
  ASSERT_NE(dummy, nullptr);
  static_cast<BaseEntity*>(dummy)->SetRelationshipGroup(2);
  AuraHolderComponentType::GetOrAdd(dummy);
  EntityWorld* world = me->World();
  // One list serves all the calls below without being cleared, so the sizes expected also show
  // that each fill replaces the earlier result instead of adding to it.
  SpellTargetList out;
  // NEAREST_CAR may pick the caster's own car.
  FillSpellAuraTargetsList(world, 3, out, *S("Nearest"), SpellAuraTarget::NEAREST_CAR, 100.0f, me->GetCenter(), 1, me,
                           nullptr, 0, nullptr);
  // The search starts at the caster's own centre, so me is at distance 0 and beats the foe 30 m
  // away.
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_EQ(out[0], me);
  // Range 0 still takes what sits exactly on the position.
  FillSpellAuraTargetsList(world, 3, out, *S("Around"), SpellAuraTarget::ENEMIES_AROUND, 0.0f, foe->GetCenter(), 1, me,
                           nullptr, 0, nullptr);
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_EQ(out[0], foe);
  // Enemies of any class; the car rules take cars only.
  FillSpellAuraTargetsList(world, 3, out, *S("Wide"), SpellAuraTarget::ENEMIES_AROUND, 1000.0f, me->GetCenter(), 1, me,
                           nullptr, 0, nullptr);
  // The foe and the dummy; me is of group 1 and no enemy to itself.
  EXPECT_EQ(out.Size(), 2u);
  FillSpellAuraTargetsList(world, 3, out, *S("Cars"), SpellAuraTarget::CARS_AROUND, 1000.0f, me->GetCenter(), 1, me,
                           nullptr, 0, nullptr);
  EXPECT_EQ(out.Size(), 2u);  // both cars, not the dummy
  // A cap keeps the previous targets first, then the nearest.
  SpellTargetList previous;
  // The dummy is 60 m away and the foe 30 m, so by distance alone a cap of 1 would pick the foe.
  // Only its place in the previous list puts the dummy first.
  previous.PushBack(static_cast<BaseEntity*>(dummy));
  FillSpellAuraTargetsList(world, 3, out, *S("Wide"), SpellAuraTarget::ENEMIES_AROUND, 1000.0f, me->GetCenter(), 1, me,
                           nullptr, 1, &previous);
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_EQ(out[0], dummy);
  // A layer mask without a shared bit sees nothing.
  FillSpellAuraTargetsList(world, 4, out, *S("Wide"), SpellAuraTarget::ENEMIES_AROUND, 1000.0f, me->GetCenter(), 1, me,
                           nullptr, 0, nullptr);
  // Mask 4 has no bit in common with the mask 3 that found both enemies in the same search above.
  EXPECT_EQ(out.Size(), 0u);
}

TEST_F(SpellCastTest, SixtyCandidatesAreCutTo48) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  for (int i = 0; i < 60; ++i) {
    EngineEntity* d = Make("Dummy", At(Vec3(static_cast<f32>(i), 1, 5)), nullptr);
    ASSERT_NE(d, nullptr);
    static_cast<BaseEntity*>(d)->SetRelationshipGroup(2);
    AuraHolderComponentType::GetOrAdd(d);
  }
  LogCapture log;
  SpellTargetList out;
  // The cap argument of 0 sets no limit of its own, so the cut from 60 to 48 comes from
  // MAX_SPELL_TARGETS alone.
  FillSpellAuraTargetsList(me->World(), 3, out, *S("Wide"), SpellAuraTarget::ENEMIES_AROUND, 1000.0f, me->GetCenter(),
                           1, me, nullptr, 0, nullptr);
  EXPECT_EQ(out.Size(), MAX_SPELL_TARGETS);
  u32 messages = 0;
  for (const auto& l : log.lines)
    if (l.second.find("FillSpellAuraTargetsList: Spell 'Wide' - aura targets limit exceeded [48], aura target type: "
                      "'ENEMIES_AROUND'.") != std::string::npos)
      ++messages;
  // One message for the whole call, not one for each of the 12 candidates dropped.
  EXPECT_EQ(messages, 1u);
}

TEST_F(SpellCastTest, PositionCastsAndTheirHolders) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  AuraEntity* aura = nullptr;
  SpellCastRequest r = Request("PosStun", me);
  r.position = Vec3(20, 0, 20);
  ASSERT_TRUE(CastSpell(r, &aura));
  ASSERT_NE(aura, nullptr);
  SpellAuraEntity* spellAura = AsSpellAura(aura);
  ASSERT_NE(spellAura, nullptr);
  EngineEntity* holder = EntityIdTable::Get(spellAura->m_holder);
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(holder->IsRemoved());
  EXPECT_EQ(holder->GetTransform().position.x, 20.0f);
  // The holder stands in for the caster at the position and carries the caster's group.
  EXPECT_EQ(static_cast<BaseEntity*>(holder)->RelationshipGroup(), 1);

  // A position cast that leaves no aura leaves no holder.
  const auto holders = [&] {
    u32 n = 0;
    me->World()->Container().ForEachLive([&](EngineEntity* e) {
      // Removed entities are skipped because the walk can still meet them before they are swept; a
      // holder that was made and dropped again must not count.
      if (!e->IsRemoved() && e->Def() && e->Def()->Name() == StringView("AuraHolderEntity")) ++n;
    });
    return n;
  };
  EXPECT_EQ(holders(), 1u);
  SpellCastRequest heal = Request("PosHeal", me);
  heal.position = Vec3(5, 0, 5);
  EXPECT_TRUE(CastSpell(heal));
  // The one holder is still that of the stun cast above; the heal succeeded without adding to it.
  EXPECT_EQ(holders(), 1u);
}

TEST_F(SpellCastTest, CastEffectsMessage) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  me->m_networkId = 70000;  // past 16 bits: the long compact form
  SpellTargetList targets;
  targets.PushBack(me);
  BitStream m;
  CastEffectsMessage::Write(m, *S("Wide"), me, Vec3(3, 4, 0), targets);
  // In order: message id, spell index, caster, packed position, target count and the single
  // target. Both entity ids are 70000 and take 33 bits each, 162 bits in all.
  EXPECT_EQ(m.bitsUsed, 8u + 16u + 33u + 64u + 8u + 33u);
  u8 id = 0;
  // The id is taken off first because Read begins at the spell index, as the hand-built messages
  // below do.
  ASSERT_TRUE(m.ReadU8(id));
  EXPECT_EQ(id, CastEffectsMessage::kId);
  CastEffectsMessage::Decoded d;
  ASSERT_TRUE(CastEffectsMessage::Read(m, &d));
  EXPECT_EQ(d.spellIndex, S("Wide")->index);
  EXPECT_EQ(d.caster, 70000);
  // The position travels packed into 64 bits, so it comes back close to the original and not
  // exactly equal.
  EXPECT_NEAR(d.position.x, 3.0f, 0.01f);
  ASSERT_EQ(d.count, 1u);
  EXPECT_EQ(d.targets[0], 70000);

  LogCapture log;
  struct Bad {
    u16 spell;
    u8 count;
    const char* message;
  } bad[] = {{999, 0, "Got unknown spellDef id 999"}, {0, 49, "49 targets, at most 48"}, {0, 2, "cut short"}};
  // Each message breaks one rule. Index 999 is outside the table, 49 is one past the target limit,
  // and a count of 2 is within the limit but the stream holds a single target, so reading the
  // second one runs out.
  for (const Bad& b : bad) {
    BitStream in;
    in.WriteU16(b.spell);
    in.WriteCompactIndex(-1);
    in.Write64(0);
    in.WriteU8(b.count);
    in.WriteCompactIndex(5);  // one target only
    EXPECT_FALSE(CastEffectsMessage::Read(in, &d)) << b.message;
    EXPECT_TRUE(log.Has(LOG_ERROR, b.message)) << b.message;
  }
}

// A received cast whose caster and targets this side does not know still shows its position effect.
TEST_F(SpellCastTest, ReceivedCastWithoutKnownEntitiesShowsThePositionEffect) {
  Car* me = GroupCar(Vec3(0, 1, 0), 1);
  // Effects made this frame (a headless one plays out at once; the sweep has not run yet).
  const auto effects = [&] {
    u32 n = 0;
    me->World()->Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(EffectEntity::s_class)) ++n;
    });
    return n;
  };
  // The baseline is taken just before the message, so the check at the end measures only what the
  // message itself made.
  const u32 before = effects();
  BitStream m;
  m.WriteU16(static_cast<u16>(S("Flare")->index));
  m.WriteCompactIndex(-1);  // no caster
  m.Write64(ShortVec3::Pack(Vec3(4, 0, 4)));
  m.WriteU8(1);
  m.WriteCompactIndex(4321);  // nobody here
  CastEffectsMessage::OnMessage(m);
  // Exactly one more: the position effect is made once, and neither the absent caster nor the
  // unknown target adds another or stops it.
  EXPECT_EQ(effects(), before + 1);
}

}  // namespace
}  // namespace Game_Skills_SpellCast_test
