// The level's common precache, the per-class precache handlers and the design names definitions give.
#include "Game/Entity/LevelPrecache.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "../../Core/Utils/Misc/TestLog.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/PrecacheKeyReads.h"

namespace Game_Entity_LevelPrecache_test {
// Runs the precache code over small Lua definition tables and checks which calls come out and in
// what order. The fixture registers the test classes, and its Define turns a script table into
// entries of the definition table that the tests then precache or search. Handlers and key readers
// note their calls in one shared list, so a single comparison covers both who was called and when.
// Handlers, readers and decal presets sit in process-wide tables, so whatever a test puts there
// has to be taken out again. Design requests go to a fake source that counts the handles still
// held.
class PrecacheCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
// Never gets a handler of its own in these tests, so a lookup for it has to climb to PrecacheCar
// or further.
class PrecacheBigCar : public PrecacheCar {
 public:
  static ClassDescriptor s_class;
};
class PrecacheDeployer : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
class PrecacheDummy : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
// The string is the name the class is registered under. For this one and the next but one it
// differs from the C++ name.
DURN_RTTI_CLASS_NAMED(PrecacheCar, BaseEntity, "Car");
DURN_RTTI_CLASS_NAMED(PrecacheBigCar, PrecacheCar, "PrecacheBigCar");
DURN_RTTI_CLASS_NAMED(PrecacheDeployer, BaseEntity, "DeployerSkill");
DURN_RTTI_CLASS_NAMED(PrecacheDummy, BaseEntity, "TargetDummy");

namespace {
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }
// Id 0 stands for no name and gives empty text without asking the name table.
std::string Text(u32 id) { return id ? NameTable::GetText(id) : ""; }

// Outlives a single test, so SetUp clears it.
std::vector<std::string> g_calls;
// Adds the definition's own name as a model, so that set.models also shows where handler work
// falls among the models the common precache adds itself.
void CarHandler(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
  g_calls.push_back("car:" + Text(def.nameId));
  set.AddModel(def.nameId);
}
void BaseHandler(PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
  g_calls.push_back("base:" + Text(def.nameId));
}
// Readers are plain function pointers, and each N makes a separate function with its own address.
// The number goes into the noted call, so the list shows which reader ran.
template <int N>
void KeyReader(const EntityDef& def) {
  g_calls.push_back("keys" + std::to_string(N) + ":" + Text(def.nameId));
}

// Hands out the addresses of two int members as if they were designs. They serve only as distinct
// non-null pointers and must not be dereferenced as a CarDesign.
struct FakeDesigns final : CarDesignAssets {
  CarDesign* Request(u32 nameId, bool preload) override {
    // Noted before the check for the missing design, so that a failed request is counted too.
    requests.push_back({nameId, preload});
    // Returns before live goes up, because a null result leaves nothing to release.
    if (nameId == Id("missing_design")) return nullptr;
    ++live;
    return nameId == Id("default_design") ? Default() : reinterpret_cast<CarDesign*>(&other);
  }
  // Does not look at which design comes back. The balance of live is what the tests check: 0 means
  // that each successful request was released once.
  void Release(CarDesign*) override { --live; }
  const CarDesign* DefaultDesign() const override { return Default(); }
  CarDesign* Default() const { return reinterpret_cast<CarDesign*>(const_cast<int*>(&fallback)); }
  // The name asked for and the preload flag, in the order of the requests.
  std::vector<std::pair<u32, bool>> requests;
  int live = 0;
  int fallback = 0, other = 0;
};

// Gives each test a script state and an empty definition table, with the test classes registered.
class LevelPrecache : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The class descriptors are static and stay registered from one test to the next, so a class
    // already known is skipped. Base classes stand before the classes derived from them.
    for (ClassDescriptor* cls : {&BaseEntity::s_class, &PrecacheCar::s_class, &PrecacheBigCar::s_class,
                                 &PrecacheDeployer::s_class, &PrecacheDummy::s_class})
      if (!cls->IsRegistered()) Rtti::RegisterClass(cls);
    g_calls.clear();
  }
  void TearDown() override {
    // Registering null takes a handler out. These are the two classes that tests here give a
    // handler, and one left in place would answer in the next test.
    PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
    PrecacheHandlerTable::Register(PrecacheCar::s_class, nullptr);
    DecalPresets::Clear();
    // The definitions were given script tables, so they are cleared before the script fixture is
    // torn down.
    EXPECT_TRUE(defs.Clear());
    ScriptFixture::TearDown();
  }
  // Definitions from the global table `Defs`: name → {class, table}.
  void Define(const char* script, std::initializer_list<std::pair<const char*, const ClassDescriptor*>> list) {
    // A failed ASSERT leaves only this function. The test itself goes on, with no definitions
    // added.
    ASSERT_EQ(Run(script), "ok");
    lua_getglobal(L, "Defs");
    ScriptTable table = ScriptTable::FromStack(L);
    // Takes off the value that lua_getglobal pushed, leaving the stack balanced. The table is
    // still read below, through the ScriptTable.
    lua_pop(L, 1);
    std::vector<EntityDefEntry> entries;
    for (const auto& [name, cls] : list) {
      EntityDefEntry& e = entries.emplace_back();
      e.nameId = Id(name);
      e.classRecord = cls;
      // A name in the list that the script does not define fails here, with the name in the
      // message.
      EXPECT_TRUE(table.GetTable(name, e.table)) << name;
    }
    table.Release();
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
  }
  EntityDefTable defs;
};

TEST_F(LevelPrecache, HandlersAreFoundUpTheClassChain) {
  Define("Defs = { a = {}, b = {}, c = {} }",
         {{"a", &PrecacheBigCar::s_class}, {"b", &PrecacheDummy::s_class}, {"c", &EngineEntity::s_class}});
  PrecacheHandlerTable::Register(BaseEntity::s_class, &BaseHandler);
  PrecacheHandlerTable::Register(PrecacheCar::s_class, &CarHandler);
  PreservedAssetSet set;
  // The class of a has no handler, so the one of its base PrecacheCar runs. For b the search goes
  // on to BaseEntity. The class of c is EngineEntity itself, which the handler on BaseEntity does
  // not cover.
  EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(Id("a")), nullptr));
  EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(Id("b")), nullptr));
  EXPECT_FALSE(PrecacheHandlerTable::Precache(set, *defs.Find(Id("c")), nullptr)) << "no handler above it";
  EXPECT_EQ(g_calls, (std::vector<std::string>{"car:a", "base:b"}));
  // With the handler of PrecacheCar gone, the search from PrecacheBigCar passes it by and ends at
  // BaseEntity.
  PrecacheHandlerTable::Register(PrecacheCar::s_class, nullptr);
  EXPECT_EQ(PrecacheHandlerTable::Find(&PrecacheBigCar::s_class), &BaseHandler);
}

// The key readers run once each for every definition asked for, a handler or none; past the room a
// reader is refused with an error, and a removed one leaves its place.
TEST_F(LevelPrecache, KeyReadersRunOnceForEveryDefinitionAskedFor) {
  TestLog log;
  Define("Defs = { a = {}, c = {} }", {{"a", &PrecacheCar::s_class}, {"c", &EngineEntity::s_class}});
  PrecacheHandlerTable::Register(PrecacheCar::s_class, &CarHandler);
  EXPECT_TRUE(PrecacheKeyReads::Add(&KeyReader<0>));
  // Returns true without taking a second place: keys0 shows up once per definition below.
  EXPECT_TRUE(PrecacheKeyReads::Add(&KeyReader<0>)) << "again changes nothing";
  EXPECT_TRUE(PrecacheKeyReads::Add(&KeyReader<1>));
  PreservedAssetSet set;
  EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(Id("a")), nullptr));
  // False speaks only of the handler. The readers have run for c all the same, as the list below
  // shows.
  EXPECT_FALSE(PrecacheHandlerTable::Precache(set, *defs.Find(Id("c")), nullptr));
  // For each definition the readers come first, in the order they were added, and the class
  // handler last.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"keys0:a", "keys1:a", "car:a", "keys0:c", "keys1:c"}));
  // Room for six more; the next is refused until one leaves.
  for (bool added : {PrecacheKeyReads::Add(&KeyReader<2>), PrecacheKeyReads::Add(&KeyReader<3>),
                     PrecacheKeyReads::Add(&KeyReader<4>), PrecacheKeyReads::Add(&KeyReader<5>),
                     PrecacheKeyReads::Add(&KeyReader<6>), PrecacheKeyReads::Add(&KeyReader<7>)})
    EXPECT_TRUE(added);
  // Readers 0 to 7 now hold all eight places.
  EXPECT_FALSE(PrecacheKeyReads::Add(&KeyReader<8>));
  EXPECT_TRUE(log.Has(LOG_ERROR, "no room for another reader"));
  // Frees the second place. Reader 8 takes it, and so runs between readers 0 and 2 in the list
  // below rather than at the end.
  PrecacheKeyReads::Remove(&KeyReader<1>);
  EXPECT_TRUE(PrecacheKeyReads::Add(&KeyReader<8>));
  g_calls.clear();
  PrecacheHandlerTable::Precache(set, *defs.Find(Id("c")), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"keys0:c", "keys8:c", "keys2:c", "keys3:c", "keys4:c", "keys5:c",
                                               "keys6:c", "keys7:c"}));
  // The readers are shared by the whole process, so those still in are removed. Reader 1 has
  // already gone.
  for (PrecacheKeyReads::Reader r : {&KeyReader<0>, &KeyReader<2>, &KeyReader<3>, &KeyReader<4>, &KeyReader<5>,
                                     &KeyReader<6>, &KeyReader<7>, &KeyReader<8>})
    PrecacheKeyReads::Remove(r);
}

TEST_F(LevelPrecache, EveryLevelPrecachesTheNamedShells) {
  // Nine of the ten shells defined: the missing one is passed over without a word.
  Define("Defs = { dev_Wreck = {}, Shell_Small = {}, Shell_Medium = {}, Shell_Medium_AC = {},"
         "  Shell_BigAutocannon = {}, Shell_Shotgun = {}, Shell_Heavy = {}, Bullet_Shell_HeavySG = {},"
         "  Shell_RevolverShotgun = {}, Shell_Reffilable_Revolver = {} }",
         {{"dev_Wreck", &PrecacheCar::s_class}, {"Shell_Small", &PrecacheCar::s_class},
          {"Shell_Medium", &PrecacheCar::s_class}, {"Shell_Medium_AC", &PrecacheCar::s_class},
          {"Shell_BigAutocannon", &PrecacheCar::s_class}, {"Shell_Shotgun", &PrecacheCar::s_class},
          {"Shell_Heavy", &PrecacheCar::s_class}, {"Bullet_Shell_HeavySG", &PrecacheCar::s_class},
          {"Shell_RevolverShotgun", &PrecacheCar::s_class}, {"Shell_Reffilable_Revolver", &PrecacheCar::s_class}});
  PrecacheHandlerTable::Register(PrecacheCar::s_class, &CarHandler);
  PreservedAssetSet set;
  // No materials are passed, so a null manager has to be accepted.
  PrecacheCommonGameAssets(set, defs, nullptr);
  // The order is that of the precache's own list and not of the script: dev_Wreck is defined first
  // but comes last.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"car:Shell_Small", "car:Shell_Medium", "car:Shell_Medium_AC",
                                               "car:Shell_BigAutocannon", "car:Shell_Shotgun", "car:Shell_Heavy",
                                               "car:Bullet_Shell_HeavySG", "car:Shell_RevolverShotgun",
                                               "car:Shell_Reffilable_Revolver", "car:dev_Wreck"}));
  // The shell without a definition must not leave a script error either.
  EXPECT_TRUE(errors.empty());
}

TEST_F(LevelPrecache, CommonAssetsComeInOrderEachOnce) {
  Define("Defs = { dev_Wreck = {}, listed = {} }",
         {{"dev_Wreck", &PrecacheCar::s_class}, {"listed", &PrecacheCar::s_class}});
  PrecacheHandlerTable::Register(PrecacheCar::s_class, &CarHandler);
  // The second name has no definition and has to be passed over, so only one call comes from this
  // list.
  const char* const always[] = {"listed", "not_a_definition"};
  PreservedAssetSet set;
  PrecacheCommonGameAssets(set, defs, nullptr, AlwaysPrecached{always, 2});
  // Names passed in by the caller come before the built-in dev_Wreck.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"car:listed", "car:dev_Wreck"}));
  std::vector<std::string> models;
  for (u32 m : set.models) models.push_back(Text(m));
  // The first two models come from CarHandler, the other five from the common precache itself,
  // which adds them after the handlers have run.
  EXPECT_EQ(models,
            (std::vector<std::string>{"listed", "dev_Wreck", "models/misc/slot_back", "models/misc/material",
                                      "models/misc/material_pail", "assets/props/bootcamp/blocks_concrete/block_6x6x6",
                                      "models/misc/decal_preview"}));
  ASSERT_EQ(set.resources.size(), 1u);
  EXPECT_EQ(set.resources[0], (PreservedAssetSet::Named{Id("eraser"), 2}));
  // Each texture is paired with its own kind, and both the order and the pairing are compared.
  const PreservedAssetSet::Named textures[] = {
      {Id("textures/material_fx/lightnings"), 31},
      {Id("textures/material_fx/matfx_basicnoise"), 37},
      {Id("textures/material_fx/burning"), 28},
      {Id("textures/posteffects/col_remap_mid"), 34},
      {Id("textures/posteffects/col_remap_artistic_b"), 41},
      {Id("textures/checkers/checker_128x128"), 33},
  };
  // The form with four iterators also compares the lengths, so an extra texture fails the check.
  EXPECT_TRUE(std::equal(set.textures.begin(), set.textures.end(), std::begin(textures), std::end(textures)));
}

TEST_F(LevelPrecache, MaterialsAddTheTexturesOfTheirDecalPresets) {
  // Each row gives the numbers of the normal, albedo and specular paths, with 0 for no path. Row i
  // becomes preset 10 + i: {2, 3, 4} is preset 11 with the paths n2, a3 and s4.
  const u32 presets[][3] = {{1, 0, 0}, {2, 3, 4}, {5, 0, 6}, {7, 0, 0}, {8, 0, 0}};
  for (u32 i = 0; i < 5; ++i) {
    DecalPresetSettings s;
    s.normalPath = Id(("n" + std::to_string(presets[i][0])).c_str());
    s.albedoPath = presets[i][1] ? Id(("a" + std::to_string(presets[i][1])).c_str()) : 0;
    s.specularPath = presets[i][2] ? Id(("s" + std::to_string(presets[i][2])).c_str()) : 0;
    DecalPresets::Set(10 + i, s);
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/durn_precache_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  // mud: both skid decals; ice: a single step preset as text and a list of presets; sand: unknown
  // presets and a step table without one.
  std::ofstream(path) << R"(Materials = {
    Default = {},
    mud = { skidmark_desc = { decal = 10, leg_decal = 11 } },
    ice = { leg_step_decal = { preset = "12" }, vertical_leg_step_decal = { preset = { 13, 14, 99 } } },
    sand = { skidmark_desc = { decal = 77 }, leg_step_decal = { size = 3 } },
  })";
  // The unnamed stream above was destroyed at the end of its statement, so the file is written out
  // and closed before it is loaded.
  GameMaterialManager materials;
  materials.Load(StringView(path.c_str(), static_cast<u32>(path.size())));
  // The file goes before the directory, since rmdir removes only an empty one. The precache below
  // has to work from what Load has read.
  std::remove(path.c_str());
  rmdir(dir);
  PreservedAssetSet set;
  PrecacheCommonGameAssets(set, defs, &materials, AlwaysPrecached{});
  std::vector<std::string> got;
  // Kind 0 picks out the decal textures. The textures that are added for every level have other
  // kinds, as the test above shows.
  for (const PreservedAssetSet::Named& t : set.textures)
    if (t.kind == 0) got.push_back(Text(t.name));
  // Sorted by text, so the check does not depend on the order in which materials are visited.
  std::sort(got.begin(), got.end());
  // Presets 10 and 11 from mud give n1, n2, a3 and s4. Presets 12, 13 and 14 from ice give n5, s6,
  // n7 and n8. The unknown presets 77 and 99 add nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"a3", "n1", "n2", "n5", "n7", "n8", "s4", "s6"}));
}

// Each class reads its own keys: a car deploy_design and nested_car, the deployer only
// deploy_design, the dummy only design, and a plain BaseEntity none. PrecacheBigCar counts as a
// car, so its design key is ignored. The number and the table in odd are not names and are
// skipped.
TEST_F(LevelPrecache, DesignNamesComeFromTheFirstMatchingClassEachOnce) {
  Define(R"(Defs = {
    car = { deploy_design = "d_alpha", nested_car = "d_beta" },
    big = { deploy_design = "d_beta", design = "d_ignored" },
    bare = {},
    odd = { deploy_design = 5, nested_car = { } },
    deployer = { deploy_design = "d_gamma", nested_car = "d_ignored" },
    dummy = { design = "d_alpha" },
    other = { design = "d_ignored", deploy_design = "d_ignored" },
  })",
         {{"car", &PrecacheCar::s_class},
          {"big", &PrecacheBigCar::s_class},
          {"bare", &PrecacheCar::s_class},
          {"odd", &PrecacheCar::s_class},
          {"deployer", &PrecacheDeployer::s_class},
          {"dummy", &PrecacheDummy::s_class},
          {"other", &BaseEntity::s_class}});
  std::vector<u32> names;
  CollectDesignNames(defs, names);
  std::vector<u32> expected = {Id("d_alpha"), Id("d_beta"), Id("d_gamma")};
  // The names come back in ascending id order, and ids need not follow the alphabet, so the
  // expected ones are sorted by id too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(LevelPrecache, DesignsAreRequestedOnceAndReleasedWithTheirList) {
  Define(R"(Defs = { a = { deploy_design = "d_one" }, b = { deploy_design = "d_one" },
                     c = { nested_car = "missing_design" } })",
         {{"a", &PrecacheCar::s_class}, {"b", &PrecacheCar::s_class}, {"c", &PrecacheCar::s_class}});
  FakeDesigns designs;
  {
    // Lives in an inner block so that its destructor runs before live is checked.
    DesignHandleList list(designs);
    EXPECT_TRUE(AllDesignsAreDefault(list)) << "an empty set counts as all default";
    PreloadReferencedDesigns(defs, list);
    // Three definitions name two different designs: d_one is asked for once, and the missing one
    // is still asked for.
    ASSERT_EQ(designs.requests.size(), 2u);
    for (const auto& r : designs.requests) EXPECT_TRUE(r.second);
    EXPECT_EQ(list.Designs().size(), 1u) << "a design that cannot be had is not kept";
    EXPECT_EQ(designs.live, 1);
    EXPECT_FALSE(AllDesignsAreDefault(list));
    // The list takes over the handle from this request and releases it with the others, which is
    // why live falls to 0 after the block.
    list.Append(designs.Request(Id("default_design"), true));
    // One design that is not the default is enough to make the answer false.
    EXPECT_FALSE(AllDesignsAreDefault(list));
  }
  EXPECT_EQ(designs.live, 0);
  // Declared after designs and so destroyed before it, which lets the release in its destructor
  // still reach a living object.
  DesignHandleList only(designs);
  only.Append(designs.Request(Id("default_design"), true));
  EXPECT_TRUE(AllDesignsAreDefault(only));
}

TEST_F(LevelPrecache, LevelClassesAreTheRegisteredOnes) {
  std::vector<const ClassDescriptor*> classes;
  AddLevelClasses(classes);
  // The test class gets into the registry only through SetUp, so finding it shows that the list is
  // taken from there and is not a fixed one.
  EXPECT_NE(std::find(classes.begin(), classes.end(), &PrecacheCar::s_class), classes.end());
  for (const ClassDescriptor* cls : classes) EXPECT_NE(cls, nullptr);
}
}  // namespace
}  // namespace Game_Entity_LevelPrecache_test
