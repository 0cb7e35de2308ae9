/*
 * Checks how entity definitions are read from Lua tables and how the definition table stores them.
 * The reading tests run a script that sets the global Def, pick one entry and compare the fields
 * that EntityDef::Read fills in, including defaults and logged errors. The table tests add entries
 * in bulk, find them by interned name id, and check order, duplicates, the size limit and pointer
 * stability. The last test adds live entities, which hold pointers to their definitions and
 * therefore block Clear.
 */
#include "Engine/Entity/EntityDef.h"

#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "EntityTestSupport.h"

namespace Engine_Entity_EntityDef_test {
namespace {

// Interning gives equal texts the same id, so the tests can compare and look up names as plain
// numbers.
u32 Id(const std::string& text) { return NameTable::Intern(StringView(text.c_str(), static_cast<u32>(text.size()))); }

class EntityDefRead : public ScriptFixture {
 protected:
  // Reads the definition `name` of a script that sets `Def`.
  EntityDef ReadDef(const char* script, const char* name) {
    EXPECT_EQ(Run(script), "ok");
    // The global is pushed only long enough to make the ScriptTable from it. The pop keeps the Lua
    // stack balanced between calls, so the table must stay usable without its stack slot.
    lua_getglobal(L, "Def");
    ScriptTable defs = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    EntityDefEntry entry;
    entry.nameId = Id(name);
    EXPECT_TRUE(defs.GetTable(name, entry.table));
    EntityDef def;
    def.Read(entry, 3);
    return def;
  }
};

TEST_F(EntityDefRead, MissingKeysTakeTheirDefaults) {
  const EntityDef d = ReadDef("Def = { plain = {} }", "plain");
  EXPECT_EQ(d.nameId, Id("plain"));
  EXPECT_EQ(d.index, 3u);
  EXPECT_EQ(d.model, 0u);
  EXPECT_EQ(d.skin, 0u);
  EXPECT_EQ(d.solidType, 5u);
  EXPECT_EQ(d.physicsFlags, 0u);
  EXPECT_EQ(d.mass, 10.0f);
  EXPECT_EQ(d.fadeGroup, 0);
  EXPECT_EQ(d.relationshipGroup, 0);
  EXPECT_EQ(d.health, 0.0f);
  EXPECT_FALSE(d.damageable);
  EXPECT_TRUE(d.lod_transition);
  EXPECT_TRUE(errors.empty());
}

TEST_F(EntityDefRead, PhysicsTables) {
  struct Case {
    const char* physics;
    u32 solid, flags;
    f32 mass;
    const char* error;  // nullptr: none
  };
  // Flags count only when they are real booleans, so 1 and 'yes' set nothing, whereas a numeric
  // string is accepted as a mass. A bad combination is logged but its flags are kept. An unknown
  // solid type is logged and falls back to 5, and a physics value that is not a table is ignored
  // silently. Static with no_static_collision gives 0x1, and adding dynamic gives 0x43, so 0x40
  // appears only alongside dynamic.
  const Case cases[] = {
      {"{ static = true, dynamic = true, no_static_collision = true, mass = 3 }", 5, 0x43, 3.0f,
       "'Def.d' invalid static/dynamic/kinematic combination."},
      {"{ static = true, no_static_collision = true, mass = '4.5' }", 5, 0x1, 4.5f, nullptr},
      {"{ kinematic = true, need_ccd = true, solid_type = 2 }", 2, 0x24, 10.0f, nullptr},
      {"{ dynamic = 1, static = 'yes', solid_type = 0 }", 0, 0x0, 10.0f, nullptr},
      {"{ solid_type = 7 }", 5, 0, 10.0f, "Invalid solid type 'Def.d.physics.solid_type=7'"},
      {"{ solid_type = -1 }", 5, 0, 10.0f, "Invalid solid type 'Def.d.physics.solid_type=-1'"},
      {"'not a table'", 5, 0, 10.0f, nullptr},
  };
  for (const Case& c : cases) {
    // The fixture's error list grows across runs, so it is emptied to tie each message to its own
    // case.
    errors.clear();
    const std::string script = std::string("Def = { d = { physics = ") + c.physics + " } }";
    const EntityDef d = ReadDef(script.c_str(), "d");
    EXPECT_EQ(d.solidType, c.solid) << c.physics;
    EXPECT_EQ(d.physicsFlags, c.flags) << c.physics;
    EXPECT_EQ(d.mass, c.mass) << c.physics;
    if (c.error) {
      EXPECT_TRUE(LoggedContaining(c.error)) << c.physics;
    } else {
      EXPECT_TRUE(errors.empty()) << c.physics;
    }
  }
}

TEST_F(EntityDefRead, TextsAndNumbers) {
  const std::string longPath(300, 'p');
  // Lua's long brackets keep the backslashes as they are, so turning them into slashes is left to
  // Read.
  const std::string script = "Def = { d = { model = [[models\\cars\\" + longPath +
                             "]], skin = 'red', fadeGroup = 'Important', relationship_group = 7.9, "
                             "health = -250, damageable = true, lod_transition = false } }";
  const EntityDef d = ReadDef(script.c_str(), "d");
  // The path is cut at 260 characters: the 12 of "models/cars/" and then 248 of the 300 letters.
  const std::string expected = ("models/cars/" + longPath).substr(0, 260);
  EXPECT_EQ(std::string(NameTable::GetText(d.model)), expected);
  EXPECT_EQ(std::string(NameTable::GetText(d.skin)), "red");
  EXPECT_EQ(d.fadeGroup, 3);
  // The fraction is dropped rather than rounded, so 7.9 becomes 7, and on the next line a negative
  // health loses its sign.
  EXPECT_EQ(d.relationshipGroup, 7);
  EXPECT_EQ(d.health, 250.0f);
  EXPECT_TRUE(d.damageable);
  EXPECT_FALSE(d.lod_transition);

  struct Fade {
    const char* text;
    u32 group;
  };
  // Names must match whole and in case; anything else, the empty text included, gives 5. That
  // differs from a missing fadeGroup key, which leaves the group at 0.
  const Fade fades[] = {{"Unknown", 0},         {"Debris", 1}, {"Normal", 2},         {"Important", 3},
                        {"PointOfInterest", 4}, {"normal", 5}, {"PointOfInteres", 5}, {"", 5}};
  for (const Fade& f : fades)
    EXPECT_EQ(FadeGroupFromName(StringView(f.text, static_cast<u32>(std::strlen(f.text)))), f.group) << f.text;
}

TEST(EntityDefTable, FindsByNameInTheOrderGivenAndDropsDuplicates) {
  EntityDefTable table;
  std::vector<EntityDefEntry> entries(4);
  const char* names[] = {"a_def", "b_def", "c_def", "b_def"};
  for (int i = 0; i < 4; ++i) entries[i].nameId = Id(names[i]);
  TestLog log;
  table.AddDefinitions(entries.data(), 4);
  EXPECT_EQ(table.Count(), 3u);
  // The second b_def is refused with an error, and the first keeps its place at index 1.
  EXPECT_EQ(log.Count(LOG_ERROR, "EntityDef 'b_def' already exist!"), 1);
  for (u32 i = 0; i < 3; ++i) {
    const EntityDef* d = table.Find(Id(names[i]));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->index, i);
    EXPECT_EQ(table.At(i), d);
  }
  EXPECT_EQ(table.Find(Id("d_def")), nullptr);
  EXPECT_EQ(table.Find(0), nullptr);
}

TEST(EntityDefTable, HoldsAtMostItsLimitAndKeepsPointersWhileGrowing) {
  EntityDefTable table;
  // Two entries over the limit, so that the message has both a first dropped name and a count of
  // those after it.
  std::vector<EntityDefEntry> entries(EntityDefTable::kMaxDefinitions + 2);
  for (u32 i = 0; i < entries.size(); ++i) entries[i].nameId = Id("limit_def_" + std::to_string(i));
  table.AddDefinitions(entries.data(), 1);
  const EntityDef* first = table.Find(entries[0].nameId);
  ASSERT_NE(first, nullptr);
  TestLog log;
  // One definition is in already, so 31766 of these 31768 fit. The first refused is entry 31767,
  // with one more behind it.
  table.AddDefinitions(entries.data() + 1, static_cast<u32>(entries.size() - 1));
  EXPECT_EQ(table.Count(), EntityDefTable::kMaxDefinitions);
  EXPECT_EQ(table.Count(), 31767u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "more than 31767 definitions; 'limit_def_31767' and 1 after it are dropped"));
  // Growth must not move definitions, because entities and other callers keep plain pointers to
  // them.
  EXPECT_EQ(table.Find(entries[0].nameId), first);
  EXPECT_EQ(table.Find(entries[31766].nameId)->index, 31766u);
  EXPECT_EQ(table.Find(entries[31767].nameId), nullptr);
  ASSERT_TRUE(table.Clear());
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(entries[0].nameId), nullptr);
  // Indexes start again from 0 after Clear, whatever the entry's position was before.
  table.AddDefinitions(entries.data() + 5, 1);
  EXPECT_EQ(table.Find(entries[5].nameId)->index, 0u);
}

class EntityDefTableWithEntities : public entitytest::EntityFixture {};

TEST_F(EntityDefTableWithEntities, ClearIsRefusedWhileEntitiesLive) {
  EntityDefTable table;
  EntityDefEntry entry;
  entry.nameId = Id("held_def");
  // The entry needs a class here, since an entity is really created from the definition.
  entry.classRecord = &entitytest::TestEntity::s_class;
  table.AddDefinitions(&entry, 1);
  const EntityDef* def = table.Find(entry.nameId);
  ASSERT_NE(def, nullptr);
  EngineEntity* e = Create("user", Guid(), def);
  ASSERT_NE(e, nullptr);
  {
    TestLog log;
    EXPECT_FALSE(table.Clear());
    EXPECT_TRUE(log.Has(LOG_ERROR, "entities still use the definitions"));
  }
  EXPECT_EQ(table.Find(entry.nameId), def);
  EXPECT_EQ(e->Def(), def);
  e->Remove();
  // Remove alone leaves the entity alive with its definition pointer, so the sweep has to run
  // before Clear can succeed.
  world.Container().SweepPendingDeletes();
  EXPECT_TRUE(table.Clear());
}

}  // namespace
}  // namespace Engine_Entity_EntityDef_test
