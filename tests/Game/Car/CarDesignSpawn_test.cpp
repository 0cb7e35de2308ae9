// Spawning a car from a design: parts placed relative to the chassis, welded from the car's slots, the
// unwelded removed (logged only with 0x800), absent and unknown parts skipped, 0x10 leaving the weld
// step out, and the spawn-rate warning.
#include <cmath>
#include <string>
#include <vector>

#include "../../GameShared/FakeGameDefinitions.h"
#include "CarTestSupport.h"
#include "Engine/Entity/ModelFiles.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Dict.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/CarParts/Hooks/CarPowerItemsSetup.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarDesignSpawn_test {
namespace cardesignspawn_test {

using car_test::CarFixture;

bool Said(const LogCapture& log, const std::string& part) {
  for (auto& l : log.lines)
    if (l.second.find(part) != std::string::npos) return true;
  return false;
}

Matrix4 Frame(const Vec3& y, const Vec3& z, const Vec3& t) {
  return Matrix4(Vec4(Cross(y, z), 0.0f), Vec4(y, 0.0f), Vec4(z, 0.0f), Vec4(t, 1.0f));
}

class CarDesignSpawn : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), "  Shy = { class = \"CarPart\", ignore_collision = true },\n"
                                 "  AnimatedEntity = { class = \"AnimatedEntity\" },\n"
                                 "  Rimmed = { class = \"CarPart\", type = \"Regular\" },\n"
                                 "  Rim = { class = \"CarPart\", wheel_type = { \"Regular\" } },\n"
                                 "  RimDye = { class = \"CarPart\", dye = \"blue\" },\n"
                                 "  LostBody = { class = \"Car\", model = \"models/nowhere/lost_body\" },\n"
                                 "  FrostCar = { class = \"Car\", physics = { mass = 1500 }, perk = \"Frost\" },\n"
                                 "  DriftCar = { class = \"Car\", physics = { mass = 1500 }, perk = \"Drift\" },\n"
                                 "  Hot = { class = \"CarPart\", physics = { mass = 100 }, heat_max = 60, heat_inc = 10,\n"
                                 "          fire_rate = 60, perk = \"Drift\" },\n"
                                 "  Frost = { class = \"CarPart\", mechanics = \"FROZEN_HEART\", perk_time = 0.5,\n"
                                 "            min_duration = 5, max_duration = 2 },\n"
                                 "  Drift = { class = \"CarPart\", mechanics = \"WILD_DRIFT\" },\n"
                                 "  PowerCab = { class = \"CarPart\", physics = { mass = 100 }, tonnage = 1000, power = 4 },\n"
                                 "  Lamp = { class = \"CarPart\", physics = { mass = 100 }, power_require = 3,\n"
                                 "           power_exhaust_priority = 1 },\n"
                                 "  Lamp2 = { class = \"CarPart\", physics = { mass = 100 }, power_require = 3,\n"
                                 "            power_exhaust_priority = 2 },\n");
    defs += "\nCarHero = { Pilot = { mass_mul = 0.25, speed_limit_mul = 0.5, shields_work_time_mul = 0.75,\n"
            "  restrictions = { mass_mul = \"Plates\" },\n"
            "  prohibitions = { speed_limit_mul = \"Decor\", shields_work_time_mul = \"Decor\" } } }\n";
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    // The car offers one base slot at (0, 1, 0) pointing up; a part hangs by an attach slot at its origin
    // and offers a base slot one metre over it.
    m_body = m_chassis;
    m_body.slotMarkers.PushBack({NameTable::Intern("slot_top"), Frame({0, 1, 0}, {0, 0, 1}, {0, 1, 0})});
    m_plate.slotMarkers.PushBack({NameTable::Intern("slot_under"), Frame({0, -1, 0}, {0, 0, -1}, {0, 0, 0})});
    m_plate.slotMarkers.PushBack({NameTable::Intern("slot_over"), Frame({0, 1, 0}, {0, 0, 1}, {0, 1, 0})});
  }
  static void Give(void* context, EngineEntity& e) {
    auto* self = static_cast<CarDesignSpawn*>(context);
    e.m_renderModel = AsCar(&e) ? &self->m_body : &self->m_plate;
    self->m_modelled.push_back(e.Handle());
  }
  static CarDesignPartEntry Part(const char* def, const Vec3& at, u8 present = 1) {
    CarDesignPartEntry p;
    p.defName = NameTable::Intern(def);
    p.placement.position = at;
    p.present = present;
    return p;
  }
  Car* Spawn(const CarDesignLayout& d, u32 flags, const Vec3& at = Vec3(0, 5, 0)) {
    CarDesignSpawnOptions o;
    o.onCreated = &CarDesignSpawn::Give;
    o.context = this;
    return SpawnCarDesign(GameLogic::MainWorld()->Container(), true, d, At(at), "designed", false, -1, flags, &o);
  }
  CarDesignLayout Layout(const Vec3& chassisAt) {
    CarDesignLayout d;
    d.chassisName = NameTable::Intern("TestCar");
    d.chassis.position = chassisAt;
    return d;
  }
  RenderModel m_body;
  RenderModel m_plate;
};

TEST_F(CarDesignSpawn, WeldedPartsJoinTheCarAndTheRestAreSkippedOrRemoved) {
  // The chassis sits at z = 2 of the design: parts are placed relative to it.
  CarDesignLayout d = Layout(Vec3(0, 0, 2));
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 2)));     // on the car's slot
  d.parts.PushBack(Part("Decor", Vec3(5, 5, 5)));     // hangs by nothing
  d.parts.PushBack(Part("NoSuchPart", Vec3(0, 1, 2)));  // no definition
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 2), 0));  // not present
  LogCapture log;
  Car* car = Spawn(d, kCarSpawnLogUnwelded);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 1u);
  const CarPart* part = car->PartAt(0);
  ASSERT_NE(part, nullptr);
  // One metre over the car, straight above it whatever the chassis' place in the design.
  const Vec3 rel = part->GetTransform().position - car->GetTransform().position;
  EXPECT_NEAR(rel.y, 1.0f, 1e-4f);
  EXPECT_NEAR(rel.z, 0.0f, 1e-4f);
  // The box around car and parts stands centred on the spawn point, its bottom at the spawn height.
  const Vec3 bottom = car->GetTransform().TransformPoint(car->m_localBoundsMin);
  EXPECT_NEAR(bottom.y, 5.0f, 1e-3f);
  const WeldGraphComponent* node = WeldGraphComponentType::Get(const_cast<CarPart*>(part));
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->parents.Size(), 1u);
  EXPECT_EQ(node->parents[0], car->Handle());
  EXPECT_TRUE(Said(log, "cannot find EntityDef associated with KepItem 'NoSuchPart'"));
  EXPECT_TRUE(Said(log, "SpawnCarDesign: part 'Decor' is not welded"));
}

// A chassis that leaves in its spawn (its model cannot be had) fails the design: no part is made for it.
TEST_F(CarDesignSpawn, AChassisWithoutItsModelFailsTheDesign) {
  CarDesignLayout d = Layout(Vec3());
  d.chassisName = NameTable::Intern("LostBody");
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  ModelFileManager::InstallDefault();
  struct Uninstall {
    ~Uninstall() { ModelFileManager::RemoveDefault(); }
  } uninstall;
  LogCapture log;
  EXPECT_EQ(Spawn(d, 0), nullptr);
  EXPECT_TRUE(Said(log, "LostBody without render model! Spawn failed!"));
  EXPECT_TRUE(Said(log, "CarDesign. failed to spawn cabin from def 'LostBody'"));
  u32 liveParts = 0;
  GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
    if (AsCarPart(e) && !e->IsRemoved()) ++liveParts;
  });
  EXPECT_EQ(liveParts, 0u);
}

// The car and its welded parts are their items: damage they deal is booked to the item and the
// definition, and a part's damage is the car's to hear.
TEST_F(CarDesignSpawn, TheCarAndItsPartsCarryTheirItemsAndDamageSources) {
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  Car* car = Spawn(d, 0);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 1u);
  const CarPart* part = car->PartAt(0);
  EXPECT_STREQ(NameTable::GetText(GetEntityKepItem(car).name), "TestCar");
  EXPECT_STREQ(NameTable::GetText(GetEntityKepItem(part).name), "Decor");
  const DamageSource carSource = DamageSourceComponent::GetDamageSource(car);
  const DamageSource partSource = DamageSourceComponent::GetDamageSource(part);
  EXPECT_STREQ(NameTable::GetText(carSource.item.name), "TestCar");
  EXPECT_STREQ(NameTable::GetText(partSource.item.name), "Decor");
  EXPECT_STREQ(NameTable::GetText(partSource.sourceName), "Decor");
  if (HealthComponent* health = HealthComponentType::Get(const_cast<CarPart*>(part))) {
    // The car's listener is the one the spawn added: taking it away leaves one fewer.
    const u32 before = health->damagedListeners.Size();
    health->damagedListeners.Remove(car->Handle());
    EXPECT_EQ(health->damagedListeners.Size() + 1, before) << "the part's damage is handed to its car";
  }
}

TEST_F(CarDesignSpawn, APartIgnoringCollisionIsMarkedUnlessWeldedOntoOneThatDoes) {
  CarDesignLayout alone = Layout(Vec3());
  alone.parts.PushBack(Part("Shy", Vec3(0, 1, 0)));
  alone.parts.PushBack(Part("Decor", Vec3(0, 2, 0)));
  Car* car = Spawn(alone, 0);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 2u);
  EXPECT_TRUE(car->PartAt(0)->m_collisionIgnored);
  EXPECT_FALSE(car->PartAt(1)->m_collisionIgnored);
  // Two stacked: each marker is a base and an attach slot, so each is welded onto the other and
  // neither takes the mark.
  CarDesignLayout stacked = Layout(Vec3());
  stacked.parts.PushBack(Part("Shy", Vec3(0, 1, 0)));
  stacked.parts.PushBack(Part("Shy", Vec3(0, 2, 0)));
  Car* pair = Spawn(stacked, 0, Vec3(20, 5, 0));
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->PartCount(), 2u);
  EXPECT_FALSE(pair->PartAt(0)->m_collisionIgnored);
  EXPECT_FALSE(pair->PartAt(1)->m_collisionIgnored);
  // The console switches the marks off.
  CVar* switchOn = CVar::Find(StringView("car_collisionIgnoring"));
  ASSERT_NE(switchOn, nullptr);
  switchOn->SetInt(0);
  Car* unmarked = Spawn(alone, 0, Vec3(40, 5, 0));
  switchOn->SetInt(1);
  ASSERT_NE(unmarked, nullptr);
  ASSERT_EQ(unmarked->PartCount(), 2u);
  EXPECT_FALSE(unmarked->PartAt(0)->m_collisionIgnored);
}

// The car keeps the flags it was spawned with: its own code reads them later (0x8: no hit collision).
TEST_F(CarDesignSpawn, TheSpawnFlagsStayOnTheCar) {
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  for (const u32 flags : {0u, kCarSpawnNoWeld, 0x8u | kCarSpawnLogUnwelded}) {
    Car* car = Spawn(d, flags, Vec3(static_cast<f32>(flags), 5, 0));
    ASSERT_NE(car, nullptr) << flags;
    EXPECT_EQ(car->m_spawnFlags, flags);
  }
}

TEST_F(CarDesignSpawn, TheDesignsWeaponGroupReplacesAPartsOwnUnlessEitherIsZeroOrSix) {
  struct Case {
    u32 own;
    u8 design;
    u32 result;
  } cases[] = {{2, 3, 3}, {2, 0, 2}, {2, 6, 2}, {6, 3, 6}, {0, 3, 0}};
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  struct Ctx {
    CarDesignSpawn* self;
    u32 own;
  };
  for (const Case& c : cases) {
    d.parts[0].weaponGroup = c.design;
    Ctx ctx{this, c.own};
    CarDesignSpawnOptions o;
    o.context = &ctx;
    o.onCreated = [](void* context, EngineEntity& e) {
      Ctx* x = static_cast<Ctx*>(context);
      Give(x->self, e);
      if (AsCarPart(&e)) WeaponGroupComponentType::GetOrAdd(&e)->group = x->own;
    };
    Car* car = SpawnCarDesign(GameLogic::MainWorld()->Container(), true, d, At(Vec3(0, 5, 0)), "g", false, -1,
                              kCarSpawnNoWeld, &o);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->PartCount(), 1u);
    EXPECT_EQ(WeaponGroupComponent::GetGroup(car->PartAt(0)), c.result) << c.own << " " << int(c.design);
    car->Remove();
  }
}

// The design's exhaust-first mark goes into both flags of the part's power component.
TEST_F(CarDesignSpawn, TheDesignsExhaustFirstMarkReachesThePowerComponent) {
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  d.parts.PushBack(Part("Decor", Vec3(0, 2, 0)));
  d.parts[1].powerExhaustFirst = 1;
  Car* car = Spawn(d, kCarSpawnNoWeld);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 2u);
  const PowerComponent* first = FindPowerComponent(car->PartAt(0));
  const PowerComponent* second = FindPowerComponent(car->PartAt(1));
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->exhaustFirst || first->initialExhaustFirst);
  EXPECT_TRUE(second->exhaustFirst && second->initialExhaustFirst);
}

// The design's cover and cover dye reach the part's cover record, mirrored with the part; a cover that
// names no definition is said and left off.
TEST_F(CarDesignSpawn, TheDesignsCoverAndItsDyeDressThePart) {
  car_test::CarFixture::AddBone(m_plate, "root", Vec3());
  car_test::CarFixture::AddBone(m_plate, "decor", Vec3(0.3f, 0, 0));
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Rimmed", Vec3(1, 1, 0)));
  d.parts.PushBack(Part("Rimmed", Vec3(-1, 1, 0)));
  d.parts.PushBack(Part("Rimmed", Vec3(0, 1, 1)));
  d.parts[0].cover = NameTable::Intern("Rim");
  d.parts[0].coverDye = NameTable::Intern("RimDye");
  d.parts[1].cover = NameTable::Intern("Rim");
  d.parts[1].placement.mirrored = true;
  d.parts[2].cover = NameTable::Intern("Nowhere");
  LogCapture log;
  Car* car = Spawn(d, kCarSpawnNoWeld);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 3u);
  const CarPartCoverComponent* plain = CarPartCoverComponentType::Get(car->PartAt(0));
  const CarPartCoverComponent* mirrored = CarPartCoverComponentType::Get(car->PartAt(1));
  const CarPartCoverComponent* none = CarPartCoverComponentType::Get(car->PartAt(2));
  ASSERT_TRUE(plain && mirrored && none);
  const EntityDefTable* defs = EntityDefTable::Get();
  EXPECT_EQ(plain->coverItem, static_cast<i32>(defs->Find(NameTable::Intern("Rim"))->index));
  EXPECT_NE(plain->GetCoverEntity(), nullptr);
  EXPECT_STREQ(plain->GetCoverDyeName(), "RimDye");
  EXPECT_EQ(plain->mirrorTurned, 0);
  EXPECT_NE(mirrored->GetCoverEntity(), nullptr);
  EXPECT_EQ(mirrored->mirrorTurned, 1) << "a mirrored part turns its cover about";
  EXPECT_EQ(mirrored->mirrorScaled, 1);
  EXPECT_EQ(none->coverItem, -1);
  EXPECT_TRUE(Said(log, "cover 'Nowhere' of part 'Rimmed' names no definition"));
}

TEST_F(CarDesignSpawn, WithoutWeldingNothingIsRemovedAndWithoutTheLogFlagNothingIsSaid) {
  CarDesignLayout d = Layout(Vec3());
  d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  d.parts.PushBack(Part("Decor", Vec3(5, 5, 5)));
  Car* loose = Spawn(d, kCarSpawnNoWeld);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->PartCount(), 2u);
  LogCapture log;
  Car* welded = Spawn(d, 0, Vec3(20, 5, 0));
  ASSERT_NE(welded, nullptr);
  EXPECT_EQ(welded->PartCount(), 1u);
  EXPECT_FALSE(Said(log, "is not welded"));
}

bool s_friendlyFire = false, s_carRepair = false;

// A player's car takes the rules' friendly fire on itself and its parts, and their car repair on its parts
// when it is welded; other cars take neither.
TEST_F(CarDesignSpawn, APlayersCarTakesTheRulesFriendlyFireAndCarRepair) {
  const GameplayHooks saved = Gameplay();
  Gameplay().rulesAllowFriendlyFire = [] { return s_friendlyFire; };
  Gameplay().rulesAllowCarRepair = [] { return s_carRepair; };
  const struct {
    i32 player;
    bool friendlyFire, carRepair;
    u32 flags;
    bool marked, repaired;
  } cases[] = {
      {3, true, true, 0, true, true},       {3, false, false, 0, false, false}, {3, true, false, 0, true, false},
      {3, false, true, 0, false, true},     {-1, true, true, 0, false, false},  {40, true, true, 0, false, false},
      {3, true, true, kCarSpawnNoWeld, true, false},
  };
  f32 x = 0.0f;
  for (const auto& c : cases) {
    s_friendlyFire = c.friendlyFire;
    s_carRepair = c.carRepair;
    CarDesignLayout d = Layout(Vec3());
    d.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
    CarDesignSpawnOptions o;
    o.onCreated = &CarDesignSpawn::Give;
    o.context = this;
    Car* car = SpawnCarDesign(GameLogic::MainWorld()->Container(), true, d, At(Vec3(x += 10.0f, 5, 0)), "p", false,
                              c.player, c.flags, &o);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->PartCount(), 1u);
    const CarPart* part = car->PartAt(0);
    EXPECT_EQ((car->m_setupFlags & kEntityFriendlyFireResist) != 0, c.marked) << c.player << " " << c.flags;
    EXPECT_EQ((part->m_setupFlags & kEntityFriendlyFireResist) != 0, c.marked) << c.player << " " << c.flags;
    EXPECT_EQ(part->m_repairMark, c.repaired) << c.player << " " << c.flags;
  }
  Gameplay() = saved;
}

TEST_F(CarDesignSpawn, AMirroredChassisMirrorsTheCarAndBadInputIsRefused) {
  CarDesignLayout d = Layout(Vec3());
  d.chassis.mirrored = true;
  d.parts.PushBack(Part("Decor", Vec3(1, 1, 0)));
  Car* car = Spawn(d, kCarSpawnNoWeld);
  ASSERT_NE(car, nullptr);
  EXPECT_LT(car->GetTransform().scale.x, 0.0f);
  ASSERT_EQ(car->PartCount(), 1u);
  // Mirrored twice, the part keeps its place in the design relative to the car.
  EXPECT_NEAR(car->PartAt(0)->GetTransform().position.x - car->GetTransform().position.x, 1.0f, 1e-4f);
  // An orientation past the table reads as the identity, logged; an unknown chassis makes nothing.
  LogCapture log;
  CarDesignLayout odd = Layout(Vec3());
  odd.parts.PushBack(Part("Decor", Vec3(0, 1, 0)));
  odd.parts[0].placement.orientation = 31;
  Car* oddCar = Spawn(odd, 0, Vec3(40, 5, 0));
  ASSERT_NE(oddCar, nullptr);
  EXPECT_EQ(oddCar->PartCount(), 1u);
  EXPECT_EQ(oddCar->PartAt(0)->m_orientationIndex, 0);
  EXPECT_TRUE(Said(log, "orientation 31"));
  odd.chassisName = NameTable::Intern("NoSuchCar");
  EXPECT_EQ(Spawn(odd, 0), nullptr);
  EXPECT_TRUE(Said(log, "KepItem 'NoSuchCar'"));
  odd.chassisName = 0;
  EXPECT_EQ(Spawn(odd, 0), nullptr);
}

// A design record names its hero by "carHero": the spawned car carries that hero when the hero table
// has it, else none; the hero's numbers then reach the car's items as its restrictions let them.
TEST_F(CarDesignSpawn, TheDesignsHeroRidesTheCar) {
  settingstest::FakeGameDefinitions items;
  items.subtypes = {"None", "Plates"};
  items.AddItem("Decor").subtype = 1;
  items.AddItem("Shy").subtype = 0;
  const struct {
    const char* hero;  // null: no attribute
    bool found;
  } cases[] = {{"Pilot", true}, {"Ghost", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    Dict design;
    if (c.hero) design.SetString(SharedStringKey("carHero"), c.hero);
    Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), "TestCar");
    chassis.SetString(SharedStringKey("pos"), "0 0 0");
    CarDesignLayout layout;
    ASSERT_TRUE(ReadCarDesignLayout(design, layout, "heroic"));
    Car* car = Spawn(layout, 0);
    ASSERT_NE(car, nullptr);
    const char* label = c.hero ? c.hero : "(none)";
    ASSERT_EQ(car->m_hero.def != nullptr, c.found) << label;
    if (!c.found) continue;
    EXPECT_EQ(car->m_hero.def, CarHeroDef::Find(NameTable::Intern("Pilot")));
    EXPECT_EQ(car->m_hero.owner, car->Handle());
    // The hero table's restriction was read against the game data loaded before it.
    CarHeroDef::LoadDefs(ScriptSystem::Get()->Globals());
    car->m_hero.def = CarHeroDef::Find(NameTable::Intern("Pilot"));
    const auto number = [&](const char* item, const char* key) {
      DamageItems::ItemRef ref;
      ref.name = NameTable::Intern(item);
      f32 v = -1.0f;
      return CarPerkNumbers::HeroNumber(*car, ref, key, &v) ? v : -1.0f;
    };
    EXPECT_FLOAT_EQ(number("Decor", "mass_mul"), 0.25f) << "the restricted subtype";
    EXPECT_FLOAT_EQ(number("Shy", "mass_mul"), -1.0f) << "another subtype";
    EXPECT_FLOAT_EQ(number("Decor", "speed_limit_mul"), -1.0f) << "the prohibited item";
    EXPECT_FLOAT_EQ(number("Shy", "speed_limit_mul"), 0.5f) << "an item the prohibition does not list";
    EXPECT_FLOAT_EQ(number("Decor", "health_mul"), -1.0f) << "a key the hero lacks";
    // As the modules' perk parameter list the hero's exclusions hold for every key.
    EXPECT_FLOAT_EQ(number("Decor", "shields_work_time_mul"), 0.75f) << "only some keys heed exclusions here";
    const auto listed = [&](const char* item, const char* key) {
      DamageItems::ItemRef ref;
      ref.name = NameTable::Intern(item);
      f32 v = -1.0f;
      return CarPerkNumbers::PerkParameter(*car, ref, key, &v) ? v : -1.0f;
    };
    EXPECT_FLOAT_EQ(listed("Decor", "shields_work_time_mul"), -1.0f) << "the excluded item";
    EXPECT_FLOAT_EQ(listed("Shy", "shields_work_time_mul"), 0.75f);
    EXPECT_FLOAT_EQ(listed("Decor", "mass_mul"), 0.25f) << "the restricted subtype";
    EXPECT_FLOAT_EQ(listed("Shy", "mass_mul"), -1.0f) << "another subtype";
    EXPECT_FLOAT_EQ(listed("Decor", "speed_limit_mul"), -1.0f);
    EXPECT_FLOAT_EQ(listed("Decor", "health_mul"), -1.0f) << "a key the hero lacks";
  }
}

// A layout read again starts every field afresh but keeps its lists' room: a slot's layout read for a
// smaller design than before takes no new block and keeps nothing of the design before.
TEST_F(CarDesignSpawn, ALayoutReadAgainKeepsItsListsRoomAndNothingElse) {
  const auto designOf = [](u32 parts, bool dressed) {
    Dict design;
    if (dressed) {
      design.SetString(SharedStringKey("carHero"), "Pilot");
      design.SetString(SharedStringKey("type"), "Leviathan");
    }
    Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), dressed ? "TestCar" : "OtherCar");
    chassis.SetString(SharedStringKey("pos"), "0 0 0");
    if (dressed) chassis.SetString(SharedStringKey("weaponGroup"), "3");
    for (u32 i = 0; i < parts; ++i) {
      Dict& part = chassis.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict();
      part.SetString(SharedStringKey("def"), "TestPart");
      part.SetString(SharedStringKey("weld_pos"), (std::to_string(i) + " 1 0").c_str());
    }
    return design;
  };
  CarDesignLayout layout;
  ASSERT_TRUE(ReadCarDesignLayout(designOf(12, true), layout, "large"));
  ASSERT_EQ(layout.parts.Size(), 12u);
  const CarDesignPartEntry* room = layout.parts.Data();
  const u32 capacity = layout.parts.Capacity();
  ASSERT_TRUE(ReadCarDesignLayout(designOf(5, false), layout, "small"));
  EXPECT_EQ(layout.parts.Data(), room);
  EXPECT_EQ(layout.parts.Capacity(), capacity);
  ASSERT_EQ(layout.parts.Size(), 5u);
  EXPECT_EQ(layout.chassisName, NameTable::Intern("OtherCar"));
  EXPECT_EQ(layout.carHero, 0u);
  EXPECT_EQ(layout.designType, 0u);
  EXPECT_EQ(layout.chassisWeaponGroup, 0u);
  EXPECT_FLOAT_EQ(layout.parts[4].placement.position.x, 4.0f);
  // A design without a chassis leaves no part of the one before.
  EXPECT_FALSE(ReadCarDesignLayout(Dict(), layout, "empty"));
  EXPECT_EQ(layout.parts.Size(), 0u);
  EXPECT_EQ(layout.chassisName, 0u);
}

// A layout given room for every part reads the largest design a file may hold into the room it has, and
// a design past that bound still reads its first parts only.
TEST_F(CarDesignSpawn, ALayoutWithRoomForEveryPartReadsTheLargestDesignInItsRoom) {
  Dict design;
  Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
  chassis.SetString(SharedStringKey("def"), "TestCar");
  chassis.SetString(SharedStringKey("pos"), "0 0 0");
  for (u32 i = 0; i < CarDesignLayout::kMaxDesignParts + 3; ++i) {
    Dict& part = chassis.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict();
    part.SetString(SharedStringKey("def"), "TestPart");
    part.SetString(SharedStringKey("weld_pos"), (std::to_string(i % 50) + " 1 0").c_str());
  }
  CarDesignLayout layout;
  layout.KeepRoomForEveryPart();
  const CarDesignPartEntry* room = layout.parts.Data();
  ASSERT_NE(room, nullptr);
  ASSERT_GE(layout.parts.Capacity(), CarDesignLayout::kMaxDesignParts);
  ASSERT_GE(layout.decals.Capacity(), CarDesignLayout::kMaxDesignDecals);
  ASSERT_TRUE(ReadCarDesignLayout(design, layout, "largest"));
  EXPECT_EQ(layout.parts.Size(), CarDesignLayout::kMaxDesignParts);
  EXPECT_EQ(layout.parts.Data(), room);
  layout.Clear();
  EXPECT_EQ(layout.parts.Size(), 0u);
  EXPECT_EQ(layout.parts.Data(), room) << "emptied, the room stays";
}

// A design's decals: the first 24 "Decal" elements are read (a missing def or a value that does not
// read is logged and left out), and the car keeps those whose item the item table knows, placed
// relative to the chassis, with their scale and the item's index.
TEST_F(CarDesignSpawn, TheDesignsKnownDecalsRideTheCarRelativeToItsChassis) {
  settingstest::FakeGameDefinitions items;
  items.AddItem("TestCar");
  items.AddItem("Skull");
  items.AddItem("Flame");
  Dict design;
  Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
  chassis.SetString(SharedStringKey("def"), "TestCar");
  chassis.SetString(SharedStringKey("pos"), "0 1 0");
  DictArray& decals = design.GetOrAddArray(SharedStringKey("Decal"));
  const auto decal = [&](const char* def, const char* pos, const char* rot, const char* scale) {
    Dict& d = decals.Append().MakeDict();
    if (def) d.SetString(SharedStringKey("def"), def);
    if (pos) d.SetString(SharedStringKey("pos"), pos);
    if (rot) d.SetString(SharedStringKey("rot"), rot);
    if (scale) d.SetString(SharedStringKey("scale"), scale);
  };
  decal("Skull", "0.5 1.25 0.0001", "1.571 0 3.14159265", "2");  // half a turn about +X
  decal("Unknown", "1 1 1", nullptr, nullptr);                     // no such item: read, not on the car
  decal(nullptr, "1 1 1", nullptr, nullptr);                       // no def
  decal("Flame", "1 inf 0", nullptr, nullptr);                     // does not read
  decal("Flame", "-1", nullptr, nullptr);                          // missing components are 0
  for (u32 i = 0; i < 24; ++i) decal("Flame", nullptr, nullptr, nullptr);
  LogCapture log;
  CarDesignLayout layout;
  ASSERT_TRUE(ReadCarDesignLayout(design, layout, "decorated"));
  EXPECT_TRUE(Said(log, "CarDesign 'decorated'. wrong decal def ''"));
  EXPECT_TRUE(Said(log, "decal 'Flame' has a value that does not read"));
  ASSERT_EQ(layout.decals.Size(), CarDesignLayout::kMaxDesignDecals) << "only the first 24 that read";
  EXPECT_EQ(layout.decals[0].position.z, 0.0f) << "a component below 0.0005 is 0";
  EXPECT_EQ(layout.decals[2].position.x, -1.0f);
  EXPECT_EQ(layout.decals[2].position.y, 0.0f);
  EXPECT_FLOAT_EQ(layout.decals[3].scale, 1.0f);
  Car* car = Spawn(layout, kCarSpawnNoWeld);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->m_decals.Size(), CarDesignLayout::kMaxDesignDecals - 1u) << "the unknown item stays off";
  const Car::Decal& skull = car->m_decals[0];
  EXPECT_EQ(skull.itemIndex, 1);
  EXPECT_FLOAT_EQ(skull.scale, 2.0f);
  EXPECT_NEAR(skull.position.x, 0.5f, 1e-5f);
  EXPECT_NEAR(skull.position.y, 0.25f, 1e-5f) << "relative to the chassis at 1 m";
  const Vec3 up = skull.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  EXPECT_NEAR(up.y, -1.0f, 1e-3f) << "half a turn about +X turns up to down";
  EXPECT_NEAR(std::fabs(skull.rotation.x), 1.0f, 1e-3f);
  EXPECT_EQ(car->m_decals[1].itemIndex, 2);
  EXPECT_NEAR(car->m_decals[1].position.y, -1.0f, 1e-5f);
}

// The design type and the leviathan's weapon-group masks reach the car from the design record; only a
// leviathan spawned while its weapon groups are on is handed to the weapons' target sharing.
Car* g_givenSharing = nullptr;
u32 g_sharingCalls = 0;
void RecordSharing(Car& car) {
  g_givenSharing = &car;
  ++g_sharingCalls;
}

TEST_F(CarDesignSpawn, TheDesignTypeAndWeaponGroupMasksRideTheCar) {
  CVar* groupsOn = CVar::Find(StringView("car_leviathanWeaponGroups"));
  ASSERT_NE(groupsOn, nullptr);
  const auto before = CarDesignSpawning().giveGunOrchestrator;
  CarDesignSpawning().giveGunOrchestrator = &RecordSharing;
  const struct {
    const char* type;         // null: no attribute
    const char* isLeviathan;  // null: no attribute
    const char* autonomous;   // null: no config element
    const char* semi;
    const char* groupsOn;
    u8 designType;
    u8 autonomousMask, semiMask;
    bool shared;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "1", 0, 128, 4, false},
      {"Car", nullptr, "3", "8", "1", 0, 3, 8, false},
      {"Leviathan", nullptr, nullptr, nullptr, "1", 1, 128, 4, true},
      {"Leviathan", nullptr, "5", "2", "0", 1, 5, 2, false},
      {"Helicopter", nullptr, nullptr, nullptr, "1", 2, 128, 4, false},
      {"leviathan", nullptr, nullptr, nullptr, "1", 0, 128, 4, false},
      {"Car", "yes", "300", "x", "1", 1, 44, 4, true},
      {nullptr, "0", nullptr, nullptr, "1", 0, 128, 4, false},
  };
  for (const auto& c : cases) {
    Dict design;
    if (c.type) design.SetString(SharedStringKey("type"), c.type);
    if (c.isLeviathan) design.SetString(SharedStringKey("isLeviathan"), c.isLeviathan);
    Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), "TestCar");
    if (c.autonomous) {
      Dict& config = design.GetOrAddArray(SharedStringKey("LeviathanConfig")).Append().MakeDict();
      config.SetString(SharedStringKey("autonomousGroups"), c.autonomous);
      config.SetString(SharedStringKey("semiAutonomousGroups"), c.semi);
    }
    const std::string label = std::string(c.type ? c.type : "-") + "/" + (c.isLeviathan ? c.isLeviathan : "-") +
                              "/" + c.groupsOn;
    EXPECT_EQ(ReadCarDesignType(design), c.designType) << label;
    CarDesignLayout layout;
    ASSERT_TRUE(ReadCarDesignLayout(design, layout, "typed")) << label;
    groupsOn->SetString(c.groupsOn);
    g_givenSharing = nullptr;
    g_sharingCalls = 0;
    Car* car = Spawn(layout, 0);
    ASSERT_NE(car, nullptr) << label;
    EXPECT_EQ(car->m_carClass, c.designType) << label;
    EXPECT_EQ(car->m_autonomousMask, c.autonomousMask) << label;
    EXPECT_EQ(car->m_semiAutonomousMask, c.semiMask) << label;
    EXPECT_EQ(g_sharingCalls, c.shared ? 1u : 0u) << label;
    if (c.shared) {
      EXPECT_EQ(g_givenSharing, car) << label;
    }
  }
  groupsOn->SetString("0");
  CarDesignSpawning().giveGunOrchestrator = before;
}

TEST(CarSpawnRate, WarnsForASpawnWithinATenthOfASecondAndKeepsFour) {
  LogCapture log;
  EXPECT_FALSE(CheckCarSpawnRate(1000.0, false));  // outside a running battle: not even recorded
  EXPECT_FALSE(CheckCarSpawnRate(1000.0, true));
  EXPECT_TRUE(CheckCarSpawnRate(1000.05, true));
  EXPECT_TRUE(Said(log, "Too many Cars are spawned at the same time"));
  EXPECT_FALSE(CheckCarSpawnRate(1000.2, true));
  for (f64 t = 2000.0; t < 2000.35; t += 0.2) CheckCarSpawnRate(t, true);
  EXPECT_FALSE(CheckCarSpawnRate(2001.0, true));
}

// The car's own item brings its perk when the car's parts are first read: the cabin perk, the car's key
// (group 5) for a perk the key works, and the start of its state; the parts take their items' perks too.
TEST_F(CarDesignSpawn, TheCarsItemPerkRidesTheCarAndItsKey) {
  const PerkDef* frost = PerkDefTable::Get().Add(&DefTable("Frost"), "Frost");
  const PerkDef* drift = PerkDefTable::Get().Add(&DefTable("Drift"), "Drift");
  ASSERT_TRUE(frost && drift);
  CarPerkNumbers::Install();
  const struct {
    const char* chassis;
    bool hotPart;
    const PerkDef* perk;
    u32 group;  // the car's own weapon group
    f32 aux;    // FROZEN_HEART's cool-down length: min(time to overheat) * perk_time within [2, 5]
  } cases[] = {
      {"FrostCar", false, frost, 5, 2.0f},  // 0.5 s, raised to the bounds swapped into order
      {"FrostCar", true, frost, 5, 3.0f},   // 60 * 60 / (10 * 60) = 6 s, times 0.5
      {"DriftCar", true, drift, 0, 0.0f},   // the key does not work the drift perk
      {"TestCar", true, nullptr, 0, 0.0f},  // an item without a perk
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.chassis) + (c.hotPart ? " with a hot part" : "");
    CarDesignLayout d = Layout(Vec3());
    d.chassisName = NameTable::Intern(c.chassis);
    d.parts.PushBack(Part(c.hotPart ? "Hot" : "Decor", Vec3(0, 1, 0)));
    Car* car = Spawn(d, 0);
    ASSERT_NE(car, nullptr) << label;
    ASSERT_EQ(car->PartCount(), 1u) << label;
    car->Think();
    EXPECT_EQ(car->perk.def, c.perk) << label;
    EXPECT_EQ(WeaponGroupComponent::GetGroup(car), c.group) << label;
    EXPECT_FLOAT_EQ(car->perk.aux, c.aux) << label;
    EXPECT_EQ(car->PartAt(0)->perk.def, c.hotPart ? drift : nullptr) << label;
  }
  // Two perks with mechanics on one item: said, and the item's own is kept.
  Car* car = Spawn(Layout(Vec3()), 0);
  ASSERT_NE(car, nullptr);
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("DriftCar");
  item.qualifier = NameTable::Intern("Frost");
  SetEntityKepItem(car, item);
  LogCapture log(LOG_ERROR);
  car->RefreshParts(true);
  EXPECT_TRUE(Said(log, "Item 'DriftCar:Frost' has too many non trivial perk mechanics"));
  EXPECT_EQ(car->perk.def, drift);
  CarPerkNumbers::Remove();
  PerkDefTable::Get().Clear();
}

// The items' power reaches the car's budget once its parts are read: the car's own output and its
// cabins' "power" against the consumers' "power_require", the lower priority switched off first.
TEST_F(CarDesignSpawn, TheItemsPowerIsDistributedAmongTheConsumers) {
  const CarPowerPartsService saved = CarPowerParts();
  InstallCarPowerItems();
  const struct {
    i32 carPower;  // the car's own cabin output
    bool lampOn, lamp2On;
    i32 usage;
  } cases[] = {{0, true, false, 3}, {2, true, true, 6}};
  for (const auto& c : cases) {
    const std::string label = "car power " + std::to_string(c.carPower);
    CarDesignLayout d = Layout(Vec3());
    d.parts.PushBack(Part("PowerCab", Vec3(0, 1, 0)));
    d.parts.PushBack(Part("Lamp", Vec3(0, 2, 0)));
    d.parts.PushBack(Part("Lamp2", Vec3(0, 3, 0)));
    Car* car = Spawn(d, 0);
    ASSERT_NE(car, nullptr) << label;
    ASSERT_EQ(car->PartCount(), 3u) << label;
    car->m_cabinPowerOutput = c.carPower;
    car->Think();
    const PowerComponent* lamp = FindPowerComponent(car->PartAt(1));
    const PowerComponent* lamp2 = FindPowerComponent(car->PartAt(2));
    ASSERT_TRUE(lamp && lamp2) << label;
    EXPECT_EQ(lamp->demand, 3) << label;
    EXPECT_EQ(lamp->on, c.lampOn) << label;
    EXPECT_EQ(lamp2->on, c.lamp2On) << label;
    EXPECT_EQ(car->m_nonWeaponPowerUsage, c.usage) << label;
  }
  CarPowerParts() = saved;
}

}  // namespace cardesignspawn_test
}  // namespace Game_Car_CarDesignSpawn_test
