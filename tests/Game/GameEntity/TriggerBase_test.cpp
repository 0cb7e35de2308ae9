// The trigger classes over the touchable: rows loaded from a scene (the filter guid resolved to a
// filter entity, the four location texts, the hurting settings), the filters' answers with "negate",
// the removal of what is inside through "RemovEntities", the location's events and its script texts.
#include "Game/GameEntity/TriggerBase.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/GameEntityClasses.h"

extern "C" {
#include <lua.h>
}

namespace Game_GameEntity_TriggerBase_test {
namespace {

// The log is a function-local static, shared by the tests of one process, so SetUp has to clear
// it.
std::vector<std::string>& Heard() {
  static std::vector<std::string> log;
  return log;
}
// Writes one entry such as "Enter(car_7)", or "Leave(-)" when the call has no activator. The name
// is copied by its length, so it needs no terminator.
void Hear(const char* action, const ActionCallContext& c) {
  std::string who = c.activator ? std::string(c.activator->GetName().ptr, c.activator->GetName().len) : "-";
  Heard().push_back(std::string(action) + "(" + who + ")");
}
const PropertyRow kEarRows[] = {
    {"Enter", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext& c) { Hear("Enter", c); }},
    {"Leave", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext& c) { Hear("Leave", c); }},
};
// The 2 is the row count, kept by hand: a row added to kEarRows is not covered until it is raised.
// The null base ends the chain, so the ear answers to its own two actions alone.
const PropertyTable kEarTable = {kEarRows, 2, nullptr};
class TriggerEar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  const PropertyTable* GetPropertyTable() const override { return &kEarTable; }
};

}  // namespace
DURN_RTTI_CLASS(TriggerEar, BaseEntity);
namespace {

class TriggerTest : public animtest::GameWorldFixture {
 protected:
  // Classes are registered before the ear is made from one of them. The ear takes guid 1, the
  // first value of the seed counter, and Wire later names it as the target.
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    Rtti::RegisterClass(&TriggerEar::s_class);
    ear = Make("ear", TriggerEar::s_class, "");
    Heard().clear();
  }
  // Spawns an entity as a scene would: the attributes and children are wrapped into a small
  // document, and the inner element is handed to CreateEntity. A guid of 0 means the next seed
  // value; tests that must name an entity pass a fixed one from 90 up, well clear of the counter.
  // The cast to T is checked only against cls, so the two must agree.
  template <class T = EngineEntity>
  T* Make(const char* name, const ClassDescriptor& cls, const std::string& attributes, const std::string& children = "",
          u8 guid = 0) {
    defs.emplace_back();
    EntityDef& def = defs.back();
    def.classRecord = const_cast<ClassDescriptor*>(&cls);
    def.nameId = entitytest::Name(name);
    const std::string text = "<l><e " + attributes + ">" + children + "</e></l>";
    docs.push_back(std::make_unique<XmlDocument>());
    EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size())) << text;
    const XmlNode node = docs.back()->DocumentElement().FirstChildElement();
    EngineEntity* e = world.Container().CreateEntity(&def, cls, entitytest::MakeGuid(guid ? guid : ++seed), def.nameId,
                                                     3, &node, Transform::Identity(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(cls)) << name;
    return static_cast<T*>(e);
  }
  // Builds the scene element that ties a list on the spawning entity to an action on the ear.
  // Spawner is the list's key, such as "OnEnter", and Action must be one of the names in kEarRows.
  // The temporary guid strings last until the whole expression is evaluated, so their c_str()
  // pointers stay valid while they are appended.
  std::string Wire(const char* spawner, const char* action) {
    return std::string("<ActionEvent Guid=\"") + Guid::ToString(entitytest::MakeGuid(200)).c_str() + "\" Spawner=\"" +
           spawner + "\" Target=\"" + Guid::ToString(ear->m_guid).c_str() + "\" Action=\"" + action +
           "\" TimesToFire=\"4294967295\"/>";
  }
  // Moves to a new frame and then runs the queued events with a time of zero. The location test
  // calls it between triggering events and reading Heard().
  void Deliver() {
    ++g_FrameTimer.frameCounter;
    ProcessActionEvents(0.0f);
  }
  // Puts the entities inside the trigger, as its body's overlap records say.
  void PutInside(EngineEntity* trigger, std::initializer_list<EngineEntity*> inside) {
    // The ASSERT below leaves only this helper, not the test that called it. Old overlap records
    // are cleared so that the list holds exactly the given entities, as handles.
    RigidObjectComponent* body = CreateEngineComponent<RigidObjectComponent>(trigger);
    ASSERT_NE(body, nullptr);
    body->overlapping.Clear();
    for (EngineEntity* e : inside) body->overlapping.PushBack(e->Handle());
  }
  static std::string GuidOf(u8 seed) { return Guid::ToString(entitytest::MakeGuid(seed)).c_str(); }

  // CreateEntity receives the address of an element here. A deque that grows at its end leaves
  // earlier elements where they are, while a vector could move them and leave those pointers
  // dangling.
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  EngineEntity* ear = nullptr;
  u8 seed = 0;
};

TEST_F(TriggerTest, TheRowsLoadFromTheSceneAndChainToTheTouchables) {
  // The filter gets guid 90 so that the location's filter_guid attribute can name it.
  Make("only_cars", FilterName::s_class, "filter_name='car*'", "", 90);
  auto* place = Make<Location>("depot", Location::s_class,
                               "filter_guid='" + GuidOf(90) + "' scriptParam0='north' scriptParam3='last words'");
  EXPECT_STREQ(place->m_scriptParam[0].c_str(), "north");
  EXPECT_TRUE(place->m_scriptParam[1].Empty());
  EXPECT_STREQ(place->m_scriptParam[3].c_str(), "last words");
  EXPECT_EQ(place->m_filterGuid, entitytest::MakeGuid(90));
  EXPECT_EQ(place->GetPropertyTable()->base, &TriggerBase::s_properties);
  EXPECT_EQ(TriggerBase::s_properties.base, &Touchable::s_properties);
  EXPECT_FALSE(place->IsThinkEnabled());
  // The filter is made before the location here, so the location's spawn already finds it.
  EXPECT_NE(place->m_filter, kNoEntityHandle);

  // The m_filter attribute is a decoy: a handle is valid only at run time, so the 7 must not reach
  // the member, which is checked below.
  auto* hurt = Make<TriggerHurt>("lava", TriggerHurt::s_class,
                                 "max_damage_per_second='40' min_damage_per_second='5.5' damage_type='3' m_filter='7'",
                                 Wire("OnHurtPlayer", "Enter"));
  EXPECT_NE(hurt->m_hurtPlayerEvent, nullptr) << "the level's \"OnHurtPlayer\" list";
  EXPECT_EQ(hurt->m_maxDamage, 40.0f);
  EXPECT_EQ(hurt->m_minDamage, 5.5f);
  EXPECT_EQ(hurt->m_damageType, 3);
  EXPECT_EQ(hurt->m_filter, kNoEntityHandle) << "the filter handle is never read from a scene";
  // The coefficient has a floor at zero but is not capped at one: "-3" becomes 0, while "2" stays
  // 2. FireNow is used so that the result can be read straight after the call.
  struct Row {
    const char* value;
    f32 coef;
  } rows[] = {{"0.5", 0.5f}, {"-3", 0.0f}, {"2", 2.0f}};
  for (const Row& r : rows) {
    ActionEventQueue::FireNow(hurt, StringView("SetDamageCoef"), StringView(r.value));
    EXPECT_EQ(hurt->m_damageCoef, r.coef) << r.value;
  }
}

// Three cases: "gate" names a filter that is made later, "yard" names an entity that is no filter,
// and "road" names nothing. The first must be resolved by OnLevelLoaded, the second reported, and
// the third left without a message.
TEST_F(TriggerTest, AGuidThatNamesNoFilterIsReportedAfterTheLoad) {
  Make("crate", BaseEntity::s_class, "", "", 91);
  auto* late = Make<Location>("gate", Location::s_class, "filter_guid='" + GuidOf(92) + "'");
  auto* wrong = Make<Location>("yard", Location::s_class, "filter_guid='" + GuidOf(91) + "'");
  auto* none = Make<Location>("road", Location::s_class, "");
  Make("later", FilterClass::s_class, "", "", 92);  // made after the location that names it
  // The log starts after the entities are made, so the count below covers only what OnLevelLoaded
  // reports.
  TestLog log;
  for (TriggerBase* t :
       {static_cast<TriggerBase*>(late), static_cast<TriggerBase*>(wrong), static_cast<TriggerBase*>(none)})
    t->OnLevelLoaded();  // what the level's activation tells every entity
  EXPECT_NE(late->m_filter, kNoEntityHandle);
  EXPECT_EQ(wrong->m_filter, kNoEntityHandle);
  EXPECT_TRUE(log.Has(LOG_ERROR, ("Bad filter guid '" + GuidOf(91) + "' for location 'yard'").c_str()));
  EXPECT_EQ(log.Count(LOG_ERROR, "Bad filter guid"), 1) << "an empty guid is no error";
}

TEST_F(TriggerTest, FiltersAnswerAndNegateInverts) {
  // An empty pattern accepts any name, even an empty one, while "*" needs at least one character.
  // A star ends the comparison, so "ga*x" accepts "gate": "ga" agrees and the x is never looked
  // at. Without a star the whole name has to match, which is why "gate" refuses "gateway" and
  // "gat" refuses "gate".
  struct Row {
    const char* pattern;
    const char* name;
    bool passes;
  } names[] = {{"", "", true},
               {"", "gate", true},
               {"*", "", false},
               {"*", "gate", true},
               {"gate*", "gate", true},
               {"gate*", "gate_01", true},
               {"gate*", "gateway", true},
               {"gate*", "gat", false},
               {"gate", "gateway", false},
               {"gat", "gate", false},
               {"ga*x", "gate", true},
               {"gate", "gate", true}};
  for (const Row& r : names)
    EXPECT_EQ(FilterName::NameMatches(StringView(r.pattern), StringView(r.name)), r.passes)
        << "'" << r.pattern << "' '" << r.name << "'";

  EngineEntity* rock = Make("rock", BaseEntity::s_class, "");
  EngineEntity* door = Make("door", AnimatedEntity::s_class, "");
  // This filter accepts AnimatedEntity, so the door passes and the rock does not. The next one
  // asks for exactly BaseEntity and inverts the answer: the rock matches and is refused, the door
  // does not match and is let in.
  Make("animated", FilterClass::s_class, "filter_class='AnimatedEntity'", "", 93);
  Make("exact_base", FilterClass::s_class, "filter_class='BaseEntity' exact_test='1' negate='1'", "", 94);
  auto* f = Make<FilterClass>("typo", FilterClass::s_class, "", "", 95);
  // SetAttribute refuses an unknown class and keeps the old name, so the bad name has to be
  // written straight into the member to reach the error path in PassesFilter.
  EXPECT_FALSE(f->SetAttribute(StringView("filter_class"), StringView("NoSuchClass")));
  EXPECT_STREQ(f->m_className.c_str(), "BaseEntity") << "refused: unchanged";
  f->m_className.Assign("NoSuchClass");  // as a level file may hold it
  auto* byClass = Make<Location>("a", Location::s_class, "filter_guid='" + GuidOf(93) + "'");
  auto* negated = Make<Location>("b", Location::s_class, "filter_guid='" + GuidOf(94) + "'");
  auto* broken = Make<Location>("c", Location::s_class, "filter_guid='" + GuidOf(95) + "'");
  auto* open = Make<Location>("d", Location::s_class, "");
  EXPECT_FALSE(byClass->PassesFilter(rock));
  EXPECT_TRUE(byClass->PassesFilter(door));
  EXPECT_FALSE(negated->PassesFilter(rock)) << "exactly BaseEntity, negated";
  EXPECT_TRUE(negated->PassesFilter(door));
  TestLog log;
  // A class name that cannot be resolved refuses the entity and logs an error, unlike a trigger
  // with no filter, which lets everything through.
  EXPECT_FALSE(broken->PassesFilter(door));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Bad class name 'NoSuchClass' for filter 'typo'"));
  EXPECT_TRUE(open->PassesFilter(rock));
  // A removed filter lets everything through.
  EntityIdTable::Get(byClass->m_filter)->Remove();
  EXPECT_TRUE(byClass->PassesFilter(rock));
}

TEST_F(TriggerTest, RemovEntitiesRemovesWhatIsInsideAndPassesTheFilter) {
  // The name test matches only "guard" and negate inverts it, so everything except the guard
  // passes.
  Make("not_the_guard", FilterName::s_class, "filter_name='guard' negate='1'", "", 96);
  auto* pit = Make<TriggerRemove>("pit", TriggerRemove::s_class, "filter_guid='" + GuidOf(96) + "'");
  EngineEntity* a = Make("crate", BaseEntity::s_class, "");
  EngineEntity* b = Make("barrel", BaseEntity::s_class, "");
  EngineEntity* guard = Make("guard", BaseEntity::s_class, "");
  EngineEntity* outside = Make("tree", BaseEntity::s_class, "");
  // The tree is left out of the overlap list, which shows that passing the filter is not enough to
  // be removed.
  PutInside(pit, {a, b, guard});
  // The action is looked up by this exact spelling, which level data must use as well.
  ActionEventQueue::FireNow(pit, StringView("RemovEntities"), StringView(""));
  EXPECT_TRUE(a->IsRemoved());
  EXPECT_TRUE(b->IsRemoved());
  EXPECT_FALSE(guard->IsRemoved());
  EXPECT_FALSE(outside->IsRemoved());
  EXPECT_FALSE(pit->IsRemoved());
  // The guard is still inside but fails the filter, and the two removed entities no longer count,
  // so a second pass removes nothing.
  EXPECT_EQ(pit->RemoveEntitiesInside(), 0u) << "what was removed is not inside any more";
}

// The level file names a trigger's lists by their keys, "OnEnter" and "OnLeave" (the members' own names
// are no spawner names, and their elements stay unread).
TEST_F(TriggerTest, ALocationFiresItsEventsForWhatPassesItsFilter) {
  Make("cars_only", FilterName::s_class, "filter_name='car*'", "", 97);
  // The third element uses the member's name as its spawner. Were it read, the log would hold a
  // second "Enter(car_7)".
  auto* place = Make<Location>("finish", Location::s_class, "filter_guid='" + GuidOf(97) + "'",
                               Wire("OnEnter", "Enter") + Wire("OnLeave", "Leave") + Wire("m_enterEvent", "Enter"));
  EngineEntity* car = Make("car_7", BaseEntity::s_class, "");
  EngineEntity* walker = Make("walker", BaseEntity::s_class, "");
  place->OnTriggerEnter(car);
  place->OnTriggerEnter(walker);
  place->OnTriggerLeave(walker);
  place->OnTriggerLeave(car);
  // With a null entity there is nothing to filter, so the leave event still fires, without an
  // activator, and is heard as "Leave(-)".
  place->OnTriggerLeave(nullptr);  // gone before it left
  Deliver();
  // The walker fails "car*" both ways and leaves no trace. The comparison also fixes the order in
  // which the events arrive.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"Enter(car_7)", "Leave(car_7)", "Leave(-)"}));
}

TEST_F(TriggerTest, ScriptsSetAndReadTheLocationsTexts) {
  auto* place = Make<Location>("depot", Location::s_class, "scriptParam2='keep'");
  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  scripts->PushObject(place);
  lua_setglobal(L, "depot");
  TestLog log;
  EXPECT_TRUE(
      scripts->RunScriptChunk("depot:SetScriptParams(0, 'north gate') depot:SetScriptParams(4, 'lost') "
                              "a = depot:GetScriptParams(0) b = depot:GetScriptParams(2) c = depot:GetScriptParams(-1)",
                              StringView("test"), true));
  EXPECT_STREQ(place->m_scriptParam[0].c_str(), "north gate");
  EXPECT_EQ(log.Count(LOG_ERROR, "Location: Script params possible indexes: from 0 to 3."), 2);
  lua_getglobal(L, "a");
  EXPECT_STREQ(lua_tostring(L, -1), "north gate");
  lua_getglobal(L, "b");
  EXPECT_STREQ(lua_tostring(L, -1), "keep");
  lua_getglobal(L, "c");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 3);
  // A table in place of the text is a script error, unlike a bad index: the chunk fails and slot 1
  // stays empty.
  EXPECT_FALSE(scripts->RunScriptChunk("depot:SetScriptParams(1, {})", StringView("test"), true)) << "no text";
  EXPECT_TRUE(place->m_scriptParam[1].Empty());
  ScriptSystem::Shutdown();
}

// Debugging draws the trigger's volume filled and see-through, at its transform and scale, under the
// touchable's outline.
struct BoxDraw final : DebugDrawView {
  struct Box {
    bool solid;
    Vec3 lo, hi;
    u32 argb;
    Vec3 corner;  // world position of the local maximum corner
  };
  // Kept in call order, since the test checks that the solid box comes before the outline. Lines
  // are dropped and do not affect the count.
  std::vector<Box> boxes;
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  void AddOrientedBox(const Matrix4& m, const Vec3& lo, const Vec3& hi, u32 argb) override {
    // Putting the local maximum corner through the matrix gives the test one point that reveals
    // both scale and position.
    boxes.push_back({false, lo, hi, argb, m.TransformPoint(hi)});
  }
  void AddSolidOrientedBox(const Matrix4& m, const Vec3& lo, const Vec3& hi, u32 argb) override {
    boxes.push_back({true, lo, hi, argb, m.TransformPoint(hi)});
  }
};
BoxDraw* g_boxDraw = nullptr;
int g_boxView = 0;
// The resolver is a plain function with no context argument, so the active recorder is reached
// through a global. The address of g_boxView serves only as a token; any other view resolves to
// null.
DebugDrawView* ResolveBoxView(void* view) { return view == &g_boxView ? g_boxDraw : nullptr; }

TEST_F(TriggerTest, DebugDrawingFillsTheVolumeThenOutlinesIt) {
  auto* place = Make<Location>("depot", Location::s_class, "");
  place->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  place->m_localBoundsMax = Vec3(1.0f, 3.0f, 2.0f);
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 0.0f, 0.0f);
  t.scale = Vec3(2.0f, 2.0f, 2.0f);
  place->SetTransform(t);
  BoxDraw draw;
  g_boxDraw = &draw;
  DebugDrawView::InstallResolver(ResolveBoxView);
  place->DebugInfo(&g_boxView);
  // The resolver and the global are reset before the first ASSERT, because a failed one returns at
  // once and would leave g_boxDraw pointing at the dead local recorder.
  DebugDrawView::InstallResolver(nullptr);
  g_boxDraw = nullptr;
  ASSERT_EQ(draw.boxes.size(), 2u);
  EXPECT_TRUE(draw.boxes[0].solid);
  EXPECT_EQ(draw.boxes[0].argb, 0x20FFFFFFu);
  // The local corner (1, 3, 2) is scaled by 2 to (2, 6, 4) and then moved by 10 along x, giving
  // (12, 6, 4).
  EXPECT_FLOAT_EQ(draw.boxes[0].corner.x, 12.0f) << "scaled and placed";
  EXPECT_FLOAT_EQ(draw.boxes[0].corner.y, 6.0f);
  EXPECT_FALSE(draw.boxes[1].solid) << "the touchable's outline follows";
}

}  // namespace
}  // namespace Game_GameEntity_TriggerBase_test
