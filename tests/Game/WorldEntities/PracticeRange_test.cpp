#include "Game/WorldEntities/PracticeRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"
#include "HazardFixture.h"

namespace {

std::vector<EngineEntity*>& Blown() {
  static std::vector<EngineEntity*> blown;
  return blown;
}

struct FadeLog final : SceneFadeServices {
  void SetItemFadeDistanceSq(EngineEntity* entity, f32 distanceSq) override { calls.push_back({entity, distanceSq}); }
  struct Call {
    EngineEntity* entity;
    f32 distanceSq;
  };
  std::vector<Call> calls;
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
    entries[0].table = DefinitionScript("{ knockdown_damage = 2, knockdown_duration = 3 }");
    entries[1].nameId = NameTable::Intern(StringView("target_b"));
    entries[1].classRecord = &PracticeRangeTarget::s_class;
    entries[1].table = DefinitionScript("{ }");
    table.AddDefinitions(entries, 2);
    EntityDefTable::Install(&table);
  }
  void TearDown() override {
    SceneFadeServices::Install(nullptr);
    BlowEffects::SetPlayer(nullptr);
    for (size_t i = 0; i < made.size(); ++i)
      if (EntityIdTable::Get(handles[i]) == made[i] && !made[i]->IsRemoved()) made[i]->Remove();
    for (size_t i = 0; i < targets.size(); ++i)
      if (EntityIdTable::Get(targetHandles[i]) == targets[i] && !targets[i]->IsRemoved()) targets[i]->Remove();
    made.clear();
    SweepPendingDeletes();
    EXPECT_TRUE(table.Clear());
    EntityDefTable::Install(nullptr);
    HazardFixture::TearDown();
    RelationshipTable::Install(nullptr);
  }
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
    for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) {
      targets.push_back(c);
      targetHandles.push_back(c->Handle());
    }
    return static_cast<PracticeRange*>(e);
  }
  // A target of its own definition with health, at `at`.
  PracticeRangeTarget* Target(const char* definition, const Vec3& at = Vec3(), u32 solidType = 5) {
    EntityDef& d = Definition(PracticeRangeTarget::s_class, "target_def", definition);
    d.health = 1000.0f;
    d.solidType = solidType;
    d.physicsFlags = solidType == 5 ? 0u : static_cast<u32>(ENTITY_PHYSICS_STATIC);
    EngineEntity* e = Spawn(d, "target", at);
    EXPECT_TRUE(e && e->IsA(PracticeRangeTarget::s_class));
    return static_cast<PracticeRangeTarget*>(e);
  }
  void Hit(EngineEntity* target, f32 amount) {
    DamageInfo hit(shooter, shooter, amount, DMG_DIRECT);
    HealthComponent::ApplyDamageToEntity(target, hit);
  }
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
    TestLog log;
    PracticeRange* broken = Range("{ target_def = { 'target_a', 'missing', 'target_b' } }");
    EXPECT_EQ(Children(broken).size(), 1u) << "the first is made, the third is not";
    EXPECT_EQ(log.Count(LOG_ERROR, "Can't spawn a target for PracticeRange 'range' (wrong target_def?), skipping all"),
              1);
  }
  EXPECT_EQ(Children(Range("{ target_def = 'target_b' }")).size(), 1u);
  TestLog log;
  PracticeRange* none = Range("{ target_def = 7 }");
  EXPECT_TRUE(Children(none).empty());
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't read target_def for PracticeRange 'range'"));
}

// The knock-down: hits add up until they exceed the knock-down damage; a hit that leaves exactly 0
// does not knock it down; hits while down do not extend the time; then it stands up again.
TEST_F(PracticeRangeTest, HitsKnockTheTargetDownForItsTime) {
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
  for (const Case& c : cases) {
    g_FrameTimer.gameTime = 100.0;
    PracticeRangeTarget* t = Target(c.table);
    for (f32 h : c.hits) Hit(t, h);
    EXPECT_EQ(t->State() == PracticeRangeTarget::kDown, c.down) << c.table;
    t->Remove();
  }

  g_FrameTimer.gameTime = 100.0;
  PracticeRangeTarget* t = Target("{ knockdown_damage = 1, knockdown_duration = 2 }");
  Hit(t, 1.5f);
  ASSERT_EQ(t->State(), PracticeRangeTarget::kDown);
  EXPECT_EQ(t->m_setupFlags & kEntityDamageable, 0);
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
  EXPECT_FLOAT_EQ(t->Remaining(), 1.0f);
}

// Bodies of groups 5 to 7 may touch a target; anything else blows it up, as does a body standing
// where it is (tested every 0.25 s) or its death.
TEST_F(PracticeRangeTest, ContactObstructionAndDeathBlowTheTargetUp) {
  PracticeRangeTarget* touched = Target("{ }", Vec3(0, 0, 0));
  BaseEntity* debris = Box("debris", Vec3(100, 0, 0));
  for (u32 group : {5u, 6u, 7u}) {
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
  PracticeRangeTarget* blocked = Target("{ }", Vec3(20, 0, 0), 2);
  ASSERT_TRUE(blocked->GetRigidObject() && blocked->GetRigidObject()->mainBody);
  blocked->Think();
  EXPECT_FALSE(blocked->Obstructed()) << "its own body does not count";
  Box("crate", Vec3(20.5f, 0, 0));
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
  EXPECT_EQ(Blown().size(), 3u);
}

TEST_F(PracticeRangeTest, ATargetOnlyReportsOverlaps) {
  PracticeRangeTarget* t = Target("{ }", Vec3(), 2);
  RigidObject* o = t->GetRigidObject()->mainBody;
  ASSERT_TRUE(o && o->body);
  EXPECT_NE(o->flags & kObjectSensor, 0u);
  EXPECT_NE(o->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  EXPECT_EQ(o->body->getIslandTag(), -1);
  EXPECT_EQ(o->body->getCompanionId(), -2);
}

TEST_F(PracticeRangeTest, AClientTargetFollowsTheStateByte) {
  PracticeRangeTarget* server = Target("{ }");
  server->SetState(PracticeRangeTarget::kDown);
  BitStream copy, out;
  BitStreamDelta writer(nullptr, &copy, &out, nullptr);
  server->WriteNetState(SnapshotContext{}, writer);
  ASSERT_EQ(out.bitsUsed, 8u);

  PracticeRangeTarget* client = Target("{ }", Vec3(10, 0, 0));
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
  ASSERT_EQ(fades.calls.size(), 3u);
  EXPECT_EQ(fades.calls[0].entity, range);
  const f32 d = range->FadeDistance();
  EXPECT_GT(d, 32.0f);
  for (const FadeLog::Call& call : fades.calls) EXPECT_FLOAT_EQ(call.distanceSq, d * d);
  range->Think();
  EXPECT_EQ(fades.calls.size(), 3u) << "once";

  PracticeRange* small = Range("{ }");
  small->m_localBoundsMin = Vec3(-0.1f, -0.1f, -0.1f);
  small->m_localBoundsMax = Vec3(0.1f, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(small->FadeDistance(), 32.0f);
  // A target hung far off widens the box of its range.
  PracticeRange* wide = Range("{ target_def = 'target_b' }");
  const f32 before = wide->FadeDistance();
  Children(wide)[0]->SetPos(Vec3(30, 0, 0));
  EXPECT_GT(wide->FadeDistance(), before);
}

}  // namespace
