/*
 * Drives EffectEntity against a fake particle library and checks the items it leaves in the
 * scene's particle effect container. The fixture registers the class and its definition, then
 * offers one effect that is loaded and one that is not. Tests spawn an entity, send it requests,
 * and step time by hand through the global frame timer, because thinking is what carries out
 * delayed removal and velocity tracking. Entities and items go away in stages, so checks on
 * released references come after the sweep and a frame.
 */
#include "Engine/Entity/EffectEntity.h"

#include <cstring>
#include <deque>
#include <string>

#include "../Renderer/FakeParticles.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "EntitySceneSupport.h"

namespace entitytest {
namespace Engine_Entity_EffectEntity_test {
namespace {
using particletest::FakeParticles;

class EffectTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Rtti::RegisterClass(&EffectEntity::s_class);
    EntityDefEntry entry;
    entry.nameId = Name("EffectEntity");
    entry.classRecord = &EffectEntity::s_class;
    defs.AddDefinitions(&entry, 1);
    EntityDefTable::Install(&defs);
    // The second argument is the loaded state: fire can show at once, while smoke waits until a
    // test sets its loaded flag and polls the loads.
    fire = &particles.Add("effects/fire", true, 1, 2.0f, PARTICLE_EFFECT_LOOPED);
    smoke = &particles.Add("effects/smoke", false, 1, 1.0f);
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    // The order matters: the world's entities go first, then the item removals run, and only after
    // that are the definitions taken out and the base fixture torn down.
    world.Shutdown();
    Items().RunRemovals();  // the items give their emitters back while the library is installed
    EntityDefTable::Install(nullptr);
    g_FrameTimer.gameDelta = 0.0f;
    // Only the level file test creates the script system, so the others find none here.
    if (ScriptSystem::Get()) ScriptSystem::Shutdown();
    SceneFixture::TearDown();
  }
  ParticleEffectContainer& Items() { return scene.ParticleEffects(); }
  bool HasItem(const EngineEntity* e) { return Items().IsValidHandle(e->m_sceneItem); }
  // The delta is a global that keeps its value after the call, which is why SetUp and TearDown
  // both put it back to zero.
  static void Think(EffectEntity* e, f32 dt) {
    g_FrameTimer.gameDelta = dt;
    e->Think();
  }
  void Loads() { UpdateParticleEffectLoads(world); }

  EntityDefTable defs;
  FakeParticles particles;
  ParticleEffect* fire = nullptr;
  ParticleEffect* smoke = nullptr;
};

TEST_F(EffectTest, SpawningShowsTheEffectAndNeedsAName) {
  // A zero name yields no entity, whereas an unknown name yields one that is already removed, as
  // KillAfterPlayTimerAndParticles shows.
  EXPECT_EQ(EffectEntity::Spawn(0, world, 3, true), nullptr);
  EffectEntity* e = EffectEntity::Spawn(fire->name, world, 3, true);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(HasItem(e));
  EXPECT_TRUE(e->IsPlaying());
  EXPECT_TRUE(e->IsThinkEnabled());
  EXPECT_EQ(e->GetEffectId(), fire->name);
  EXPECT_EQ(e->GetNameVirtual(), StringView("effects/fire"));
  EXPECT_EQ(particles.refs[fire], 1);  // the item's reference only

  const Matrix4 at = Matrix4::Compose(Vec3(1, 1, 1), Quat(), Vec3(0, 4, 0));
  // The first parameter goes in as 2.0 and reads back as 1.0, and the third goes in as -1.0 and
  // reads back as 0.0. Giving a velocity also switches off the automatic one, so thinking does not
  // replace the 2 on y.
  EffectEntity* p = EffectEntity::SpawnWithParams(fire->name, world, 3, at, Vec4(1, 2, 3, 0), Vec4(0.5f, 0.25f, 1, 1),
                                                  2.0f, 0.5f, -1.0f, 0.0f, 2);
  ASSERT_NE(p, nullptr);
  const ParticleEffectItem& item = Items().Item(p->m_sceneItem);
  EXPECT_EQ(item.velocity.y, 2.0f);
  EXPECT_EQ(item.colour.y, 0.25f);
  EXPECT_EQ(item.params[0], 1.0f);
  EXPECT_EQ(item.params[2], 0.0f);
  EXPECT_EQ(item.transform[3].y, 4.0f);
  EXPECT_FALSE(p->m_autoEmitterVelocity);
  EXPECT_TRUE(p->m_killAfterPlay);
  // Remove only marks the entities. The sweep deletes them and the frame lets the container finish
  // with their items, so the reference count is read after all three steps.
  e->Remove();
  p->Remove();
  world.Container().SweepPendingDeletes();
  Frame();
  EXPECT_EQ(particles.refs[fire], 0);
}

TEST_F(EffectTest, RequestsWaitForTheLoadAndMakeTheItem) {
  EffectEntity* e = EffectEntity::Spawn(smoke->name, world, 3, true);
  ASSERT_NE(e, nullptr);
  // Until the load ends there is no item, and the entity answers from the request it holds:
  // IsPlaying follows Spawn and Stop although nothing is on show.
  EXPECT_FALSE(HasItem(e));
  EXPECT_TRUE(e->HasEffect());
  EXPECT_TRUE(e->IsPlaying());
  EXPECT_EQ(e->GetEffectId(), smoke->name);
  e->SetUserParam(0, 2.5f);
  EXPECT_EQ(e->GetFirstUserParam(), 2.5f);  // kept unclamped until the item exists
  e->Stop();
  EXPECT_FALSE(e->IsPlaying());
  Loads();
  // Polling an effect that is still loading must leave the request in place for a later poll.
  EXPECT_FALSE(HasItem(e)) << "still loading";
  smoke->loaded = true;
  Loads();
  ASSERT_TRUE(HasItem(e));
  EXPECT_FALSE(e->IsPlaying());
  // The stored 2.5 becomes 1.0 once the item takes it over, and the stop asked for during the load
  // holds too.
  EXPECT_EQ(e->GetFirstUserParam(), 1.0f);
  EXPECT_FALSE(e->HasComponent(ParticleEffectLoadComponent::s_typeId));
  // Stopped, killed particles, kill-after-play: gone at the next think.
  EXPECT_TRUE(e->m_killAfterPlay);
  Think(e, 0.1f);
  EXPECT_TRUE(e->IsRemoved());
}

TEST_F(EffectTest, KillAfterPlayTimerAndParticles) {
  EffectEntity* timed = EffectEntity::Spawn(fire->name, world, 3, false);
  timed->SetKillAfterPlay(true, 2.0f);
  // The two thinks add up to the limit exactly: 1.5 leaves half a second, and the next 0.5 uses it
  // up.
  Think(timed, 1.5f);
  EXPECT_FALSE(timed->IsRemoved());
  Think(timed, 0.5f);
  EXPECT_TRUE(timed->IsRemoved()) << "the timer ends it while it still plays";

  // Stopped with live particles: stays only while a view sees it; with no view it goes.
  EffectEntity* trail = EffectEntity::Spawn(fire->name, world, 3, true);
  // The emitter made last belongs to trail. Live particles are set by hand so that the stop alone
  // does not count as finished.
  particles.emitters.back()->live = 4;
  trail->Stop();
  Think(trail, 0.1f);
  EXPECT_TRUE(trail->IsRemoved());

  // Nothing to wait for: a kill request removes at once.
  EffectEntity* empty = EffectEntity::Create(world, 3, Transform::Identity());
  ASSERT_NE(empty, nullptr);
  empty->SetKillAfterPlay(false, 0.0f);
  EXPECT_FALSE(empty->IsRemoved());
  empty->SetKillAfterPlay(true, 0.0f);
  EXPECT_TRUE(empty->IsRemoved());
  EffectEntity* unknown = EffectEntity::Spawn(Name("effects/none"), world, 3, true);
  EXPECT_TRUE(unknown->IsRemoved());
}

TEST_F(EffectTest, ScaleOpacityVelocityAndActions) {
  EffectEntity* e = EffectEntity::Create(world, 3, Transform::Identity());
  Transform t = Transform::Identity();
  t.scale = Vec3(1, 2, 1);
  ASSERT_TRUE(e->SetTransform(t));
  // Transform and env_scale are set before the effect, so the item starts with both: 1.5 times the
  // 2 in the entity's scale gives 3. The local bounds take only the 1.5.
  ASSERT_TRUE(e->SetAttribute("env_scale", "1.5"));
  ASSERT_TRUE(e->SetAttribute("effect", "effects/fire"));
  EXPECT_EQ(Items().Item(e->m_sceneItem).scale, 3.0f);
  EXPECT_EQ(e->m_localBoundsMax, Vec3(1.5f, 1.5f, 1.5f));
  // An empty name is refused and the current effect stays.
  EXPECT_FALSE(e->SetAttribute("effect", ""));
  EXPECT_EQ(e->GetEffectId(), fire->name);
  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute("effect", v));
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "effects/fire");

  e->SetOpacity(0.5f);
  // The alpha is the cube of the opacity: 0.5 * 0.5 * 0.5 = 0.125.
  EXPECT_EQ(Items().Item(e->m_sceneItem).colour.w, 0.125f);

  // The emitter velocity follows the entity's motion.
  EXPECT_TRUE(e->IsThinkEnabled());
  ASSERT_TRUE(e->MovePos(Vec3(1, 0, 0)));
  // One unit in half a second gives a velocity of 2.
  Think(e, 0.5f);
  EXPECT_EQ(Items().Item(e->m_sceneItem).velocity.x, 2.0f);
  ASSERT_TRUE(e->SetPos(Vec3(10, 0, 0)));  // a jump starts afresh
  Think(e, 0.5f);
  EXPECT_EQ(Items().Item(e->m_sceneItem).velocity.x, 0.0f);

  const PropertyTable* table = e->GetPropertyTable();
  // Finds an action row by member name and calls its handler. An unknown name calls nothing, so a
  // misspelt one shows up only in the expectations that follow.
  auto act = [&](const char* name) {
    for (u32 i = 0; i < table->count; ++i)
      if (table->rows[i].handler && std::strcmp(table->rows[i].member, name) == 0)
        table->rows[i].handler(e, ActionCallContext{nullptr, nullptr, nullptr});
  };
  act("ActionToggle");
  EXPECT_FALSE(e->IsPlaying());
  act("ActionToggle");
  EXPECT_TRUE(e->IsPlaying());
  act("ActionPause");
  EXPECT_EQ(Items().Item(e->m_sceneItem).state, PARTICLE_ITEM_STOPPING);
  act("ActionStartKillAfterPlay");
  EXPECT_TRUE(e->m_killAfterPlay);
  // Setting the attribute to no must also take the item out of the container's playing set, not
  // just change what the entity answers.
  ASSERT_TRUE(e->SetAttribute("isPlayed", "no"));
  EXPECT_FALSE(e->IsPlaying());
  EXPECT_FALSE(Items().IsInPlayingSet(e->m_sceneItem));

  e->SetHidden(true);
  EXPECT_TRUE(Items().IsHidden(Items().Resolve(e->m_sceneItem)));
}

TEST_F(EffectTest, LevelFilesKeepTheDefinitionsEffectAsAt) {
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("__d = {effect = 'effects/fire'}", "=test", false));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "__d");
  ScriptTable table = ScriptTable::FromStack(L, -1);
  // The global __d still refers to the Lua table after the pop, so it is not collected while the
  // definition uses it.
  lua_pop(L, 1);
  EntityDef def = MakeDef(EffectEntity::s_class, "torch");
  def.scriptTable = &table;

  struct Case {
    const char* element;
    const char* shownEffect;
    // An at sign shows the definition's effect yet is saved as the sign itself, so the level does
    // not pin the name. An explicit name is saved as written.
    const char* saved;
  } const cases[] = {
      {"<Entity Pos='0 0 0' Effect='@'/>", "effects/fire", "@"},
      {"<Entity Pos='0 0 0' Effect='effects/smoke'/>", "effects/smoke", "effects/smoke"},
  };
  u8 seed = 80;
  // Each round raises the seed, so the two entities living in one world get different GUIDs.
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.element, std::strlen(c.element)));
    XmlNode n = doc.DocumentElement();
    auto* e = static_cast<EffectEntity*>(world.Container().CreateEntity(
        &def, EffectEntity::s_class, MakeGuid(++seed), 0, 3, &n, Transform::Identity(), 0, nullptr, false));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEffectId(), Name(c.shownEffect)) << c.element;
    XmlDocument out;
    XmlNode saved = out.CreateRoot("Entity");
    e->Save(&saved, false);
    EXPECT_STREQ(saved.GetAttribute("Effect"), c.saved) << c.element;
  }
}

}  // namespace
}  // namespace Engine_Entity_EffectEntity_test

}  // namespace entitytest
