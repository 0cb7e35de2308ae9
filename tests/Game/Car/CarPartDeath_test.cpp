// A destroyed part's death blow: nothing without a blast, once per life, a chain of blows that logs
// its stack at depths 4 and 5 and stops before a sixth, the blast request's fields, the car's push and
// message 185 with its client side; and the detach velocity table, its file and its formula.
#include <cmath>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/CarParts/Hooks/CarPartDeathAnswers.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/Car/CarWelds.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Weapons/Weapon.h"
#include "GameShared/CarHeroDef.h"

namespace Game_Car_CarPartDeath_test {
namespace carpartdeath_test {

using car_test::CarFixture;

// Each blast destroys the next part of the chain, whose blow blasts again.
struct ChainBlasts final : BlastServices {
  // Order matters: a blast from chain[i] sets off chain[i + 1]. A source that isn't in the list,
  // or is its last entry, is only recorded.
  std::vector<CarPart*> chain;
  std::vector<BlastDamageParams> blasts;
  std::vector<u32> depths;
  Car* car = nullptr;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  // Called from inside a part's EmitDeathBlow, and calls EmitDeathBlow on the next part before
  // returning, so the blows nest instead of following one another. The depth is noted before that
  // nested call, so the list reads 1, 2, 3 and so on.
  void DoBlastDamage(const BlastDamageParams& p) override {
    blasts.push_back(p);
    depths.push_back(DeathBlowStack::Depth());
    // Written as i + 1 < size because size - 1 would wrap round for an empty chain, and most tests
    // leave it empty. It also keeps chain[i + 1] in range for the last part.
    for (u32 i = 0; i + 1 < chain.size(); ++i)
      if (chain[i] == p.source) {
        // The part that has just blown is named as the attacker of the next one, so the nested
        // blow has a hit of its own.
        const DamageInfo hit(chain[i], chain[i], 100.0f, 0);
        chain[i + 1]->EmitDeathBlow(*car, hit);
        return;
      }
  }
};

// A yard with one car, where blasts go to a recorder instead of doing damage. Tests read m_blasts
// to see what a blow asked for, and fill its chain only when blasts should set off further parts.
class CarPartDeath : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    // Inserting before the last closing brace keeps the new entry inside the outermost table of
    // the definitions. The file has to be written before StartYard for the yard to see "DeathGun".
    defs.insert(defs.rfind('}'), "  DeathGun = { class = \"Weapon\" },\n");
    Put("gamedata/def/main.lua", defs.c_str());
    Rtti::RegisterClass(&Weapon::s_class);  // before the definitions, which find their classes by name
    StartYard();
    BlastServices::Set(&m_blasts);
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(m_car, nullptr);
    m_blasts.car = m_car;
  }
  // The blast service and both hook tables are global, so they outlive a test. The service points
  // into this fixture and must be cleared before it goes; assigning fresh tables drops the lambdas
  // a test put in, so the next test starts without them.
  void TearDown() override {
    BlastServices::Set(nullptr);
    CarPartDeathHooks() = CarPartDeathHookTable();
    CarPartDetachHooks() = CarPartDetachHookTable();
    CarFixture::TearDown();
  }
  // Makes a loose "Decor" part whose blast is set directly on its fields, whatever its definition
  // says. The defaults give a part that blasts; a radius of 0 gives one that does not.
  CarPart* Blasting(const Vec3& at, f32 damage = 10.0f, f32 radius = 2.0f) {
    CarPart* p = AsCarPart(Make("Decor", At(at), nullptr));
    EXPECT_NE(p, nullptr);
    p->m_deathBlastDamage = damage;
    p->m_deathBlastRadius = radius;
    return p;
  }
  ChainBlasts m_blasts;
  Car* m_car = nullptr;
};

TEST_F(CarPartDeath, NoBlastWithoutRadiusAndOnlyOncePerLife) {
  // The damage stays at 10, so the zero radius alone is what holds the blow back.
  CarPart* none = Blasting(Vec3(0, 2, 0), 10.0f, 0.0f);
  const DamageInfo hit(m_car, m_car, 50.0f, 0);
  // Static so that the lambda can count without capturing anything. It is set to 0 again below
  // because a static keeps its value if the test runs more than once in a process.
  static u32 s_effects = 0;
  s_effects = 0;
  CarPartDeathHooks().playEffect = [](CarPart&, const Vec3&) { ++s_effects; };
  none->EmitDeathBlow(*m_car, hit);
  EXPECT_TRUE(m_blasts.blasts.empty());
  EXPECT_EQ(s_effects, 0u);  // not even effects
  // A blow that was held back does not use up the part's one blow.
  EXPECT_FALSE(none->m_deathBlowEmitted);
  CarPart* part = Blasting(Vec3(1, 2, 0));
  // Each of these fields gets a different value, so two of them swapped on the way into the
  // request would show in the checks below.
  part->m_deathBlastImpulse = 3.0f;
  part->m_deathBlastOriginOffset = 0.25f;
  part->m_deathBlastFalloffDistance = 4.0f;
  part->m_deathBlastCoefAtMaxDist = 0.5f;
  const DamageInfo killer(m_car, m_car, 50.0f, 0);
  part->EmitDeathBlow(*m_car, killer);
  // The second call must add neither a blast nor an effect: both counts below are still 1.
  part->EmitDeathBlow(*m_car, killer);
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  const BlastDamageParams& b = m_blasts.blasts[0];
  EXPECT_EQ(b.source, part);
  EXPECT_FLOAT_EQ(b.radius, 2.0f);
  EXPECT_FLOAT_EQ(b.damage, 10.0f);
  EXPECT_FLOAT_EQ(b.impulseToBreakable, 3.0f);
  EXPECT_FLOAT_EQ(b.originOffset, 0.25f);
  EXPECT_FLOAT_EQ(b.falloffDistance, 4.0f);
  EXPECT_FLOAT_EQ(b.coefAtMaxDist, 0.5f);
  EXPECT_EQ(b.owner, m_car->Handle());
  EXPECT_EQ(b.creditedSource, killer.attackerHandle);
  EXPECT_LT(std::fabs(b.position.y - part->WorldBoxCentre().y), 1e-5f);
  EXPECT_EQ(s_effects, 1u);
  // The stack has to be empty again after a blow, or later unrelated blows would count as deeper
  // and be stopped too early.
  EXPECT_EQ(DeathBlowStack::Depth(), 0u);
}

TEST_F(CarPartDeath, AChainOfBlowsLogsItsStackAtFourAndFiveAndStopsBeforeSix) {
  // Seven parts are more than the limit lets blow, so the chain ends because of its depth and not
  // because it runs out of parts.
  for (u32 i = 0; i < 7; ++i) m_blasts.chain.push_back(Blasting(Vec3(static_cast<f32>(i), 2, 0)));
  LogCapture log(LOG_WARNING);
  m_blasts.chain[0]->EmitDeathBlow(*m_car, DamageInfo(m_car, m_car, 50.0f, 0));
  // The fifth blast still tries to set off chain[5], but that blow is refused before it reaches
  // the blast service, so no 6 appears.
  EXPECT_EQ(m_blasts.depths, (std::vector<u32>{1, 2, 3, 4, 5}));
  std::vector<std::string> lines;
  for (auto& l : log.lines)
    if (l.first == LOG_WARNING) lines.push_back(l.second);
  ASSERT_EQ(lines.size(), 1u + 4u + 1u + 5u);
  EXPECT_NE(lines[0].find("CarPart::EmitDeathBlow::Stack"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("\t00: ", 0), 0u);
  EXPECT_EQ(lines[4].rfind("\t03: ", 0), 0u);
  EXPECT_NE(lines[5].find("CarPart::EmitDeathBlow::Stack"), std::string::npos);
  EXPECT_EQ(lines[10].rfind("\t04: ", 0), 0u);
  // The sixth is not emitted and may still blow later.
  EXPECT_TRUE(m_blasts.chain[4]->m_deathBlowEmitted);
  EXPECT_FALSE(m_blasts.chain[5]->m_deathBlowEmitted);
  EXPECT_EQ(DeathBlowStack::Depth(), 0u);
}

TEST_F(CarPartDeath, TheCarIsPushedFromThePartTowardsItsCentreOfMass) {
  CarPart* part = Blasting(Vec3(0, 2, 0));
  ASSERT_TRUE(m_car->AddPart(part));
  // Placed after AddPart, so the part's position in the car's space is known exactly and the
  // expected direction can be worked out from it.
  Transform local;
  local.position = Vec3(3, 0, 0);
  part->SetLocalTransform(local);
  part->m_deathBlastCarImpulse = 8.0f;
  static Vec3 s_push;
  static u32 s_pushes = 0;
  s_pushes = 0;
  CarPartDeathHooks().pushCar = [](Car&, const Vec3& impulse) {
    s_push = impulse;
    ++s_pushes;
  };
  // Plays the blast directly, without a hit and without going through EmitDeathBlow.
  part->PlayDeathBlast();
  ASSERT_EQ(s_pushes, 1u);
  // The direction is taken in the car's space, made unit length and then turned into world space;
  // the push is that times 8. With a centre of mass at (0, 0, 0), a part at (3, 0, 0) would give
  // (-1, 0, 0), so a push 8 long away from the part.
  const Vec3 towards = m_car->GetTransform().rotation.Rotate(
      (Vec3(m_car->m_centreOfMass.x, m_car->m_centreOfMass.y, m_car->m_centreOfMass.z) - local.position).Normalized());
  EXPECT_NEAR(s_push.x, towards.x * 8.0f, 1e-4f);
  EXPECT_NEAR(s_push.y, towards.y * 8.0f, 1e-4f);
  EXPECT_NEAR(s_push.z, towards.z * 8.0f, 1e-4f);
}

TEST_F(CarPartDeath, Message185ReadsTheIdAndPlaysTheBlastOfThatPartOnly) {
  CarPart* part = Blasting(Vec3(0, 2, 0));
  BitStream m;
  CarPartDeathMessage::Write(m, 65535);
  // id 185, then netId + 1 = 65536: past 16 bits, so the long form (1 + 32 bits).
  EXPECT_EQ(m.bitsUsed, 8u + 1u + 32u);
  BitStream small;
  CarPartDeathMessage::Write(small, 7);
  // Id 7 goes out as 8, which fits the short form: 8 + 1 + 16 = 25 bits.
  EXPECT_EQ(small.bitsUsed, 8u + 1u + 16u);
  static u32 s_effects = 0;
  s_effects = 0;
  CarPartDeathHooks().playEffect = [](CarPart&, const Vec3&) { ++s_effects; };
  EntityList::AddForceId(part, kNoNetworkId, 0);  // a server hands out the id
  const u32 id = part->NetworkId();
  ASSERT_NE(id, kNoNetworkId);
  BitStream hit;
  CarPartDeathMessage::Write(hit, id);
  u8 msg = 0;
  // OnMessage expects the stream to stand just past the message id, so that byte is read off
  // first.
  hit.ReadU8(msg);
  EXPECT_EQ(msg, CarPartDeathMessage::kId);
  CarPartDeathMessage::OnMessage(hit);
  EXPECT_EQ(s_effects, 1u);
  // An id that names nothing (or -1) is ignored.
  BitStream gone;
  CarPartDeathMessage::Write(gone, 0x7FFFFF);
  gone.ReadU8(msg);
  CarPartDeathMessage::OnMessage(gone);
  EXPECT_EQ(s_effects, 1u);
  // Undoes AddForceId above, so the part does not stay in the network list after the test.
  EntityList::Remove(part);
}

TEST_F(CarPartDeath, DeathSpellsFromTextOrListOnThePartsOrTheCarsDeath) {
  static std::vector<std::string> s_cast;
  s_cast.clear();
  // Only the name "missing" is unknown here; any other name counts as a spell and ends up in
  // s_cast.
  CarPartDeathHooks().spellExists = [](const char* name) { return std::string(name) != "missing"; };
  CarPartDeathHooks().castSpell = [](const char* name, Car&, CarPart&, const Vec3&) { s_cast.push_back(name); };
  // A list: texts and numbers name spells, unknown names are skipped; a text names one.
  CarPart* listed = AsCarPart(Make("SpellDecor", At(Vec3(0, 2, 0)), nullptr));
  CarPart* single = AsCarPart(Make("OneSpellDecor", At(Vec3(1, 2, 0)), nullptr));
  // The order of these AddPart calls decides the order of the casts when the whole car dies at the
  // end.
  ASSERT_TRUE(listed && single && m_car->AddPart(listed) && m_car->AddPart(single));
  listed->OnDestroyed(DamageInfo(m_car, m_car, 50.0f, 0));
  EXPECT_EQ(s_cast, (std::vector<std::string>{"a", "3", "b"}));
  s_cast.clear();
  single->OnDestroyed(DamageInfo(m_car, m_car, 50.0f, 0));
  EXPECT_EQ(s_cast, std::vector<std::string>{"a"});
  // A dead car's parts cast nothing; nor does a part without a car.
  s_cast.clear();
  m_car->m_stateFlags |= ENTITY_DEAD;
  listed->OnDestroyed(DamageInfo(m_car, m_car, 50.0f, 0));
  // The car must count as alive again for OnKilled below. The cast is there because ~ widens the
  // flag to int.
  m_car->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  CarPart* loose = AsCarPart(Make("SpellDecor", At(Vec3(2, 2, 0)), nullptr));
  loose->OnDestroyed(DamageInfo(m_car, m_car, 50.0f, 0));
  EXPECT_TRUE(s_cast.empty());
  // The car's death casts the spells of each of its parts, in the part list's order.
  m_car->OnKilled(DamageInfo(m_car, m_car, 500.0f, 0));
  // Three casts from the list part, then one from the single part. Their earlier OnDestroyed calls
  // did not use the spells up.
  EXPECT_EQ(s_cast, (std::vector<std::string>{"a", "3", "b", "a"}));
}

TEST_F(CarPartDeath, AMiddlePartKilledOnItsCarBlowsOnceAndWhatHungOnItLeaves) {
  // Only the holder has a blast; the other two get zero damage and radius, so a single recorded
  // blast can only be its own.
  CarPart* holder = Blasting(Vec3(0, 2, 0));
  CarPart* hung = Blasting(Vec3(0, 3, 0), 0.0f, 0.0f);
  CarPart* beside = Blasting(Vec3(2, 2, 0), 0.0f, 0.0f);
  ASSERT_TRUE(m_car->AddPart(holder));
  // The weld is what makes the hung part depend on the holder. The part beside is not welded to
  // it, and so stays on the car when the holder goes.
  ASSERT_TRUE(WeldEntities(holder, hung));
  ASSERT_TRUE(m_car->AddPart(hung));
  ASSERT_TRUE(m_car->AddPart(beside));
  const DamageInfo hit(m_car, m_car, 500.0f, 0);
  // The damage passed here is what makes the removal a death; the removal further down passes null
  // and gives no blow.
  m_car->RemovePart(holder, &hit, false);
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_EQ(m_blasts.blasts[0].source, holder);
  EXPECT_TRUE(holder->m_deathBlowEmitted);
  EXPECT_FALSE(m_car->HasPart(holder));
  EXPECT_FALSE(m_car->HasPart(hung));
  EXPECT_TRUE(m_car->HasPart(beside));
  // Taken off without damage (an edit, not a death): no blow.
  m_blasts.blasts.clear();
  CarPart* other = Blasting(Vec3(3, 2, 0));
  ASSERT_TRUE(m_car->AddPart(other));
  m_car->RemovePart(other, nullptr, false);
  EXPECT_TRUE(m_blasts.blasts.empty());
}

TEST(CarPartDetachVelocity, FileValuesAndWhatTheyLeaveAlone) {
  DetachVelocitySettings s;
  const std::string partial = "<DetachVelocitySetting><Wheel velocityCoef=\"7.5\"/><Wheel velocityCoef=\"9\"/>"
                              "<Weapon velocityCoef=\"nan\" verticalVelocityCoef=\"\"/></DetachVelocitySetting>";
  LogCapture log(LOG_WARNING);
  // One refused value does not fail the load: it is logged, and the rest of the file still counts.
  ASSERT_TRUE(s.LoadText(partial.data(), static_cast<u32>(partial.size())));
  EXPECT_FLOAT_EQ(s.Get(DetachVelocitySettings::kWheel).velocityCoef, 7.5f);  // the first Wheel counts
  // A missing attribute keeps the default 1.2, unlike the empty one on Weapon, which is read as 0.
  EXPECT_FLOAT_EQ(s.Get(DetachVelocitySettings::kWheel).verticalVelocityCoef, 1.2f);
  EXPECT_FLOAT_EQ(s.Get(DetachVelocitySettings::kWeapon).velocityCoef, 5.2f);  // not finite: refused
  EXPECT_FLOAT_EQ(s.Get(DetachVelocitySettings::kWeapon).verticalVelocityCoef, 0.0f);  // no value gives 0
  EXPECT_TRUE(log.Has(LOG_WARNING, "Weapon.velocityCoef is not a finite number"));
  DetachVelocitySettings other;
  const std::string none = "<Other/>";
  // A document with another root still loads, and leaves each entry at its defaults.
  ASSERT_TRUE(other.LoadText(none.data(), static_cast<u32>(none.size())));
  for (u32 e = 0; e < DetachVelocitySettings::kEntryCount; ++e) {
    EXPECT_FLOAT_EQ(other.Get(static_cast<DetachVelocitySettings::Entry>(e)).velocityCoef, 5.2f);
    EXPECT_FLOAT_EQ(other.Get(static_cast<DetachVelocitySettings::Entry>(e)).verticalVelocityCoef, 1.2f);
  }
  // Saved with "%f" and two-space indents, and read back the same.
  TempDir dir;
  const std::string path = dir / "detach.xml";
  ASSERT_TRUE(s.Save(StringView(path.c_str())));
  const std::string saved = TempDir::Read(path);
  EXPECT_NE(saved.find("  <Weapon velocityCoef=\"5.200000\" verticalVelocityCoef=\"0.000000\""), std::string::npos);
  EXPECT_NE(saved.find("<Wheel velocityCoef=\"7.500000\""), std::string::npos);
  DetachVelocitySettings back;
  ASSERT_TRUE(back.Load(StringView(path.c_str())));
  EXPECT_FLOAT_EQ(back.Get(DetachVelocitySettings::kWheel).velocityCoef, 7.5f);
  LogCapture errors(LOG_ERROR);
  EXPECT_FALSE(back.Load(StringView("no/such/detach.xml")));
  EXPECT_TRUE(errors.Has(LOG_ERROR, "DetachVelocitySettings: Failed to read file 'no/such/detach.xml'"));
  // A failed load leaves the values read earlier in place.
  EXPECT_FLOAT_EQ(back.Get(DetachVelocitySettings::kWheel).velocityCoef, 7.5f);
}

TEST_F(CarPartDeath, DetachVelocityOutwardsUpwardsAndByKind) {
  DetachVelocitySettings s;
  // Each entry gets its own vertical value, so the y of the result tells which entry was used.
  s.Set(DetachVelocitySettings::kWheel, 2.0f, 0.5f);
  s.Set(DetachVelocitySettings::kModule, 3.0f, 0.25f);
  CarPart* part = Blasting(m_car->GetTransform().position + Vec3(4, 0, 0));
  part->m_localBoundsMin = m_car->m_localBoundsMin;
  part->m_localBoundsMax = m_car->m_localBoundsMax;
  // The result includes the car's own velocity; taking it off leaves only what the detaching adds.
  const Vec3 rest = s.ComputeVelocity(m_car, part) - m_car->GetLinearVelocity();
  // A decoration that is neither a module nor a movement part takes the fixed values.
  EXPECT_NEAR(rest.y, 1.2f, 1e-3f);
  EXPECT_NEAR(std::sqrt(rest.x * rest.x + rest.z * rest.z), 5.2f, 0.3f);
  // Changing the kind alone moves the part from the fixed values to the Wheel entry.
  part->kind = kWheelRegular;
  EXPECT_NEAR((s.ComputeVelocity(m_car, part) - m_car->GetLinearVelocity()).y, 0.5f, 1e-3f);
  // The part is still of a wheel kind, so 0.25 instead of 0.5 shows that the module tag is asked
  // first.
  CarPartDetachHooks().hasModuleTag = [](const CarPart&) { return true; };
  EXPECT_NEAR((s.ComputeVelocity(m_car, part) - m_car->GetLinearVelocity()).y, 0.25f, 1e-3f);
  // Without a car there is nothing to leave, and the velocity is zero.
  EXPECT_EQ(s.ComputeVelocity(nullptr, part), Vec3());
}

// The start-up's answers: weapons and module-tagged parts leave with their own detach entries, and an
// active "Agressor" hero loses its charge with a weapon, not with another part.
TEST_F(CarPartDeath, TheStartUpsAnswersTellWeaponsAndModulesAndStopTheAgressor) {
  CarPartDeathAnswers::Install();
  CarPart* gun = AsCarPart(Make("DeathGun", At(m_car->GetTransform().position + Vec3(3, 0, 0)), nullptr));
  CarPart* module = Blasting(m_car->GetTransform().position + Vec3(-3, 0, 0));
  CarPart* plain = Blasting(m_car->GetTransform().position + Vec3(0, 0, 3));
  ASSERT_TRUE(gun && module && plain);
  ASSERT_TRUE(m_car->AddPart(gun) && m_car->AddPart(module) && m_car->AddPart(plain));
  ItemTagComponentType::GetOrAdd(module)->mask = ItemTags::Register(StringView("module"));
  EXPECT_TRUE(CarPartDeathAnswers::IsWeapon(*gun));
  EXPECT_FALSE(CarPartDeathAnswers::IsWeapon(*module));
  EXPECT_TRUE(CarPartDeathAnswers::HasModuleTag(*module));
  EXPECT_FALSE(CarPartDeathAnswers::HasModuleTag(*plain));

  DetachVelocitySettings s;
  s.Set(DetachVelocitySettings::kWeapon, 1.0f, 0.75f);
  s.Set(DetachVelocitySettings::kModule, 1.0f, 0.5f);
  const struct {
    CarPart* part;
    f32 vertical;
  } kinds[] = {{gun, 0.75f}, {module, 0.5f}, {plain, 1.2f}};
  for (const auto& k : kinds)
    EXPECT_NEAR((s.ComputeVelocity(m_car, k.part) - m_car->GetLinearVelocity()).y, k.vertical, 1e-3f);

  // The car keeps a pointer to this definition, so it is static and outlives the loop; the pointer
  // is cleared again before the test ends.
  static CarHeroDef hero;
  const struct {
    CarHeroMechanics mechanics;
    CarPart* lost;
    bool stopped;
  } heroes[] = {{CarHeroMechanics::Agressor, gun, true},
                {CarHeroMechanics::Agressor, plain, false},
                {CarHeroMechanics::Sniper, gun, false}};
  for (const auto& h : heroes) {
    // The whole hero state is set anew each round, because a round that stops the hero leaves it
    // inactive with no energy.
    hero.mechanics = h.mechanics;
    m_car->m_hero.def = &hero;
    m_car->m_hero.active = true;
    m_car->m_hero.energy = 40.0f;
    h.lost->OnDestroyed(DamageInfo(m_car, m_car, 10.0f, DMG_DIRECT));
    EXPECT_EQ(!m_car->m_hero.active, h.stopped) << static_cast<int>(h.mechanics);
    EXPECT_EQ(m_car->m_hero.energy == 0.0f, h.stopped) << static_cast<int>(h.mechanics);
  }
  m_car->m_hero.def = nullptr;
  CarPartDeathAnswers::Remove();
}

// A hit on a part tagged "structure" adds the car's structure protection once the start-up's answer
// is in; an untagged part does not.
TEST_F(CarPartDeath, AStructureTaggedPartTakesTheStructureProtection) {
  CarPartDeathAnswers::Install();
  CarPart* wall = Blasting(m_car->GetTransform().position + Vec3(-3, 0, 0));
  CarPart* plain = Blasting(m_car->GetTransform().position + Vec3(3, 0, 0));
  ASSERT_TRUE(wall && plain);
  ASSERT_TRUE(m_car->AddPart(wall) && m_car->AddPart(plain));
  ItemTagComponentType::GetOrAdd(wall)->mask = ItemTags::Register(StringView("structure"));
  m_car->m_perkOutputs.structureProtection = 0.25f;
  // The untagged part's value is the baseline, so the test does not depend on what other
  // protection the car has.
  const f32 untagged = m_car->GetGlobalProtection(plain, DMG_DIRECT);
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(wall, DMG_DIRECT) - untagged, 0.25f);
  CarPartDeathAnswers::Remove();
  // With the answers removed, the tag no longer counts and the wall gets the same protection as
  // the plain part.
  EXPECT_FLOAT_EQ(m_car->GetGlobalProtection(wall, DMG_DIRECT), untagged);
}

}  // namespace carpartdeath_test
}  // namespace Game_Car_CarPartDeath_test
