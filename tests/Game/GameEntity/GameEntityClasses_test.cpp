// The level content classes: each is found and created by name after its base, with its alignment and
// allocator; the controllers have no factory; the reflected fields load from scene attributes, own
// fields first and the nearest ancestor's table after them.
#include "Game/GameEntity/GameEntityClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/EntityActions.h"
#include "Game/GameEntity/SplineShape.h"

extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_GameEntityClasses_test {
namespace {

// Creates level entities in a test world by class name, optionally from an XML node, and checks
// the fields, actions and script calls they end up with. SetUp registers the classes before a test
// body runs, and CreateByName then looks up the descriptor, builds a definition and hands both to
// the world's container. Some tests read the entity's members directly, while others expose it to
// Lua as a global and run a chunk against it. The spline test swaps in a polyline shape with exact
// arc lengths, which has to be installed before its entities are created. Frame time, the script
// system and the shape factory are shared state, so a test that changes them puts them back at its
// end.
class GameEntityClassesTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
  }
  // Returns null for an unregistered name, so callers check the result before using it. Without a
  // node the entity keeps the values its constructor gave it.
  EngineEntity* CreateByName(const char* name, const XmlNode* node = nullptr) {
    ClassDescriptor* cd = ClassRegistry::FindByName(name);
    if (!cd) return nullptr;
    // A deque keeps earlier elements in place when it grows at the end, so the definition
    // addresses already passed to CreateEntity stay valid as a test creates more entities.
    defs.emplace_back();
    EntityDef& def = defs.back();
    def.classRecord = cd;
    def.nameId = NameTable::Intern(StringView(name));
    return world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), def.nameId, 3, node,
                                          Transform::Identity(), 0, nullptr, false);
  }
  std::deque<EntityDef> defs;
};

TEST_F(GameEntityClassesTest, EveryEntityClassIsCreatedByNameAfterItsBase) {
  u32 count = 0;
  const ClassDescriptor* const* list = GameEntityClassList(count);
  // These two classes bring their own allocator; the other creatable classes in the list must use
  // the default one.
  const ClassDescriptor* pooled[] = {&SplineSound::s_class, &SoundZone::s_class};
  for (u32 i = 0; i < count; ++i) {
    const ClassDescriptor* cd = list[i];
    const std::string name = cd->Name();
    SCOPED_TRACE(name);
    ASSERT_TRUE(cd->IsRegistered());
    EXPECT_EQ(ClassRegistry::FindByName(name.c_str()), cd);
    EXPECT_LT(cd->parent->Id(), cd->Id());  // a parent is registered first, whatever the list's order
    EXPECT_EQ(cd->classPointerOffset, 8u);
    const bool controller = cd->IsA(BehaviorControllerBase::s_class);
    EXPECT_EQ(cd->alignment, cd == &BehaviorControllerBase::s_class ? 8u : 16u);
    // Controllers have neither factory nor allocator, so creation by name must give null, and the
    // loop moves on before the checks that need a live entity.
    if (controller) {
      EXPECT_EQ(cd->factory, nullptr);
      EXPECT_EQ(cd->allocator, nullptr);
      EXPECT_EQ(ClassRegistry::CreateByName(StringView(name.c_str())), nullptr);
      continue;
    }
    const bool isPooled = cd == pooled[0] || cd == pooled[1];
    // Comparing the two booleans tests both directions: a pooled class on the default allocator
    // fails, and so does an ordinary class off it.
    EXPECT_EQ(cd->allocator == DefaultAllocator::Get(), !isPooled);
    EngineEntity* e = CreateByName(name.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetClass(), cd);
    EXPECT_TRUE(e->IsA(BaseEntity::s_class));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
    // The game entity's actions reach every class through its table's bases.
    ActionEventQueue::FireNow(e, StringView("Remove"), StringView(""));
    // The entity is still readable here: removal marks it, and the sweep after the loop comes once
    // these pointers are no longer used.
    EXPECT_TRUE(e->IsRemoved());
  }
  world.Container().SweepPendingDeletes();
  EXPECT_TRUE(SplineSound::s_class.IsA(SplineEntity::s_class));
  EXPECT_TRUE(Shredder::s_class.IsA(AnimatedEntity::s_class));
  EXPECT_TRUE(FilterName::s_class.IsA(BaseFilter::s_class));
}

TEST_F(GameEntityClassesTest, FieldsLoadFromTheSceneOwnFirstThenTheAncestors) {
  XmlDocument doc;
  const char text[] =
      "<l><e priority='3' shape='-2' isSoundSpaceEnabled='yes' soundSpaceHorizontal='1.5' "
      "listenerSpaceVertical='0.25'/>"
      "<e layer='4' sublayer='1' opacity='0.5' fadeIn='1' fadeOut='0' snapEnabled='t'/>"
      "<e filter_class='Breakable' exact_test='1' negate='1'/>"
      "<e cracking='rock' health='250'/></l>";
  // The length leaves out the terminating zero that sizeof counts for a char array.
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  auto* zone = static_cast<SoundZone*>(CreateByName("SoundZone", &node));
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->m_priority, 3);
  EXPECT_EQ(zone->m_shape, -2);
  // The boolean fields are fed several spellings across this test: 'yes', 't' and '1' load as
  // true, '0' as false.
  EXPECT_TRUE(zone->m_isSoundSpaceEnabled);
  // Exact comparison works for these floats because 1.5, 0.25 and 0.5 have exact binary forms.
  EXPECT_EQ(zone->m_soundSpaceHorizontal, 1.5f);
  EXPECT_EQ(zone->m_listenerSpaceVertical, 0.25f);
  EXPECT_FALSE(zone->m_isListenerSpaceOverrideEnabled);  // absent: the constructor's value

  node = node.NextSibling();
  auto* decal = static_cast<DecalSpline*>(CreateByName("DecalSpline", &node));
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(decal->m_layer, 4);
  EXPECT_EQ(decal->m_opacity, 0.5f);
  EXPECT_TRUE(decal->m_fadeIn && !decal->m_fadeOut && decal->m_snapEnabled);
  // The spline entity adds no table of its own: the game entity's actions follow.
  EXPECT_EQ(decal->GetPropertyTable()->base, &kBaseEntityActions);

  node = node.NextSibling();
  auto* filter = static_cast<FilterClass*>(CreateByName("FilterClass", &node));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(filter->m_className.c_str(), "Breakable");
  // The attribute names differ from the member names: exact_test fills m_testExact, and further
  // down cracking fills m_crackingPresetName and health fills m_maxHealth.
  EXPECT_EQ(filter->m_testExact, 1);
  EXPECT_TRUE(filter->m_negate);  // the base filter's field, after the own ones

  node = node.NextSibling();
  auto* rock = static_cast<CrackingEntity*>(CreateByName("CrackingEntity", &node));
  ASSERT_TRUE(rock);
  EXPECT_EQ(rock->m_crackingPresetName, NameTable::Intern(StringView("rock")));
  EXPECT_EQ(rock->m_maxHealth, 250.0f);
  PropertyValue v;
  // The value can also be fetched by its attribute name, not just through the member.
  EXPECT_TRUE(rock->GetAttribute(StringView("health"), v));
}

// A cable path: a path object whose burn a server script starts and a client copy refuses. Without a
// cable model it does not spawn further (its weight and segments are the cable's own tests).
TEST_F(GameEntityClassesTest, ACablePathLoadsItsWeightAndAServerScriptStartsItsBurn) {
  XmlDocument doc;
  const char text[] = "<l><e cable_weight='12.5' name='wire'/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  auto* cable = static_cast<CablePath*>(CreateByName("CablePath", &node));
  ASSERT_NE(cable, nullptr);
  EXPECT_TRUE(cable->IsA(PathObject::s_class));
  EXPECT_EQ(cable->GetPropertyTable()->base, &kBaseEntityActions);
  EXPECT_EQ(cable->ReplicationChannel(0), 1u);
  EXPECT_FALSE(cable->IsThinkEnabled());
  // Created without a node, this one shows the default weight, and later serves as the control
  // that must stay unlit when the script burns the other cable.
  auto* plain = static_cast<CablePath*>(CreateByName("CablePath"));
  EXPECT_EQ(plain->m_weight, 30.0f);

  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* scripts = ScriptSystem::Get();
  // A nonzero time lets the recorded burn start be told apart from the 0.0 of a cable that never
  // burned.
  g_FrameTimer.gameTime = 42.0;
  scripts->PushObject(cable);
  // Takes the pushed object off the Lua stack and binds it to the name the chunk uses.
  lua_setglobal(scripts->State(), "cable");
  EXPECT_TRUE(scripts->RunScriptChunk("cable:SV_BurnCables()", StringView("test"), true));
  EXPECT_EQ(cable->m_burnStartTime, 42.0);
  EXPECT_TRUE(cable->IsThinkEnabled());
  EXPECT_EQ(plain->m_burnStartTime, 0.0);
  ScriptSystem::Shutdown();
  g_FrameTimer.gameTime = 0.0;

  // Turning on the replica flag makes the same entity act as a client copy, so the refusal can be
  // tested without a network; the flag is cleared again at the end.
  plain->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_FALSE(plain->BurnCables()) << "a client copy follows the server";
  EXPECT_EQ(plain->m_burnStartTime, 0.0);
  EXPECT_FALSE(plain->IsThinkEnabled());
  plain->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(GameEntityClassesTest, AnimatedClassesInheritTheActivityActions) {
  auto* shredder = static_cast<Shredder*>(CreateByName("Shredder"));
  ASSERT_NE(shredder, nullptr);
  shredder->SetAnimationModel(&rig.model);
  const PropertyRow* found = nullptr;
  // Walks from the class's own table towards its bases and stops after the first table with a
  // match, so a row in a derived class would hide one of the same name further up.
  for (const PropertyTable* t = shredder->GetPropertyTable(); t && !found; t = t->base)
    for (u32 i = 0; i < t->count; ++i)
      if ((t->rows[i].flags & PropertyRow::kActionRow) && std::strcmp(t->rows[i].name, "SetActivityLooped") == 0)
        found = &t->rows[i];
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->member, "ActionSetActivityLooped");
  // The call context holds a pointer to this value, so it has to be a named local that outlives
  // the handler call.
  PropertyValue text(StringView("OPEN"));
  // Calls the row's handler directly rather than through the event queue; the text "OPEN" must
  // resolve to kActivityOpen.
  found->handler(shredder, ActionCallContext{nullptr, nullptr, &text});
  EXPECT_EQ(shredder->CurrentActivity(), kActivityOpen);
}

}  // namespace

namespace {

// Straight segments through "points" ("x y z; ..."), their arc lengths exact.
class Segments final : public SplineShape {
 public:
  // Splits the attribute at semicolons and skips pieces that don't yield three numbers. Old points
  // are cleared first, so a second load replaces them. Empty text leaves no points and still
  // succeeds, which is how the test gets an empty spline. "0 0 0; 3 0 0; 3 4 0" gives three points
  // and segments of length 3 and 4.
  bool Load(const XmlNode& element) override {
    points.clear();
    const std::string text = element.GetAttribute("points");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find(';', at);
      f32 x = 0, y = 0, z = 0;
      // For the last piece end is npos, and substr cuts the oversized count down to the rest of
      // the text. The space after a semicolon is harmless, as %f skips leading blanks.
      if (std::sscanf(text.substr(at, end - at).c_str(), "%f %f %f", &x, &y, &z) == 3) points.emplace_back(x, y, z);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
  }
  void Save(XmlNode&) const override {}
  Aabb Bounds() const override { return Aabb{Vec3(), Vec3()}; }
  bool ContainsPoint(const Vec3&, const Vec3&) const override { return false; }
  // Projects q onto each segment, clamps to its ends and returns segment index plus fraction. For
  // (4, 2, 0) the first segment clamps to (3, 0, 0) at squared distance 5, the second gives (3, 2,
  // 0) at 1, so the result is 1.5. On a tie the earlier segment wins.
  f32 FindNearest(const Vec3& q) const override {
    f32 best = 0, bestSq = 1e30f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const Vec3 d = points[i + 1] - points[i];
      // Two coinciding points make this 0 / 0; fmin and fmax ignore a NaN operand, so t becomes 1
      // and the result stays a number.
      const f32 t = std::fmax(0.0f, std::fmin(1.0f, Dot(q - points[i], d) / Dot(d, d)));
      const f32 sq = (points[i] + d * t - q).LengthSq();
      if (sq < bestSq) bestSq = sq, best = static_cast<f32>(i) + t;
    }
    return best;
  }
  Vec3 Evaluate(f32 t) const override {
    if (points.size() < 2) return Vec3();
    // The cap lets the end parameter use the last segment: with three points, t = 2 gives i = 1
    // and fraction 1, which is the last point, without reading past the array.
    const size_t i = std::min(static_cast<size_t>(t), points.size() - 2);
    return points[i] + (points[i + 1] - points[i]) * (t - static_cast<f32>(i));
  }
  // The caller must ensure that i + 1 is a valid index.
  f32 SegmentLength(size_t i) const { return (points[i + 1] - points[i]).Length(); }
  f32 Length() const override { return points.size() < 2 ? 0.0f : ArcLengthAt(static_cast<f32>(points.size() - 1)); }
  // Uses up one unit of t per segment, adding whole segments and then a part: 1.5 gives 3 + 4 *
  // 0.5 = 5. A t of zero or less gives 0, and one past the end gives the full length.
  f32 ArcLengthAt(f32 t) const override {
    f32 s = 0;
    for (size_t i = 0; i + 1 < points.size() && t > 0; ++i, t -= 1) s += SegmentLength(i) * std::fmin(t, 1.0f);
    return s;
  }
  // Reverses ArcLengthAt by subtracting segment lengths until the rest fits: 5 - 3 leaves 2 of 4,
  // so 1.5. The last segment takes whatever remains, capped at its end, so rounding can't run off
  // the spline. A segment of no length contributes 0 instead of dividing by zero.
  f32 ParameterAtArcLength(f32 s) const override {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const f32 l = SegmentLength(i);
      if (s <= l || i + 2 == points.size()) return static_cast<f32>(i) + (l > 0 ? std::fmin(s / l, 1.0f) : 0.0f);
      s -= l;
    }
    return 0.0f;
  }
  std::vector<Vec3> points;
};

// A script asks a spline entity for its length, the share of it nearest a world point and the world
// point at a share; the entity's scale, turn and place carry the spline into the world.
TEST_F(GameEntityClassesTest, ScriptsMeasureAndWalkASplineEntity) {
  // Must come before the entities are created, because their points are read from the scene node
  // during creation.
  SplineShape::InstallFactory([]() -> SplineShape* { return new Segments(); });
  XmlDocument doc;
  const char text[] = "<l><e points='0 0 0; 3 0 0; 3 4 0'/><e/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  auto* line = static_cast<SplineEntity*>(CreateByName("SplineEntity", &node));
  node = node.NextSibling();
  auto* empty = static_cast<SplineEntity*>(CreateByName("SplineEntity", &node));
  ASSERT_TRUE(line && empty);
  Transform at;
  // With this quarter turn about z, the doubling and the shift by 10, a local (x, y, 0) lands at
  // (10 - 2y, 2x, 0). The corner (3, 0, 0) therefore goes to (10, 6, 0), and the end (3, 4, 0) to
  // (2, 6, 0).
  at.SetPositionAndRotation(Vec3(10, 0, 0), Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707963f));
  at.scale = Vec3(2, 2, 2);
  ASSERT_TRUE(line->SetTransform(at));

  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  scripts->PushObject(line);
  lua_setglobal(L, "line");
  scripts->PushObject(empty);
  lua_setglobal(L, "empty");
  ScriptValueAccess::PushVec3(L, Vec3(6, 8, 0));  // local (4, 2, 0): nearest (3, 2, 0), 5 of 7 along
  lua_setglobal(L, "p");
  // Shares outside 0 to 1 are clamped: -1 must give the start and 2 the end. The share 3 / 7 is
  // arc length 3 of 7, exactly the corner.
  ASSERT_TRUE(scripts->RunScriptChunk(
      "len = line:GetSplineLength() near = line:GetSplineClosestTime01(p) "
      "first = line:GetSplinePoint(-1) start = line:GetSplinePoint(0) corner = line:GetSplinePoint(3 / 7) "
      "last = line:GetSplinePoint(2) none = empty:GetSplineLength() nowhere = empty:GetSplineClosestTime01(p)",
      StringView("test"), true));
  auto number = [&](const char* name) {
    lua_getglobal(L, name);
    const f64 v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  };
  auto vec = [&](const char* name) {
    lua_getglobal(L, name);
    // Starts far from any expected point, so a failed read can't pass the comparisons below by
    // chance.
    Vec3 v(1e9f, 1e9f, 1e9f);
    EXPECT_TRUE(ScriptValueAccess::ReadVec3(L, -1, v)) << name;
    lua_pop(L, 1);
    return v;
  };
  // The length is 3 + 4 in the spline's own units; the entity's scale of 2 doesn't enter it.
  EXPECT_NEAR(number("len"), 7.0, 1e-5);
  EXPECT_NEAR(number("near"), 5.0 / 7.0, 1e-5);
  EXPECT_EQ(number("none"), 0.0);
  EXPECT_EQ(number("nowhere"), 0.0);
  struct Row {
    const char* name;
    Vec3 want;
  } rows[] = {
      {"first", Vec3(10, 0, 0)}, {"start", Vec3(10, 0, 0)}, {"corner", Vec3(10, 6, 0)}, {"last", Vec3(2, 6, 0)}};
  for (const Row& r : rows) {
    const Vec3 v = vec(r.name);
    EXPECT_NEAR(v.x, r.want.x, 1e-4f) << r.name;
    EXPECT_NEAR(v.y, r.want.y, 1e-4f) << r.name;
    EXPECT_NEAR(v.z, r.want.z, 1e-4f) << r.name;
  }
  EXPECT_FALSE(scripts->RunScriptChunk("line:GetSplinePoint('far')", StringView("test"), true)) << "no number";
  ScriptSystem::Shutdown();
  // The factory outlives the test, so it is reset to keep Segments out of whatever runs next.
  SplineShape::InstallFactory(nullptr);
}

}  // namespace

namespace {

// Scripts build a chain sound's chain: at most ten live nodes, the interpolation by its exact name; a
// node whose entity goes drops out at the next refresh.
TEST_F(GameEntityClassesTest, ScriptsBuildAChainSoundsChain) {
  auto* chain = static_cast<ChainSound*>(CreateByName("ChainSound"));
  ASSERT_NE(chain, nullptr);
  EXPECT_TRUE(chain->IsThinkEnabled());
  std::vector<EngineEntity*> posts;
  for (int i = 0; i < 12; ++i) {
    posts.push_back(CreateByName("AiAnchor"));
    Transform t = Transform::Identity();
    t.position = Vec3(static_cast<f32>(i) * 10.0f, 0, 0);
    ASSERT_TRUE(posts.back()->SetTransform(t));
  }
  // This post is entry 2 of the Lua table, which counts from 1; the script tries it once and then
  // skips it in its loop.
  posts[1]->m_stateFlags |= ENTITY_DEAD;
  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  scripts->PushObject(chain);
  lua_setglobal(L, "chain");
  lua_newtable(L);
  for (int i = 0; i < 12; ++i) {
    scripts->PushObject(posts[static_cast<size_t>(i)]);
    // Stores the object on top of the stack into the table just below it and pops it, leaving the
    // table on top for the next round.
    lua_rawseti(L, -2, i + 1);
  }
  lua_setglobal(L, "posts");
  TestLog log;
  // The nil and the dead post are refused with one error each. Eleven live posts follow: entries 1
  // and 3 to 11 fill the ten places, and entry 12 meets the capacity error.
  ASSERT_TRUE(scripts->RunScriptChunk(
      "chain:AddNode(nil) chain:AddNode(posts[2]) "
      "for i = 1, 12 do if i ~= 2 then chain:AddNode(posts[i]) end end n = chain:GetNodeCount() "
      "chain:SetInterpolation('CatmullRom') chain:SetInterpolation('linear')",
      StringView("test"), true));
  lua_getglobal(L, "n");
  EXPECT_EQ(lua_tointeger(L, -1), 10);
  lua_pop(L, 1);
  EXPECT_EQ(
      log.Count(LOG_ERROR, "ChainSound::AddNode: Couldn't add entity because it is dead, removed or doesn't exist."),
      2);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ChainSound::AddNode: Couldn't add entity chain is at max capacity (10 nodes)."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "ChainSound::SetInterpolation: Unexpected interpolation type."));
  EXPECT_EQ(chain->GetInterpolation(), ChainSound::kCatmullRom) << "the lower-case name changed nothing";
  EXPECT_EQ(chain->NodeAt(0).kind, 1) << "not networked: by handle";
  EXPECT_FLOAT_EQ(chain->NodeAt(1).length, 20.0f);  // posts 0 and 2

  posts[3]->Remove();
  chain->RefreshNodes();
  // Removing posts[3] alone changes nothing until the refresh, which closes the gap: the nodes now
  // start with posts 0, 2 and 4.
  ASSERT_EQ(chain->GetNodeCount(), 9u);
  EXPECT_EQ(chain->NodeAt(2).position, Vec3(40, 0, 0));
  // Length accumulates from the start of the chain: 20 to posts 2 plus 20 more to posts 4,
  // recomputed after the removal.
  EXPECT_FLOAT_EQ(chain->NodeAt(2).length, 40.0f);
  EXPECT_FALSE(scripts->RunScriptChunk("chain:AddNode(7)", StringView("test"), true)) << "a number is no entity";
  ScriptSystem::Shutdown();
}

}  // namespace
}  // namespace Game_GameEntity_GameEntityClasses_test
