/*
 * Runs Lua snippets against live entities and checks both what the scripts get back and what
 * changes on the C++ side. An entity is bound to a Lua global, a snippet runs as a chunk, and the
 * result returns as "ok", an error text or a string read from a global. The tests cover
 * transforms, argument errors, attaching, and script values that outlive their entity. The script
 * system has to exist before anything is bound, and it is shut down before the entities are.
 */
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "EntityScriptSupport.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityScript_test {
namespace {

// "x y z" of a Vec3 value.
int Coords(lua_State* L) {
  Vec3 v;
  ScriptValueAccess::ReadVec3(L, 1, v);
  // Whole numbers are written without a fraction, and the expected strings such as "1 2 3" depend
  // on that.
  lua_pushfstring(L, "%f %f %f", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
  return 1;
}

// Real snippets against the entity's script methods.
class EntityScriptTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    // A failed assertion here leaves SetUp early, and the test body is then skipped, so the tests
    // can use sys and L without checking them.
    ASSERT_TRUE(ScriptSystem::Create());
    sys = ScriptSystem::Get();
    L = sys->State();
    lua_register(L, "Vec3", &MakeVec3);
    lua_register(L, "Quat", &MakeQuat);
    lua_register(L, "Coords", &Coords);
  }
  void TearDown() override {
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
  }
  void Bind(const char* name, EngineEntity* e) {
    sys->PushObject(e);
    lua_setglobal(L, name);
  }
  std::string Run(const char* text) { return sys->RunScriptChunk(text, "=test", false) ? "ok" : sys->LastError(); }
  // The expression becomes the argument of tostring, so of several results only the first is kept.
  // The value goes through the global __r because a chunk run here returns only success or
  // failure. A failure gets the prefix "error: ", so it is not mistaken for a value.
  std::string Eval(const char* expr) {
    const std::string r = Run((std::string("__r = tostring(") + expr + ")").c_str());
    if (r != "ok") return "error: " + r;
    lua_getglobal(L, "__r");
    // The text is copied before the pop, since Lua may free the string once it has left the stack.
    std::string v = lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
  }
  ScriptSystem* sys = nullptr;
  lua_State* L = nullptr;
};

TEST_F(EntityScriptTest, TransformsThroughScripts) {
  TestEntity* e = Create("crate");
  Bind("e", e);
  ASSERT_EQ(Run("e:SetPos(Vec3(1, 2, 3))"), "ok");
  EXPECT_EQ(Eval("Coords(e:GetPos())"), "1 2 3");
  ASSERT_EQ(Run("e:SetScale(2)"), "ok");
  // A single number scales all axes, so y is checked and not just x.
  EXPECT_EQ(e->GetTransform().scale.y, 2.0f);
  ASSERT_EQ(Run("e:Teleport(Vec3(0, 0, 5), Quat(0, 0, 0, 1), Vec3(1, 1, 1))"), "ok");
  EXPECT_EQ(e->GetTransform().position.z, 5.0f);
  // With no rotation the entity faces down the negative z axis.
  EXPECT_EQ(Eval("Coords(e:GetDir())"), "0 0 -1");
  // The model-space box, whatever the transform.
  EXPECT_EQ(Eval("Coords((e:GetAabb()))"), "-1 -1 -1");
  // The extra parentheses above cut GetAabb to its first result, the minimum corner; this line
  // checks that a second one is returned too.
  EXPECT_EQ(Eval("select(2, e:GetAabb()) ~= nil"), "true");
  EXPECT_EQ(Eval("e:GetName() .. '/' .. e:GetDefName()"), "crate/test_def");
  TestEntity* unnamed = Create();
  Bind("u", unnamed);
  EXPECT_EQ(Eval("u:GetName()"), "") << "the empty string, not the definition's name";
  // The script sees the handle as a signed 32-bit number, hence the cast before it is written into
  // the snippet.
  EXPECT_EQ(Eval(("e:GetId() == " + std::to_string(static_cast<i32>(e->Handle()))).c_str()), "true");
  EXPECT_EQ(Eval("e:GetNetworkId()"), "-1");
}

TEST_F(EntityScriptTest, ArgumentErrorsAreScriptErrorsAndChangeNothing) {
  TestEntity* e = Create("crate");
  Bind("e", e);
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"e:SetPos(1)", "Vec3 expected, got number"},
      {"e:SetPos()", "Vec3 expected, got no value"},
      {"e:Teleport(Vec3(1, 1, 1), Vec3(0, 0, 0))", "Quat expected, got Vec3"},
      {"e:SetHidden('yes')", "boolean expected, got string"},
      {"e.GetPos()", "Most likely you've typed '.' instead of ':'"},
  };
  for (const Case& c : cases) {
    // The pcall is inside the snippet, so the chunk itself succeeds and the message ends up in
    // __err. If the call wrongly succeeds, err is nil, the text read below is empty and the search
    // for the message fails the test.
    const std::string code = std::string("local ok, err = pcall(function() ") + c.code + " end); __err = err";
    ASSERT_EQ(Run(code.c_str()), "ok");
    lua_getglobal(L, "__err");
    const std::string err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.code << " -> " << err;
  }
  // The Teleport case passes a good position of (1, 1, 1) before its bad rotation, so an x of 0
  // shows that nothing is applied until all arguments have been checked.
  EXPECT_EQ(e->GetTransform().position.x, 0.0f);
}

TEST_F(EntityScriptTest, AttachChecksBothEntities) {
  TestEntity* parent = Create("parent");
  TestEntity* child = Create("child");
  Bind("p", parent);
  Bind("c", child);
  LogCapture log;
  ASSERT_EQ(Run("p:AttachToBone(c, '')"), "ok");
  EXPECT_EQ(child->Parent(), parent);
  EXPECT_TRUE(log.lines.empty()) << "an empty bone name attaches at bone 0 without a message";
  ASSERT_EQ(Run("p:DetachChild(c)"), "ok");
  // The missing model is logged as an error, yet the attachment still happens: the child's parent
  // is p afterwards.
  ASSERT_EQ(Run("p:AttachToBone(c, 'turret')"), "ok");
  EXPECT_TRUE(
      log.Has(LOG_ERROR, "Try to attach entity 'child' to bone 'turret' of entity 'parent' without RenderModel"));
  EXPECT_EQ(Eval("c:GetParent() == p"), "true");
  ASSERT_EQ(Run("p:DetachChild(c)"), "ok");
  parent->Remove();
  // A removed parent is reported in the log and not as a script error, so the snippet still runs
  // to "ok" while the child stays without a parent.
  ASSERT_EQ(Run("p:AttachChild(c)"), "ok");
  EXPECT_TRUE(log.Has(LOG_ERROR, "EngineEntity::AttachChild(): lua call: invalid (or removed) parent entity."));
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(Eval("p:IsRemoved()"), "true");
}

// A script that keeps an entity past the sweep gets a script error, never a dangling object; a nil
// self answers nothing.
TEST_F(EntityScriptTest, KeptValuesOutliveTheirEntitySafely) {
  TestEntity* e = Create("doomed");
  Bind("e", e);
  ASSERT_EQ(Run("e:Remove()"), "ok");
  EXPECT_EQ(Eval("e:IsRemoved()"), "true") << "still resolvable until the sweep";
  // The sweep is the dividing line: before it the script value still resolves to the entity, after
  // it a method call on the value raises an error.
  SweepPendingDeletes();
  const std::string r = Run("local ok, err = pcall(function() return e:GetPos() end); __ok = ok");
  ASSERT_EQ(r, "ok");
  EXPECT_EQ(Eval("__ok"), "false");
  // An explicit nil self returns zero results without an error, unlike e.GetPos() with no argument
  // at all, which is a script error.
  EXPECT_EQ(Eval("select('#', e.GetPos(nil))"), "0");
}

}  // namespace
}  // namespace Engine_Entity_EntityScript_test

}  // namespace entitytest
