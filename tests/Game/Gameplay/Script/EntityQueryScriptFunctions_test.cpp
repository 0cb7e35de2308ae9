// The entity search, creation, unique-name and ray script functions over a running level.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Engine/Entity/EntityList.h"

namespace Game_Gameplay_Script_EntityQueryScriptFunctions_test {
namespace entityquery_test {

// Fills a running level with a few named entities and checks what the script functions find,
// create, name and hit. Make places entities directly in the main world, and Names and the script
// function TestName turn returned entities into names, so that results compare as text. Single
// results go through Call, which leaves the value in the script global r, or returns the raised
// text. Expected lists depend on exactly which entities a test made beforehand.
class EntityQueryScript : public carscript::CarScriptTest {
 protected:
  EngineEntity* Make(const char* def, const char* name, const ClassDescriptor& cls = BaseEntity::s_class) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)));
    // The class is BaseEntity unless the caller names another, and the entity starts at the
    // identity transform, so a test that needs a place or scale sets it afterwards.
    return GameLogic::MainWorld()->Container().CreateEntity(d, cls, Guid(), NameTable::Intern(StringView(name)), 1,
                                                            nullptr, Transform::Identity(), 0, nullptr, false);
  }
  // The names of the array the expression gives, joined by spaces ("nil" for no array).
  static std::string Names(const std::string& expr) {
    // pcall turns a raised error into text, so that one table can hold both results and errors. An
    // empty array gives an empty text, which keeps it apart from "nil".
    const std::string code = "local ok, t = pcall(function() return " + expr +
                             " end) if not ok then __s = 'error: ' .. tostring(t) elseif t == nil then __s = 'nil' "
                             "else local o = {} for i = 1, #t do o[i] = TestName(t[i]) end __s = table.concat(o, ' ') "
                             "end";
    if (!Lua(code.c_str())) return "chunk failed";
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return s ? s : "";
  }
  static i32 TestName(ScriptArgs& a) {
    RttiBase* o = a.GetObject(0);
    // The cast does not check the type, so scripts in these tests must pass nothing but entities
    // or nil.
    const EngineEntity* e = o ? static_cast<const EngineEntity*>(o) : nullptr;
    const StringView name = e ? e->GetName() : StringView();
    // No object and an entity without a name both give this text; an empty string would vanish in
    // the joined list.
    a.PushString(!e || !e->m_name ? StringView("<unnamed>") : name);
    // The result is what PushString left; the 0 is not a count of results as in a plain Lua C
    // function.
    return 0;
  }
  void SetUp() override {
    CarScriptTest::SetUp();
    static const ScriptFunctionDesc name = {"TestName", "", "", &TestName};
    ScriptSystem::Get()->RegisterFunction(name);
  }
};

TEST_F(EntityQueryScript, SearchesByClassDefinitionPrefixAndName) {
  // The names differ in case, in what follows the prefix and in having a name at all, so each
  // search below can be told from a looser match.
  EngineEntity* truck1 = Make("Crate", "truck1");
  Make("Walker", "Truck7");
  Make("Crate", "trucker");
  Make("Crate", "");
  ASSERT_NE(m_spawning.MakeCar(StringView("carA")), nullptr);
  // Spans the whole loop; the two unknown class errors are looked up after it.
  LogLines log;
  struct Case {
    std::string expr;
    const char* names;
  } cases[] = {
      // Derived classes count; a class no entity has gives an empty array.
      {"GetAllEntitiesByClass('Car')", "carA"},
      {"GetAllEntitiesByClass('NoSuchClass')", ""},
      {"GetAllEntitiesByEntityDef('Walker')", "Truck7"},
      {"GetAllEntitiesByPrefix('truck', 'EngineEntity')", "truck1 trucker"},
      {"GetAllEntitiesByEntityDef('NoSuchDef')", "nil"},
      // The prefix is compared byte for byte, case kept; an empty prefix takes every named and unnamed entity.
      {"GetAllEntitiesByPrefix('truck')", "truck1 trucker"},
      {"GetAllEntitiesByPrefix('Truck')", "Truck7"},
      {"GetAllEntitiesByPrefix('truck1x')", ""},
      {"GetAllEntitiesByPrefix('car', 'Car')", "carA"},
      {"GetAllEntitiesByPrefix('', 'Car')", "carA"},
      {"GetAllEntitiesByPrefix('truck', 'NoSuchClass')", "nil"},
      {"GetAllEntitiesByPrefix('truck', 5)", "error: Bad #1 argument type: string expected"},
      {"GetAllEntitiesByClass()", "error: Not enough arguments: 1 expected, but got just 0"},
      // No per-class list is kept for it: a script error raising the prefix.
      {"GetAllEntitiesByClassAndPrefix('BaseEntity', 'tr')", "error: tr"},
      {"GetAllEntitiesByClassAndPrefix('NoSuchClass', 'tr')", "error: tr"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.expr), c.names) << c.expr;
  // Both searches log the unknown class, but they answer differently: the first with an empty
  // array, the second with nil.
  EXPECT_TRUE(log.Has("GetAllEntitiesByClass(). unknown class 'NoSuchClass'", LOG_ERROR));
  EXPECT_TRUE(log.Has("GetAllEntitiesByPrefix(). unknown class 'NoSuchClass'", LOG_ERROR));
  // The level may hold entities this test did not make, so only the presence of an unnamed one is
  // checked, not the full list.
  const std::string every = Names("GetAllEntitiesByPrefix('')");
  EXPECT_NE(every.find("<unnamed>"), std::string::npos) << every;

  ScriptSystem::Get()->PushObject(truck1);
  lua_setglobal(ScriptSystem::GetState(), "truck1");
  // The handle is written into the script as a decimal number; a Lua number is a double and holds
  // 32 bits exactly.
  const std::string id = std::to_string(truck1->Handle());
  struct Lookup {
    std::string call;
    const char* result;
  } lookups[] = {
      {"TestName(FindEntity(" + id + "))", "truck1"},
      {"FindEntity(" + std::to_string(truck1->Handle() ^ 0x1000000u) + ")", "nil"},  // another generation
      {"FindEntity(-1)", "nil"},
      {"FindEntity(2^32 + " + id + ")", "nil"},  // beyond 32 bits: not the handle of its low bits
      {"TestName(FindEntityByName('truck1'))", "truck1"},
      {"FindEntityByName('TRUCK1')", "nil"},
      {"FindEntityByName('')", "nil"},
      {"FindNetworkEntity(-1)", "nil"},
      {"FindNetworkEntity(2^40)", "nil"},
      {"FindEntity()", "invalid argument index '1'"},
      {"FindNetworkEntity()", "invalid argument index '1'"},
      {"FindEntityByName()", "invalid argument index '1'"},
  };
  for (const Lookup& c : lookups) {
    // tostring makes a nil result the text "nil". It raises an error when given no value at all,
    // so a lookup that returned nothing would fail its row instead of passing as nil.
    const std::string r = Call("tostring(" + c.call + ")");
    if (r != "ok") {
      // The raised text only has to contain the expected part. The loop then moves on, because r
      // holds no result of this call.
      EXPECT_NE(r.find(c.result), std::string::npos) << c.call << ": " << r;
      continue;
    }
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    EXPECT_STREQ(s, c.result) << c.call;
  }
}

TEST_F(EntityQueryScript, SpawnsFromDefinitionsAndInventsUniqueNames) {
  // The highest number after the base decides the new name: Truck7 counts for 'truck' and gives 7
  // + 1 = 8. With no number found the count starts from 0, so 'zz' gives "zz1".
  Make("Crate", "truck1");
  Make("Crate", "Truck7");
  Make("Crate", "trucker");
  Make("Crate", "x");
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"GenerateUniqueName('truck')", "truck8"},  // case ignored; "trucker" reads as 0
      {"GenerateUniqueName('x')", "x1"},          // a name equal to the base reads as 0
      {"GenerateUniqueName('zz')", "zz1"},
      {"GenerateUniqueName(3)", "Bad #0 argument type: string expected"},
      {"GenerateUniqueName()", "invalid argument index '1'"},
      {"TestName(SpawnEntity('Crate', 'box'))", "box"},
      {"SpawnEntity('NoSuchDef', 'box')", "nil"},
      {"SpawnEntity('Crate')", "invalid argument index '2'"},
      {"SpawnEntity('Crate', 7)", "Bad #1 argument type: string expected"},
  };
  for (const Case& c : cases) {
    const std::string r = Call(std::string("tostring(") + c.call + ")");
    // Errors are matched by a part of their text, while values must be equal.
    if (r != "ok") {
      EXPECT_NE(r.find(c.result), std::string::npos) << c.call << ": " << r;
      continue;
    }
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    EXPECT_STREQ(s, c.result) << c.call;
  }
  // Made by the SpawnEntity row in the loop above, so that row has to stay for this check.
  EngineEntity* box = Named("box");
  ASSERT_NE(box, nullptr);
  // SpawnEntity is given no place, and the entity ends up at the origin.
  EXPECT_EQ(box->GetTransform().position, Vec3(0.0f, 0.0f, 0.0f));
}

TEST_F(EntityQueryScript, RayAgainstAnEntitysBoxInItsOwnFrame) {
  // A box of half size 1 at (10, 0, 0), scaled by 2: it spans x 8..12 in the world.
  EngineEntity* e = Make("Crate", "target");
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 0.0f, 0.0f);
  // The scale is what tells the two measures apart: unscaled, the near face would be 9 away both
  // in the world and in the entity's frame.
  t.scale = Vec3(2.0f, 2.0f, 2.0f);
  e->SetTransform(t);
  const std::string id = std::to_string(e->Handle());
  struct Case {
    std::string call;
    const char* result;
  } cases[] = {
      // Local start (-5, 0, 0) to the face x = -1: 4 local units, not 8 world ones.
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 100, " + id + ")", "true 4"},
      // maxDist bounds the ray parameter.
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 3.9, " + id + ")", "false"},
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(-1, 0, 0), 100, " + id + ")", "false"},
      // Starting inside, no facing face is ahead.
      {"IsRayIntersectEntity(TestVec3(10, 0, 0), TestVec3(1, 0, 0), 100, " + id + ")", "false"},
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 100, -1)", "false"},
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 100, 'id')",
       "error: Bad #3 argument type: float expected"},
      {"IsRayIntersectEntity(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 100)",
       "error: Not enough arguments: 4 expected, but got just 3"},
  };
  for (const Case& c : cases) {
    // A hit returns true and a distance, printed with %g so that 4.0 reads "4". On a miss only the
    // first value is shown.
    const std::string code = "local t = {pcall(function() return " + c.call +
                             " end)} if not t[1] then __s = 'error: ' .. tostring(t[2]) "
                             "elseif t[2] then __s = 'true ' .. string.format('%g', t[3]) else __s = tostring(t[2]) end";
    ASSERT_TRUE(Lua(code.c_str()));
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    EXPECT_STREQ(s, c.result) << c.call;
  }
}

TEST_F(EntityQueryScript, TraceLineChecksItsArgumentsAndFindsNoEntityInAnEmptyWorld) {
  struct Case {
    // Counting with select shows that a miss returns no values at all, not a nil; tostring around
    // the bare call would raise an error. The third argument may be left out, but if given it must
    // be a bool, and 1 is refused.
    const char* call;
    const char* result;
  } cases[] = {
      {"select('#', TraceLine(TestVec3(0, 100, 0), TestVec3(0, -100, 0)))", "0"},
      {"select('#', TraceLine(TestVec3(0, 100, 0), TestVec3(0, -100, 0), false))", "0"},
      {"TraceLine(TestVec3(0, 0, 0))", "Not enough arguments: 2 expected, but got just 1"},
      {"TraceLine(TestVec3(0, 0, 0), TestVec3(0, 1, 0), 1)", "Bad #2 argument type: bool expected"},
  };
  for (const Case& c : cases) {
    const std::string r = Call(std::string("tostring(") + c.call + ")");
    if (r != "ok") {
      // Here the raised text must match in full, unlike the partial match in the lookup and spawn
      // tests.
      EXPECT_EQ(r, c.result) << c.call;
      continue;
    }
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    EXPECT_STREQ(s, c.result) << c.call;
  }
}

}  // namespace entityquery_test
}  // namespace Game_Gameplay_Script_EntityQueryScriptFunctions_test
