#include "Game/WorldEntities/PracticeRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"
#include "HazardFixture.h"

namespace Game_WorldEntities_PracticeRange_test {
namespace {

// The effect player is a lambda without captures, so it reaches the list through this static. The
// list outlives a single test, which is why SetUp clears it. The pointers are only compared, not
// followed.
std::vector<EngineEntity*>& Blown() {
  static std::vector<EngineEntity*> blown;
  return blown;
}

// Keeps the calls in order, because a test expects the range itself to come before its targets.
struct FadeLog final : SceneFadeServices {
  void SetItemFadeDistanceSq(EngineEntity* entity, f32 distanceSq) override { calls.push_back({entity, distanceSq}); }
  struct Call {
    EngineEntity* entity;
    f32 distanceSq;
  };
  std::vector<Call> calls;
};

// The car parts' placement bodies as calls: "box" with its corners, or "shapes" with the names and bones.
struct FakeAttractions final : AttractionPhysics {
  bool SetupAttractionPhysics(EngineEntity&, const EntityDef&, const Vector<String>& shapeDefs,
                              const Vector<String>& bones) override {
    std::string call = "shapes";
    // Shape i is paired with bone i, so an entry shows both the order of the list and the mounting
    // point chosen for it, such as "target_b@fire_02" for the second name.
    for (u32 i = 0; i < shapeDefs.Size(); ++i) call += std::string(" ") + shapeDefs[i].c_str() + "@" + bones[i].c_str();
    calls.push_back(call);
    return result;
  }
  bool SetupBoxPhysics(EngineEntity&, const EntityDef&, const Vec3& min, const Vec3& max) override {
    // One coordinate of each corner is enough to show that both arrived in the right order:
    // corners (-2, 0, -3) and (2, 1, 5) become "box -2,5".
    calls.push_back("box " + std::to_string(static_cast<int>(min.x)) + "," + std::to_string(static_cast<int>(max.z)));
    return result;
  }
  std::vector<std::string> calls;
  // Returned after the call has been logged, so a test can make the builder fail and still see
  // what it was asked to build.
  bool result = true;
};

class PracticeRangeTest : public hazardtest::HazardFixture {
 protected:
  void SetUp() override {
    HazardFixture::SetUp();
    for (ClassDescriptor* cd : {&AnimatedEntity::s_class, &PracticeRange::s_class, &PracticeRangeTarget::s_class})
      Rtti::RegisterClass(cd);
    RelationshipTable::Install(&relations);
    Blown().clear();
    BlowEffects::SetPlayer([](const BlowEffectPlay& play) { Blown().push_back(play.entity); });
    EntityDefEntry entries[2];
    entries[0].nameId = NameTable::Intern(StringView("target_a"));
    entries[0].classRecord = &PracticeRangeTarget::s_class;
    // target_a carries its own knock-down values and target_b carries none, so a test can tell
    // whether a target was given the settings of its own definition.
    entries[0].table = DefinitionScript("{ knockdown_damage = 2, knockdown_duration = 3 }");
    entries[1].nameId = NameTable::Intern(StringView("target_b"));
    entries[1].classRecord = &PracticeRangeTarget::s_class;
    entries[1].table = DefinitionScript("{ }");
    table.AddDefinitions(entries, 2);
    EntityDefTable::Install(&table);
  }
  void TearDown() override {
    // The recording services are local to the test body and no longer exist at this point, so
    // their slots are emptied before any entity is removed.
    SceneFadeServices::Install(nullptr);
    AttractionPhysics::Install(nullptr);
    BlowEffects::SetPlayer(nullptr);
    for (size_t i = 0; i < made.size(); ++i)
      if (EntityIdTable::Get(handles[i]) == made[i] && !made[i]->IsRemoved()) made[i]->Remove();
    for (size_t i = 0; i < targets.size(); ++i)
      if (EntityIdTable::Get(targetHandles[i]) == targets[i] && !targets[i]->IsRemoved()) targets[i]->Remove();
    made.clear();
    // Removal is deferred, so the sweep has to come before the table is cleared; otherwise
    // entities waiting for deletion would outlive their definitions.
    SweepPendingDeletes();
    EXPECT_TRUE(table.Clear());
    EntityDefTable::Install(nullptr);
    HazardFixture::TearDown();
    RelationshipTable::Install(nullptr);
  }
  // Runs the text as an assignment to one global and picks the table up from there. Each call
  // overwrites that global, so the returned ScriptTable is what the caller must keep. The pop
  // balances the push by lua_getglobal.
  static ScriptTable DefinitionScript(const char* text) {
    const std::string chunk = std::string("RangeDef = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("fixture"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "RangeDef");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
  PracticeRange* Range(const char* definition) {
    EngineEntity* e = Spawn(Definition(PracticeRange::s_class, "range_def", definition), "range");
    EXPECT_TRUE(e && e->IsA(PracticeRange::s_class));
    // Targets are spawned by the range and not by the test, so their handles are noted here for
    // TearDown to remove.
    for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) {
      targets.push_back(c);
      targetHandles.push_back(c->Handle());
    }
    return static_cast<PracticeRange*>(e);
  }
  // A target of its own definition with health, at `at`.
  PracticeRangeTarget* Target(const char* definition, const Vec3& at = Vec3(), u32 solidType = 5) {
    EntityDef& d = Definition(PracticeRangeTarget::s_class, "target_def", definition);
    // Health is far above the damage the tests deal, so hits can knock a target down but not kill
    // it.
    d.health = 1000.0f;
    d.solidType = solidType;
    // Solid type 5 spawns without physics flags and other types as static. Tests that need a real
    // body on the target pass 2.
    d.physicsFlags = solidType == 5 ? 0u : static_cast<u32>(ENTITY_PHYSICS_STATIC);
    EngineEntity* e = Spawn(d, "target", at);
    EXPECT_TRUE(e && e->IsA(PracticeRangeTarget::s_class));
    return static_cast<PracticeRangeTarget*>(e);
  }
  // Damage takes the full path through the health component, in contrast to calling OnDamage on
  // the target directly. The shooter is null until a test creates one.
  void Hit(EngineEntity* target, f32 amount) {
    DamageInfo hit(shooter, shooter, amount, DMG_DIRECT);
    HealthComponent::ApplyDamageToEntity(target, hit);
  }
  // Copies the sibling chain so that tests can index it; the order is the order in which the
  // targets were hung.
  static std::vector<EngineEntity*> Children(EngineEntity* e) {
    std::vector<EngineEntity*> out;
    for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) out.push_back(c);
    return out;
  }

  RelationshipTable relations;
  EntityDefTable table;
  std::vector<EngineEntity*> targets;
  std::vector<EntityHandle> targetHandles;
  EngineEntity* shooter = nullptr;
};

TEST_F(PracticeRangeTest, TheTargetListIsAnArrayUpToItsFirstNonStringOrOneName) {
  struct Case {
    const char* table;
    std::vector<std::string> names;
  } cases[] = {
      {"{ target_def = { 'a', 'b', 'c' } }", {"a", "b", "c"}},
      {"{ target_def = { 'a', 5, 'c' } }", {"a"}},
      {"{ target_def = 'one' }", {"one"}},
      {"{ target_def = { } }", {}},
      {"{ }", {}},
  };
  for (const Case& c : cases) {
    const ScriptTable t = DefinitionScript(c.table);
    Vector<String> out;
    // The result says whether at least one name was read, so an empty array and an absent key both
    // give false. A number ends the list even though Lua could convert it to a string: { 'a', 5,
    // 'c' } yields only "a".
    EXPECT_EQ(PracticeRange::ReadTargetDefs(t, out), !c.names.empty()) << c.table;
    ASSERT_EQ(out.Size(), c.names.size()) << c.table;
    for (u32 i = 0; i < out.Size(); ++i) EXPECT_STREQ(out[i].Data(), c.names[i].c_str());
  }
}

TEST_F(PracticeRangeTest, TheRangeHangsItsTargetsInOrderAndStopsAtAWrongName) {
  PracticeRange* range = Range("{ target_def = { 'target_a', 'target_b' } }");
  std::vector<EngineEntity*> hung = Children(range);
  ASSERT_EQ(hung.size(), 2u);
  EXPECT_EQ(hung[0]->Def()->nameId, NameTable::Intern(StringView("target_a")));
  EXPECT_EQ(hung[1]->Def()->nameId, NameTable::Intern(StringView("target_b")));
  const PracticeRangeTarget* first = static_cast<PracticeRangeTarget*>(hung[0]);
  EXPECT_EQ(first->State(), PracticeRangeTarget::kStanding);
  EXPECT_FLOAT_EQ(first->m_knockdownDamage, 2.0f);
  EXPECT_FLOAT_EQ(first->m_knockdownDuration, 3.0f);
  EXPECT_NE(first->m_setupFlags & kEntityDamageable, 0);

  {
    // This log is scoped so that its count covers the broken range alone.
    TestLog log;
    PracticeRange* broken = Range("{ target_def = { 'target_a', 'missing', 'target_b' } }");
    EXPECT_EQ(Children(broken).size(), 1u) << "the first is made, the third is not";
    EXPECT_EQ(log.Count(LOG_ERROR, "Can't spawn a target for PracticeRange 'range' (wrong target_def?), skipping all"),
              1);
  }
  EXPECT_EQ(Children(Range("{ target_def = 'target_b' }")).size(), 1u);
  TestLog log;
  // A bare number is neither a list nor a name, so the range still spawns but reports that it
  // cannot read the key.
  PracticeRange* none = Range("{ target_def = 7 }");
  EXPECT_TRUE(Children(none).empty());
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't read target_def for PracticeRange 'range'"));
}

// The knock-down: hits add up until they exceed the knock-down damage; a hit that leaves exactly 0
// does not knock it down; hits while down do not extend the time; then it stands up again.
TEST_F(PracticeRangeTest, HitsKnockTheTargetDownForItsTime) {
  // The shooter stands 50 units away so that its body does not obstruct the target at the origin.
  shooter = Box("shooter", Vec3(50, 0, 0));
  struct Case {
    const char* table;
    std::vector<f32> hits;
    bool down;
  } cases[] = {
      {"{ knockdown_damage = 0 }", {0.01f}, true},
      {"{ knockdown_damage = 2 }", {2.0f}, false},
      {"{ knockdown_damage = 2 }", {2.0f, 0.5f}, true},
      {"{ knockdown_damage = 2 }", {1.0f, 1.5f}, true},
      {"{ knockdown_damage = -4, knockdown_duration = -1 }", {0.5f}, true},
  };
  // What remains is the knock-down damage minus the hits, and only a negative rest knocks the
  // target down: 2 − 2 = 0 leaves it standing, while 2 − 1 − 1.5 = −0.5 does not. A setting of 0
  // or below gives way to the first hit.
  for (const Case& c : cases) {
    g_FrameTimer.gameTime = 100.0;
    PracticeRangeTarget* t = Target(c.table);
    for (f32 h : c.hits) Hit(t, h);
    EXPECT_EQ(t->State() == PracticeRangeTarget::kDown, c.down) << c.table;
    // Each case puts its target at the origin, so the previous one has to go first.
    t->Remove();
  }

  g_FrameTimer.gameTime = 100.0;
  PracticeRangeTarget* t = Target("{ knockdown_damage = 1, knockdown_duration = 2 }");
  Hit(t, 1.5f);
  ASSERT_EQ(t->State(), PracticeRangeTarget::kDown);
  EXPECT_EQ(t->m_setupFlags & kEntityDamageable, 0);
  // The time is fixed at the moment of the knock-down: 100 + 2 = 102. The hit at 101 leaves it
  // alone, and the think at exactly 102 already raises the target.
  EXPECT_DOUBLE_EQ(t->StandUpTime(), 102.0);
  g_FrameTimer.gameTime = 101.0;
  t->OnDamage(5.0f);  // a hit while down
  EXPECT_DOUBLE_EQ(t->StandUpTime(), 102.0);
  t->Think();
  EXPECT_EQ(t->State(), PracticeRangeTarget::kDown);
  g_FrameTimer.gameTime = 102.0;
  t->Think();
  EXPECT_EQ(t->State(), PracticeRangeTarget::kStandingUp);
  EXPECT_NE(t->m_setupFlags & kEntityDamageable, 0);
  // The allowance is refilled to the full knock-down damage of 1, so the −0.5 left by the earlier
  // hit does not carry over.
  EXPECT_FLOAT_EQ(t->Remaining(), 1.0f);
}

// Bodies of groups 5 to 7 may touch a target; anything else blows it up, as does a body standing
// where it is (tested every 0.25 s) or its death.
TEST_F(PracticeRangeTest, ContactObstructionAndDeathBlowTheTargetUp) {
  PracticeRangeTarget* touched = Target("{ }", Vec3(0, 0, 0));
  BaseEntity* debris = Box("debris", Vec3(100, 0, 0));
  for (u32 group : {5u, 6u, 7u}) {
    // The one body is moved from group to group, so the group number is the only thing that
    // differs between a harmless touch and the one that blows the target up.
    debris->GetRigidObject()->mainBody->SetCollisionGroup(group);
    touched->OnTriggerEnter(debris);
    EXPECT_FALSE(touched->IsRemoved()) << group;
  }
  debris->GetRigidObject()->mainBody->SetCollisionGroup(0);
  touched->OnTriggerEnter(debris);
  EXPECT_TRUE(touched->IsRemoved());
  ASSERT_EQ(Blown().size(), 1u);
  EXPECT_EQ(Blown()[0], touched);

  g_FrameTimer.gameTime = 100.0;
  // Spawned with a real static body, which overlaps the tested spot itself; the first think shows
  // that this body is left out.
  PracticeRangeTarget* blocked = Target("{ }", Vec3(20, 0, 0), 2);
  ASSERT_TRUE(blocked->GetRigidObject() && blocked->GetRigidObject()->mainBody);
  blocked->Think();
  EXPECT_FALSE(blocked->Obstructed()) << "its own body does not count";
  Box("crate", Vec3(20.5f, 0, 0));
  // The crate is already in place, but the think at 100.0 set the next test for 100.25. A target
  // can therefore stay up to a quarter of a second after something has moved into it.
  g_FrameTimer.gameTime = 100.1;
  blocked->Think();
  EXPECT_FALSE(blocked->IsRemoved()) << "the next test is due at 100.25";
  g_FrameTimer.gameTime = 100.25;
  blocked->Think();
  EXPECT_TRUE(blocked->Obstructed());
  EXPECT_TRUE(blocked->IsRemoved());

  PracticeRangeTarget* killed = Target("{ }", Vec3(40, 0, 0));
  HealthComponent::Kill(killed);
  EXPECT_TRUE(killed->IsRemoved());
  // One effect for each way to go: touched, obstructed and killed.
  EXPECT_EQ(Blown().size(), 3u);
}

TEST_F(PracticeRangeTest, ATargetOnlyReportsOverlaps) {
  PracticeRangeTarget* t = Target("{ }", Vec3(), 2);
  RigidObject* o = t->GetRigidObject()->mainBody;
  ASSERT_TRUE(o && o->body);
  EXPECT_NE(o->flags & kObjectSensor, 0u);
  // Bullet still finds overlaps for an object with this flag but applies no contact forces, so
  // bodies pass through the target.
  EXPECT_NE(o->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  // These two values are what Bullet's island manager gives static and kinematic objects, which
  // belong to no simulation island.
  EXPECT_EQ(o->body->getIslandTag(), -1);
  EXPECT_EQ(o->body->getCompanionId(), -2);
}

TEST_F(PracticeRangeTest, AClientTargetFollowsTheStateByte) {
  PracticeRangeTarget* server = Target("{ }");
  server->SetState(PracticeRangeTarget::kDown);
  BitStream copy, out;
  BitStreamDelta writer(nullptr, &copy, &out, nullptr);
  server->WriteNetState(SnapshotContext{}, writer);
  // The state is all that the target writes here, and it takes a single byte.
  ASSERT_EQ(out.bitsUsed, 8u);

  PracticeRangeTarget* client = Target("{ }", Vec3(10, 0, 0));
  // The replica flag makes this target take its state from the stream. Reading only stores the
  // byte; the change itself waits for the next think.
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream in(out.data, out.BytesUsed());
  BitStream c;
  BitStreamDelta reader(nullptr, &c, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(SnapshotContext{}, reader));
  EXPECT_EQ(client->State(), PracticeRangeTarget::kStanding) << "applied by the think";
  client->Think();
  EXPECT_EQ(client->State(), PracticeRangeTarget::kDown);

  BitStream empty(nullptr, 0);
  BitStream c2;
  BitStreamDelta shortRead(nullptr, &c2, nullptr, &empty);
  // A stream that ends too early makes the read fail, and the think after it keeps the last good
  // state.
  EXPECT_FALSE(client->ReadNetState(SnapshotContext{}, shortRead));
  client->Think();
  EXPECT_EQ(client->State(), PracticeRangeTarget::kDown);
}

// On its first think the range and all it holds get one fade distance, never below 32.
TEST_F(PracticeRangeTest, TheRangeAndItsTargetsFadeTogether) {
  FadeLog fades;
  SceneFadeServices::Install(&fades);
  PracticeRange* range = Range("{ target_def = { 'target_a', 'target_b' } }");
  range->Think();
  // Three calls are the range and its two targets. The service takes squared distances, so the
  // common distance d arrives as d * d.
  ASSERT_EQ(fades.calls.size(), 3u);
  EXPECT_EQ(fades.calls[0].entity, range);
  const f32 d = range->FadeDistance();
  EXPECT_GT(d, 32.0f);
  for (const FadeLog::Call& call : fades.calls) EXPECT_FLOAT_EQ(call.distanceSq, d * d);
  range->Think();
  EXPECT_EQ(fades.calls.size(), 3u) << "once";

  PracticeRange* small = Range("{ }");
  // A box only 0.2 across would give a tiny distance, so this case lands on the lower limit.
  small->m_localBoundsMin = Vec3(-0.1f, -0.1f, -0.1f);
  small->m_localBoundsMax = Vec3(0.1f, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(small->FadeDistance(), 32.0f);
  // A target hung far off widens the box of its range.
  PracticeRange* wide = Range("{ target_def = 'target_b' }");
  const f32 before = wide->FadeDistance();
  // Only the child is moved, and the result changes on the next call, so the distance is worked
  // out from the children's current places.
  Children(wide)[0]->SetPos(Vec3(30, 0, 0));
  EXPECT_GT(wide->FadeDistance(), before);
}

// Outside a battle the range is dressed by its class hooks: the preview hangs each listed target (by
// name) at its mounting point and takes the preview box only when both corners are given; the
// precache names each distinct target's model and definition; the editor's body is the editor box
// when both corners are given, else the targets' shapes at "fire_01", ... with the stand posed.
TEST_F(PracticeRangeTest, PreviewAndEditorHooksDressTheRangeFromItsDefinition) {
  const DefPreviewHookRow* hooks = DefPreviewHooks::Find(PracticeRange::s_class);
  // The hook registry may already hold a row for this class, so the test registers one only when
  // it finds none.
  if (!hooks) {
    DefPreviewHooks::Register(PracticeRange::s_class, {&PracticeRange::SpawnPreview, &PracticeRange::PrecachePreview,
                                                       &PracticeRange::EditorBounds});
    hooks = DefPreviewHooks::Find(PracticeRange::s_class);
  }
  ASSERT_TRUE(hooks && hooks->spawnPreview && hooks->precache && hooks->editorBounds);
  EXPECT_EQ(DefPreviewHooks::Find(PracticeRangeTarget::s_class), nullptr);

  struct PreviewCase {
    const char* definition;
    std::vector<std::string> hung;
    std::vector<std::string> bones;
    bool boxTaken;
  } previews[] = {
      {"{ target_def = { 'target_b', 'target_a' }, preview_bbox_min = vec(-4, 0, -1), preview_bbox_max = vec(4, 3, 1) "
       "}",
       {"target_b", "target_a"},
       {"fire_01", "fire_02"},
       true},
      {"{ target_def = 'target_a', preview_bbox_min = vec(-4, 0, -1) }", {"target_a"}, {"fire_01"}, false},
      {"{ target_def = { 'target_a', 'missing', 'target_b' } }",
       {"target_a", "target_b"},
       {"fire_01", "fire_03"},
       false},  // each keeps its place in the list
  };
  for (const PreviewCase& c : previews) {
    // The stand is a plain animated entity and spawns no targets of its own, so its children can
    // only have come from the preview hook.
    EntityDef& d = Definition(AnimatedEntity::s_class, "stand_def", c.definition);
    EngineEntity* stand = Spawn(d, "stand");
    ASSERT_NE(stand, nullptr);
    // Known bounds of ±1 make it visible whether the preview box replaced them; with only one
    // corner given they must stay as they are.
    stand->m_localBoundsMin = Vec3(-1, -1, -1);
    stand->m_localBoundsMax = Vec3(1, 1, 1);
    TestLog log;
    hooks->spawnPreview(*stand, *d.scriptTable, 0);
    std::vector<std::string> hung;
    for (EngineEntity* t : Children(stand)) {
      targets.push_back(t);
      targetHandles.push_back(t->Handle());
      EXPECT_TRUE(t->IsA(PracticeRangeTarget::s_class));
      for (const char* name : {"target_a", "target_b"})
        if (t->Def()->nameId == NameTable::Intern(StringView(name))) hung.push_back(name);
    }
    EXPECT_EQ(hung, c.hung) << c.definition;
    // The stand has no model here, so each hanging is reported with its mounting point.
    for (const std::string& bone : c.bones)
      EXPECT_TRUE(log.Has(LOG_ERROR, "to bone '" + bone + "'")) << c.definition << " " << bone;
    // The total rules out extra attempts: for the list with a missing second name, "fire_01" and
    // "fire_03" are reported and "fire_02" is not. Unlike the range's own spawning, the preview
    // goes on after a wrong name.
    EXPECT_EQ(log.Count(LOG_ERROR, "to bone 'fire_"), static_cast<int>(c.bones.size())) << c.definition;
    EXPECT_FLOAT_EQ(stand->m_localBoundsMin.x, c.boxTaken ? -4.0f : -1.0f) << c.definition;
    EXPECT_FLOAT_EQ(stand->m_localBoundsMax.y, c.boxTaken ? 3.0f : 1.0f) << c.definition;
  }

  // Static because the handler is a lambda without captures, and cleared because the contents
  // would survive a repeated run.
  static std::vector<u32> precached;
  precached.clear();
  PrecacheHandlerTable::Register(PracticeRangeTarget::s_class, [](PreservedAssetSet&, const EntityDef& def,
                                                                  const XmlNode*) { precached.push_back(def.nameId); });
  const u32 a = NameTable::Intern(StringView("target_a")), b = NameTable::Intern(StringView("target_b"));
  // Only target_a is given a model, so the set must end up with exactly one although two targets
  // are listed.
  const_cast<EntityDef*>(table.Find(a))->model = NameTable::Intern(StringView("models/target_a"));
  PreservedAssetSet set;
  // The list starts with target_b and names it twice, with an unknown name between, so the
  // expected pair a, b shows sorting, removal of duplicates and skipping at once.
  EntityDef& listed = Definition(PracticeRange::s_class, "range_def",
                                 "{ target_def = { 'target_b', 'missing', 'target_a', 'target_b' } }");
  hooks->precache(set, listed);
  // The handler table is global, so the recording handler is taken out again for later tests.
  PrecacheHandlerTable::Register(PracticeRangeTarget::s_class, nullptr);
  EXPECT_EQ(set.models, std::vector<u32>{NameTable::Intern(StringView("models/target_a"))}) << "target_b has none";
  EXPECT_EQ(precached, (std::vector<u32>{a, b})) << "each distinct target once, in name order";

  FakeAttractions attractions;
  EntityDef& boxed =
      Definition(AnimatedEntity::s_class, "boxed_def",
                 "{ target_def = 'target_a', editor_bbox_min = vec(-2, 0, -3), editor_bbox_max = vec(2, 1, 5) }");
  // Having one corner without the other counts as having no box, so this definition falls back to
  // the shapes of its targets.
  EntityDef& half = Definition(AnimatedEntity::s_class, "half_def",
                               "{ target_def = { 'target_a', 'target_b' }, editor_bbox_min = vec(-2, 0, -3) }");
  EntityDef& empty = Definition(AnimatedEntity::s_class, "empty_def", "{ }");
  EngineEntity* stand = Spawn(boxed, "stand");
  EXPECT_FALSE(hooks->editorBounds(*stand, boxed)) << "nothing builds bodies without the car parts";
  AttractionPhysics::Install(&attractions);
  EXPECT_TRUE(hooks->editorBounds(*stand, boxed));
  EXPECT_TRUE(hooks->editorBounds(*stand, half));
  // Without box or targets the hook fails before it reaches the builder, so the expected list
  // below has no entry for this call.
  EXPECT_FALSE(hooks->editorBounds(*stand, empty));
  attractions.result = false;
  EXPECT_FALSE(hooks->editorBounds(*stand, half)) << "the builder's failure is the hook's";
  EXPECT_EQ(attractions.calls, (std::vector<std::string>{"box -2,5", "shapes target_a@fire_01 target_b@fire_02",
                                                         "shapes target_a@fire_01 target_b@fire_02"}));
}

}  // namespace
}  // namespace Game_WorldEntities_PracticeRange_test
