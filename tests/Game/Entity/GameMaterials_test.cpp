/*
 * Writes small Lua scripts to a temporary file and checks what the game material list makes of
 * them. Load turns the global Materials table into records with defaults, and Reload refreshes
 * those records without moving them. Physics materials are a separate step after loading, which
 * fills a pointer in the records until DestroyMaterials clears it again. The last test passes the
 * finished list to the physics module through a table object, so that a definition can name its
 * material by text.
 */
#include "Game/Entity/GameMaterials.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/SurfaceTypes.h"
#include "Game/Entity/GameMaterialPhysicsTable.h"

namespace Game_Entity_GameMaterials_test {
namespace {

// Id 0 means no name and is answered here without asking the name table.
std::string Name(u32 id) { return id ? NameTable::GetText(id) : ""; }

class GameMaterials : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // mkdtemp writes the chosen name over the X letters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/durn_materials_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    m_path = m_dir + "/main.lua";
    ClearSurfaceTypes();
  }
  void TearDown() override {
    ClearSurfaceTypes();
    // The script goes before its directory, since rmdir removes only an empty one. Where a test
    // left no script, the failed remove changes nothing.
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
    ScriptFixture::TearDown();
  }
  // The surface-type list is process-wide: a test that adds names must not leave them to the next run.
  static void ClearSurfaceTypes() {
    XmlDocument empty;
    SurfaceTypes::LoadFromDocument(empty);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is complete on
  // disk before Load reads it. Opening it also empties the file, so a second call replaces the
  // first script.
  void WriteScript(const std::string& script) { std::ofstream(m_path) << script; }
  // The view points into m_path and holds only while that string is unchanged.
  StringView Path() const { return StringView(m_path.c_str(), static_cast<u32>(m_path.size())); }

  std::string m_dir, m_path;
};

TEST_F(GameMaterials, ReadsKeysAndDefaults) {
  // The "bad" entry is a number and not a table, so it is passed over and the count is 3 for four
  // keys. The ice entry has one unreadable value and otherwise shows the defaults.
  WriteScript(R"(Materials = {
    Default = { phys = { friction = 0.8 } },
    mud = { dbg_color = "10 20 30", effects_color = "255 0 0 255", wheels_skid_effect = "particles/skid",
            skidmark_desc = { decal = 3, leg_decal = 2 }, vehicle_cam_shake = { duration = 0.5 },
            tire_sound_type = 4, is_metal = true, vehicle_rumble_force = "1.5" },
    ice = { dbg_color = "not a colour" },
    bad = 5,
  })");
  GameMaterialManager mm;
  mm.Load(Path());
  ASSERT_EQ(mm.Count(), 3u);
  EXPECT_EQ(mm.FindByName(StringView("bad")), -1);
  EXPECT_EQ(mm.DefaultIndex(), mm.FindByName(StringView("Default")));
  const GameMaterial& mud = mm.At(static_cast<u32>(mm.FindByName(StringView("mud"))));
  EXPECT_NE(mud.dbg_color, 0xFFFFFFFFu);
  // Colour parts from 0 to 255 are scaled to 0 to 1, so "255 0 0 255" begins with 1.0 and then
  // 0.0.
  EXPECT_EQ(mud.effects_color[0], 1.0f);
  EXPECT_EQ(mud.effects_color[1], 0.0f);
  // Both fields of the key hold the same name.
  EXPECT_EQ(Name(mud.skidEffects[0]), "particles/skid");
  EXPECT_EQ(Name(mud.contactNames[3]), "particles/skid");
  EXPECT_EQ(mud.decal, 3);
  EXPECT_EQ(mud.leg_decal, 2);
  // The script gives no ttl, so even a record with a skidmark_desc keeps the default of 20.
  EXPECT_EQ(mud.ttl, 20.0f);
  EXPECT_EQ(mud.duration, 0.5f);
  EXPECT_EQ(mud.tire_sound_type, 4u);
  EXPECT_TRUE(mud.is_metal);
  // The script holds this value as the text "1.5", and a number in quotes is still read as a
  // number.
  EXPECT_EQ(mud.vehicle_rumble_force, 1.5f);
  const GameMaterial& ice = mm.At(static_cast<u32>(mm.FindByName(StringView("ice"))));
  // Text that cannot be read as a colour leaves the default in place; it neither drops the
  // material nor stops the load.
  EXPECT_EQ(ice.dbg_color, 0xFFFFFFFFu);
  EXPECT_EQ(ice.decal, -1);
  EXPECT_EQ(ice.leg_decal, 0);
  EXPECT_EQ(ice.ttl, 20.0f);
  EXPECT_EQ(ice.tire_sound_type, 10u);
  EXPECT_EQ(ice.effects_color[3], 1.0f);
  EXPECT_EQ(ice.skidEffects[0], 0u);
}

TEST_F(GameMaterials, MissingDefaultScriptOrTableStillGivesDefault) {
  struct Case {
    const char* script;  // nullptr: no file
    const char* error;
    u32 count;
  };
  // A Default record is added whenever the script gives none, so the first case ends with stone
  // and Default, and the other two with Default alone.
  const Case cases[] = {
      {"Materials = { stone = {} }", "GameMaterialManager::Load: Missing 'Default' material.", 2},
      {"Other = {}", "Game materials: could not find global script table 'Materials'", 1},
      {nullptr, "Can't read file", 1},
  };
  for (const Case& c : cases) {
    // Without this, the case with no file would read the script left by the case before it.
    std::remove(m_path.c_str());
    if (c.script) WriteScript(c.script);
    TestLog log;
    GameMaterialManager mm;
    mm.Load(Path());
    EXPECT_EQ(mm.Count(), c.count) << c.error;
    ASSERT_GE(mm.DefaultIndex(), 0) << c.error;
    EXPECT_EQ(Name(mm.At(static_cast<u32>(mm.DefaultIndex())).name), "Default");
    EXPECT_EQ(mm.At(static_cast<u32>(mm.DefaultIndex())).tire_sound_type, 10u);
    // The message may arrive through the log or on the console, depending on which part reports
    // it, so either one will do.
    EXPECT_TRUE(log.Has(LOG_ERROR, c.error) || ConsoleContaining(c.error)) << c.error;
  }
}

TEST_F(GameMaterials, ReloadKeepsCountAndIndices) {
  WriteScript("Materials = { Default = {}, sand = { tire_sound_type = 1 }, rock = {} }");
  GameMaterialManager mm;
  mm.Load(Path());
  const i32 sand = mm.FindByName(StringView("sand"));
  const i32 rock = mm.FindByName(StringView("rock"));
  WriteScript("Materials = { Default = {}, sand = { tire_sound_type = 2 }, glass = {} }");
  TestLog log;
  EXPECT_TRUE(mm.Reload(Path()));
  // Records keep their places because others hold indices into the list, such as gameMaterialIndex
  // in a physics material. So sand is updated in place, rock stays though the script dropped it,
  // and glass is refused: still three.
  EXPECT_EQ(mm.Count(), 3u);
  EXPECT_EQ(mm.FindByName(StringView("sand")), sand);
  EXPECT_EQ(mm.FindByName(StringView("rock")), rock);
  EXPECT_EQ(mm.FindByName(StringView("glass")), -1);
  EXPECT_EQ(mm.At(static_cast<u32>(sand)).tire_sound_type, 2u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Cannot load new GameMaterial 'glass' on reload. Need to relaunch application"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "Cannot delete GameMaterial 'rock' on reload. Need to relaunch application"));
  // A script without the Materials table makes Reload fail, and the list from before is left as it
  // was.
  WriteScript("Nothing = 1");
  EXPECT_FALSE(mm.Reload(Path()));
  EXPECT_EQ(mm.Count(), 3u);
}

TEST_F(GameMaterials, PreloadCollectsParticleTextsOnceThroughSharedAndSelfHoldingTables) {
  // The shared table is reached from two materials and loop holds itself, so the walk has to
  // remember the tables it has seen or it would not end. Only texts that begin with "particles/"
  // in lower case count: the bare prefix is taken, while "particles", "models/x" and
  // "PARTICLES/no" are not.
  WriteScript(R"(local shared = { deep = { deeper = { "particles/deep" } } }
    local loop = { fx = "particles/loop" }
    loop.self = loop
    Materials = { Default = { a = shared, b = loop, c = "particles/", d = "particles", e = "models/x",
                              f = "particles/deep" },
                  other = { shared = shared, g = "PARTICLES/no" } })");
  GameMaterialManager mm;
  mm.Load(Path());
  mm.PreloadParticles();
  std::vector<std::string> names;
  for (u32 id : mm.PreloadedEffects()) names.push_back(Name(id));
  // Lua gives no fixed order for table keys, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"particles/", "particles/deep", "particles/loop"}));
  // A second call finds the same texts again and adds none of them twice.
  mm.PreloadParticles();
  EXPECT_EQ(mm.PreloadedEffects().Size(), 3u);
}

TEST_F(GameMaterials, PhysicsMaterialsFromPhys) {
  WriteScript(R"(Materials = { Default = { phys = { friction = 0.7 } },
    grass = { phys = { friction = 0.4, restitution = 0.1, surfaceType = 3, wheelShakeHeight = 0.2 } },
    mud = { phys = { friction = 0.2, static_friction = 0.9, surfaceType = "mud" } },
    paper = {} })");
  GameMaterialManager mm;
  mm.Load(Path());
  // Without surface types the integer is taken as it is.
  {
    TestLog log;
    // The paper material has no phys table: it is reported and skipped, and the others are still
    // made.
    Physics::CreateMaterial(mm, false);
    EXPECT_TRUE(
        log.Has(LOG_ERROR, "Can't find physics material description ('phys' field) for material 'paper', Skip it"));
  }
  EXPECT_TRUE(mm.PhysicsMaterialsCreated());
  // These references are used again after the physics materials are destroyed and made anew, which
  // works because both steps change only fields of the records.
  const GameMaterial& grass = mm.At(static_cast<u32>(mm.FindByName(StringView("grass"))));
  const GameMaterial& mud = mm.At(static_cast<u32>(mm.FindByName(StringView("mud"))));
  ASSERT_NE(grass.physicsMaterial, nullptr);
  EXPECT_EQ(grass.physicsMaterial->friction, 0.4f);
  // Static friction falls back to friction when the script leaves it out: 0.4 for grass, while mud
  // states its own 0.9.
  EXPECT_EQ(grass.physicsMaterial->staticFriction, 0.4f);
  EXPECT_EQ(grass.physicsMaterial->restitution, 0.1f);
  EXPECT_EQ(grass.physicsMaterial->surfaceType, 3);
  EXPECT_EQ(grass.physicsMaterial->gameMaterialIndex, mm.FindByName(StringView("grass")));
  EXPECT_EQ(grass.wheelShakeHeight, 0.2f);
  EXPECT_EQ(grass.wheelShakeInterval, 2.0f);
  EXPECT_EQ(mud.physicsMaterial->staticFriction, 0.9f);
  EXPECT_EQ(mud.physicsMaterial->surfaceType, 0);  // text without a list
  EXPECT_EQ(mm.At(static_cast<u32>(mm.FindByName(StringView("paper")))).physicsMaterial, nullptr);
  // The Default entry uses the physics module's own default material, so a surface without a
  // record and one marked Default behave alike.
  EXPECT_EQ(mm.At(static_cast<u32>(mm.DefaultIndex())).physicsMaterial, Physics::DefaultMaterial());
  Physics::DestroyMaterials(mm);
  EXPECT_EQ(grass.physicsMaterial, nullptr);
  EXPECT_FALSE(mm.PhysicsMaterialsCreated());

  // With surface types loaded, names are looked up and a number is taken as its text.
  SurfaceTypes::AddName("dirt");
  SurfaceTypes::AddName("mud");
  TestLog log;
  Physics::CreateMaterial(mm, false);
  EXPECT_EQ(mud.physicsMaterial->surfaceType, SurfaceTypes::IndexOf(NameTable::Intern(StringView("mud"))));
  // With names loaded, the 3 of grass is looked up as the text "3". The list holds dirt and mud
  // only, so the lookup fails, an error is logged and the surface type becomes 0.
  EXPECT_EQ(grass.physicsMaterial->surfaceType, 0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Physics::CreateMaterial: invalid surfaceType in 'grass'."));
  Physics::DestroyMaterials(mm);
}

TEST_F(GameMaterials, ThePhysicsModuleReadsTheListThroughItsTable) {
  WriteScript(
      R"(Materials = { Default = { phys = { friction = 0.7 } }, grass = { phys = { friction = 0.4 } }, paper = {} })");
  GameMaterialManager mm;
  mm.Load(Path());
  {
    // Catches the expected error about paper, which has no phys table.
    TestLog quiet;
    Physics::CreateMaterial(mm, false);
  }
  GameMaterialPhysicsTable table(mm);
  // The physics module is given a pointer to a local object, so it has to be taken back before
  // this test returns.
  Physics::SetGameMaterials(&table);
  const i32 grass = mm.FindByName(StringView("grass"));
  const i32 paper = mm.FindByName(StringView("paper"));
  EXPECT_EQ(table.FindMaterial(NameTable::Intern(StringView("grass"))), grass);
  EXPECT_EQ(table.FindMaterial(NameTable::Intern(StringView("stone"))), -1);
  EXPECT_EQ(table.FindMaterial(0), -1);
  EXPECT_EQ(Physics::GameMaterialPhysics(grass), mm.At(static_cast<u32>(grass)).physicsMaterial);
  EXPECT_EQ(Physics::GameMaterialPhysics(paper), Physics::DefaultMaterial());  // no physics record
  EXPECT_EQ(Physics::GameMaterialPhysics(-1), Physics::DefaultMaterial());
  // The table itself answers null for an index outside the list. It is GameMaterialPhysics that
  // turns a missing record into the default material, as for paper and -1 above.
  EXPECT_EQ(table.PhysicsMaterialOf(1000), nullptr);

  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("__d = { physics = { material = 'grass', mass = 3 } }", "=t", false));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "__d");
  ScriptTable def = ScriptTable::FromStack(L, -1);
  // Balances lua_getglobal. The ScriptTable is still used after the pop, so it does not depend on
  // the stack slot, and it is given up by its own Release below.
  lua_pop(L, 1);
  SolidDesc solid;
  Physics::ParseSolidFromDefTable(solid, def, "grass_def");
  // The text 'grass' became an index through the installed table, so the parser needs
  // SetGameMaterials to have run first.
  EXPECT_EQ(solid.material, grass);
  EXPECT_EQ(solid.mass, 3.0f);
  def.Release();
  // The pointer is withdrawn first, so the physics module no longer looks into the list while its
  // materials are destroyed.
  Physics::SetGameMaterials(nullptr);
  Physics::DestroyMaterials(mm);
}

}  // namespace
}  // namespace Game_Entity_GameMaterials_test
