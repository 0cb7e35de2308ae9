/*
 * Runs AmbientSound against a fake sound system, a fake ray and network service and a log
 * recorder, and checks what reaches them. A test builds an entity from a script definition and
 * optional level attributes, moves the listener or the ray threshold, calls Think by hand, and
 * then reads the cue instance the fake holds. The fixture owns the definitions, tables and XML
 * documents that the entities are made from. Shuffled sample orders come from the shared
 * generator, which is seeded again for each test.
 */
#include "Game/WorldEntities/AmbientSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/Services/AmbientSoundServices.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_AmbientSound_test {
namespace {

// The sound service with the cues it knows, their reach, the obstruction parameter and a listener.
struct LevelSound final : FakeSoundSystem {
  std::set<std::string> cues{"wind", "radio"};
  // One reach serves for every cue name. It is read while an entity is set up, so a test has to
  // change it before calling Make.
  f32 maxDistance = 40.0f;
  bool hasParam = true;
  Vec3 listener;
  bool CueExists(u32 cue) const override { return cues.count(NameTable::GetText(cue)) != 0; }
  f32 CueMaximumDistance(u32) const override { return maxDistance; }
  bool HasParam(i32, u32 param) const override {
    return hasParam && param == NameTable::Intern(StringView("obstruction"));
  }
  Vec3 ListenerPosition() const override { return listener; }
};

// Stands in for the world's ray test and the network. It records the masks of the last ray, counts
// the rays and keeps each name sent, so a test can tell that nothing was asked as well as what was
// asked.
struct FakeAmbientServices final : AmbientSoundServices {
  // A ray is blocked when its end lies above this height.
  f32 blockAbove = 1e9f;
  int rays = 0;
  u32 lastLayerMask = 0;
  u32 lastCollisionMask = 0;
  std::vector<std::string> sent;
  bool client = false;

  // Only the end height decides and the start is ignored. With blockAbove at 0.5, a ray ending at
  // height 0 passes and one ending at height 1 is blocked. The default of 1e9 lets rays to
  // ordinary positions through.
  bool RayTestAny(const Vec3&, const Vec3& to, u32 collisionMask, u32 layerMask) override {
    ++rays;
    lastCollisionMask = collisionMask;
    lastLayerMask = layerMask;
    return to.y > blockAbove;
  }
  void SendPlayAmbientSoundByName(StringView name) override { sent.emplace_back(name.data(), name.size()); }
  bool IsClient() override { return client; }
};

struct Lines final : ILogListener {
  std::vector<std::string> lines;
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
  bool Has(const char* part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

class AmbientSoundTest : public EntityWorldFixture {
 protected:
  // The script system and the class record must exist before Make builds a definition and an
  // entity from them. The fixed seed makes each test's shuffles repeatable, whichever tests ran
  // earlier.
  void SetUp() override {
    EntityWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&AmbientSound::s_class);
    AmbientSoundServices::Install(&services);
    LogDispatcher::AddListener(&log, LOG_WARNING | LOG_ERROR);
    SharedRandom::Seed(12345);
  }
  // The world shuts down while the services and the script system are still there, so entities
  // that go with it can still reach them. The log listener is a fixture member and must be
  // unregistered before it is destroyed. Editor mode is global and is put back for the next test.
  void TearDown() override {
    LogDispatcher::RemoveListener(&log);
    world.Shutdown();
    AmbientSoundServices::Install(nullptr);
    ScriptSystem::Shutdown();
    EngineFlags::SetEditorMode(false);
    EntityWorldFixture::TearDown();
  }
  // Null attributes mean no level element at all, while an empty string still gives an element,
  // only without attributes. The two cases lead to different cues. The entity is always named
  // "ambient", the name that play-by-name looks for.
  AmbientSound* Make(const char* definition, const char* attributes, const Vec3& at = Vec3(0, 0, 0)) {
    tables.push_back(gameentitytest::DefinitionTable(definition));
    EntityDef& d = defs.emplace_back();
    d.classRecord = &AmbientSound::s_class;
    d.nameId = NameTable::Intern(StringView("ambient_def"));
    d.scriptTable = &tables.back();
    // No attributes: made without a level element, as scripts and the game make entities.
    XmlNode node;
    if (attributes) {
      const std::string xml = std::string("<e ") + attributes + "/>";
      docs.emplace_back();
      EXPECT_TRUE(docs.back().LoadBuffer(xml.data(), xml.size())) << xml;
      node = docs.back().DocumentElement();
    }
    // Only the position varies, so sample points and distances in the tests can be worked out
    // without rotation or scale.
    Transform t = Transform::Identity();
    t.position = at;
    auto* e = static_cast<AmbientSound*>(
        world.Container().CreateEntity(&d, AmbientSound::s_class, Guid(), NameTable::Intern(StringView("ambient")), 3,
                                       attributes ? &node : nullptr, t, 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    return e;
  }
  // The instance the entity plays on its channel, or null.
  FakeSoundSystem::Instance* Playing(AmbientSound* e) {
    // Entries on other channels are skipped, and so are handles the fake no longer holds. A null
    // result therefore covers both an entity without an emitter and one whose channel has been
    // released.
    const SoundEmitter* emitter = e->GetSoundEmitter();
    if (!emitter) return nullptr;
    for (const SoundEmitter::Entry& entry : emitter->entries)
      if (entry.channel == AmbientSound::kChannel && sound.Live(entry.handle)) return sound.Live(entry.handle);
    return nullptr;
  }
  // A value of -1 means the parameter was never set on this instance, which keeps it apart from a
  // real obstruction of 0.
  static f32 Obstruction(const FakeSoundSystem::Instance* i) {
    auto it = i->params.find(NameTable::Intern(StringView("obstruction")));
    return it == i->params.end() ? -1.0f : it->second;
  }

  LevelSound sound;
  FakeAmbientServices services;
  Lines log;
  // Definitions keep the address of their table, and entities are created from the address of
  // their definition. A deque leaves existing elements in place when it grows at the end, where a
  // vector could move them.
  std::deque<ScriptTable> tables;
  std::deque<EntityDef> defs;
  std::deque<XmlDocument> docs;
};

TEST_F(AmbientSoundTest, SamplePointsFormLayeredRingsInAShuffledOrder) {
  struct Case {
    const char* radius;
    f32 expectedRadius;
    std::vector<std::pair<f32, u32>> layers;  // height, points
  };
  // Full rings have 8 points, or 6 at radius 1, and a single point closes the top. Radius 10 gives
  // four rings 2.5 apart and the top, 4 * 8 + 1 = 33 points. Radius 5 gives 2 * 8 + 1 = 17.
  const Case cases[] = {
      {"1", 1.0f, {{0.0f, 6}, {1.0f, 1}}},
      {"10", 10.0f, {{0.0f, 8}, {2.5f, 8}, {5.0f, 8}, {7.5f, 8}, {10.0f, 1}}},
      {"5", 5.0f, {{0.0f, 8}, {2.5f, 8}, {5.0f, 1}}},
      {"-3", 1.0f, {{0.0f, 6}, {1.0f, 1}}},  // replaced by 1
  };
  for (const Case& c : cases) {
    const std::string attributes =
        std::string("soundname='wind' obstruction_test='1' obstruction_radius='") + c.radius + "'";
    AmbientSound* e = Make("{ }", attributes.c_str());
    SCOPED_TRACE(c.radius);
    EXPECT_FLOAT_EQ(e->m_obstructionRadius, c.expectedRadius);
    EXPECT_FLOAT_EQ(e->HearingDistance(), 40.0f);
    u32 total = 0;
    for (const auto& layer : c.layers) {
      u32 n = 0;
      for (const Vec3& p : e->SamplePoints()) {
        if (std::fabs(p.y - layer.first) > 1e-3f) continue;
        ++n;
        // Points lie on a half sphere, so a ring narrows with height: at radius 10 and height 5 it
        // is sqrt(100 - 25), about 8.66, and at the top it is 0. The fmax keeps a rounding error
        // there from putting a negative number under the root.
        const f32 ring = std::sqrt(std::fmax(0.0f, c.expectedRadius * c.expectedRadius - layer.first * layer.first));
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), ring, 1e-3f);
      }
      EXPECT_EQ(n, layer.second) << "height " << layer.first;
      total += layer.second;
    }
    // Equal totals show that no point lies at a height outside the listed layers, which the loop
    // above would pass over unnoticed.
    EXPECT_EQ(e->SamplePoints().Size(), total);
    EXPECT_EQ(e->SampleResults().Size(), total);
  }
  EXPECT_TRUE(log.Has("AmbientSound::InitObstruction: invalid obstruction radius {cue name: wind, value: -3.000000}"));

  // The order comes from the shared generator: the same seed gives the same order, another differs.
  SharedRandom::Seed(99);
  AmbientSound* a = Make("{ }", "soundname='wind' obstruction_test='1' obstruction_radius='10'");
  SharedRandom::Seed(99);
  AmbientSound* b = Make("{ }", "soundname='wind' obstruction_test='1' obstruction_radius='10'");
  SharedRandom::Seed(7);
  AmbientSound* c = Make("{ }", "soundname='wind' obstruction_test='1' obstruction_radius='10'");
  bool same = true, differs = false;
  for (u32 i = 0; i < a->SamplePoints().Size(); ++i) {
    // Entities a and b must agree at every index, while a single differing index is enough for c.
    same = same && a->SamplePoints()[i] == b->SamplePoints()[i];
    differs = differs || !(a->SamplePoints()[i] == c->SamplePoints()[i]);
  }
  EXPECT_TRUE(same);
  EXPECT_TRUE(differs);
}

TEST_F(AmbientSoundTest, TheLevelNamesTheCueAndSilentSoundsWaitForPlay) {
  AmbientSound* fromDef = Make("{ sound = \"radio\" }", nullptr, Vec3(3, 0, 0));
  EXPECT_EQ(fromDef->Sound(), NameTable::Intern(StringView("radio"))) << "no level element: the definition's";
  EXPECT_EQ(Make("{ sound = \"radio\" }", "")->Sound(), 0u) << "a level element without the attribute: none";
  EXPECT_TRUE(fromDef->IsPlaying());
  ASSERT_NE(Playing(fromDef), nullptr);
  EXPECT_EQ(Playing(fromDef)->position.x, 3.0f);
  // The delay is 0.1 while the cue plays; the think that finds it ended, further down, leaves
  // 0.05.
  EXPECT_NEAR(fromDef->m_thinkDelay, 0.1f, 1e-6f);

  AmbientSound* replaced = Make("{ sound = \"radio\" }", "soundname='wind'");
  EXPECT_EQ(replaced->Sound(), NameTable::Intern(StringView("wind")));
  // The text "@" stands for no cue and overrides the definition's "radio". Save writes the same
  // "@" back for a sound without a cue.
  AmbientSound* none = Make("{ sound = \"radio\" }", "soundname='@'");
  EXPECT_EQ(none->Sound(), 0u);
  EXPECT_FALSE(none->IsPlaying());
  EXPECT_EQ(Playing(none), nullptr);
  XmlDocument saved;
  ASSERT_TRUE(saved.LoadBuffer("<e/>", 4));
  XmlNode element = saved.DocumentElement();
  // Make creates entities with an empty Guid, so each one gets its own before it is saved.
  none->m_guid = Guid::FromString(StringView("0a1b2c3d-0000-0000-0000-000000000001"));
  replaced->m_guid = Guid::FromString(StringView("0a1b2c3d-0000-0000-0000-000000000002"));
  none->Save(&element, true);
  EXPECT_STREQ(element.GetAttribute("soundname"), "@");
  replaced->Save(&element, true);
  EXPECT_STREQ(element.GetAttribute("soundname"), "wind");

  AmbientSound* silent = Make("{ sound = \"wind\", start_silent = true }", nullptr);
  EXPECT_TRUE(silent->m_startSilent);
  EXPECT_FALSE(silent->IsPlaying());
  EXPECT_EQ(Playing(silent), nullptr);
  silent->Start();
  EXPECT_TRUE(silent->IsPlaying());
  // The instance is fetched before Stop because Playing can't find it once the channel is
  // released, and its final state is still to be checked.
  FakeSoundSystem::Instance* started = Playing(silent);
  ASSERT_NE(started, nullptr);
  silent->Stop();
  EXPECT_FALSE(silent->IsPlaying());
  EXPECT_EQ(started->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(Playing(silent), nullptr) << "the channel's sounds are released";

  // An unknown cue is logged; starting still marks it playing and the next think clears that.
  AmbientSound* unknown = Make("{ }", "soundname='no_such_cue'");
  EXPECT_TRUE(log.Has("AmbientSound::SetupSound: the sound cue doesn't exist {cue name: no_such_cue}"));
  // The sound system has nothing to play for it.
  if (FakeSoundSystem::Instance* refused = Playing(unknown)) sound.Finish(refused->handle);
  sound.enabled = false;
  unknown->Start();
  EXPECT_TRUE(unknown->IsPlaying());
  unknown->Think();
  EXPECT_FALSE(unknown->IsPlaying());
  sound.enabled = true;

  // A cue that ends by itself turns playing off at the next think; a sound still heard while not
  // playing is stopped.
  FakeSoundSystem::Instance* radio = Playing(fromDef);
  // This ends the cue from the sound system's side without a Stop, so the entity can only notice
  // it in Think.
  sound.Finish(radio->handle);
  fromDef->Think();
  EXPECT_FALSE(fromDef->IsPlaying());
  EXPECT_NEAR(fromDef->m_thinkDelay, 0.05f, 1e-6f);
  replaced->Stop();
  // Calling PlaySound directly goes around Start: the channel has a live cue while the entity
  // still counts as not playing.
  const i32 stray = replaced->PlaySound(AmbientSound::kChannel, replaced->Sound());
  ASSERT_NE(stray, kNoCueInstance);
  replaced->Think();
  EXPECT_FALSE(replaced->IsPlaying());
  EXPECT_EQ(sound.Live(stray)->state, CUE_INSTANCE_STOPPED);
}

TEST_F(AmbientSoundTest, ObstructionIsTheShareOfBlockedTestedPointsWhileTheListenerIsInRange) {
  services.blockAbove = 0.5f;  // points above the ground ring are hidden
  // Radius 1 gives six points at height 0 and one at height 1, so only the top point is blocked.
  AmbientSound* e = Make("{ }", "soundname='wind' obstruction_test='1' obstruction_radius='1'", Vec3(0, 0, 0));
  ASSERT_TRUE(e->IsPlaying());
  ASSERT_EQ(e->SamplePoints().Size(), 7u);
  FakeSoundSystem::Instance* cue = Playing(e);
  ASSERT_NE(cue, nullptr);
  sound.listener = Vec3(10, 0, 0);
  u32 blocked = 0;
  for (u32 i = 0; i < 7; ++i) {
    // The index has to be read before Think, which tests that one point and moves on to the next.
    const bool willBlock = e->SamplePoints()[e->NextSample()].y > 0.5f;
    e->Think();
    if (willBlock) ++blocked;
    // The divisor is the number of points tested so far, not all seven. If the top point comes
    // third, the values run 0, 0, 1/3, 1/4 and so on down to 1/7.
    EXPECT_FLOAT_EQ(Obstruction(cue), static_cast<f32>(blocked) / static_cast<f32>(i + 1)) << "after " << i + 1;
  }
  EXPECT_EQ(services.lastCollisionMask, 14u);
  EXPECT_EQ(services.lastLayerMask, 3u) << "the entity's world bits";
  EXPECT_EQ(e->NextSample(), 0u) << "wraps around";
  EXPECT_FLOAT_EQ(Obstruction(cue), 1.0f / 7.0f);

  // Beyond the hearing distance nothing is tested and the last value stays on the cue.
  const int rays = services.rays;
  // This is just past the reach of 40. With the threshold at -1 every point would now be blocked,
  // so an unchanged 1/7 shows that no result was added.
  sound.listener = Vec3(40.01f, 0, 0);
  services.blockAbove = -1.0f;
  e->Think();
  EXPECT_EQ(services.rays, rays);
  EXPECT_FLOAT_EQ(Obstruction(cue), 1.0f / 7.0f);

  // A restart clears the results: the first test alone decides.
  e->Start();
  cue = Playing(e);
  // A distance of 39 is inside the reach again. One blocked point out of one tested gives 1;
  // results kept from before the restart would give less.
  sound.listener = Vec3(0, 0, 39);
  e->Think();
  EXPECT_FLOAT_EQ(Obstruction(cue), 1.0f);

  // Setting the radius rebuilds the points and restarts the sound unless silent.
  EXPECT_TRUE(e->SetAttribute(StringView("obstruction_radius"), StringView("10")));
  EXPECT_EQ(e->SamplePoints().Size(), 33u);
  EXPECT_TRUE(e->IsPlaying());
  // The flag is changed on a sound that is already playing. The next radius change stops it and
  // does not start it again.
  e->m_startSilent = true;
  EXPECT_TRUE(e->SetAttribute(StringView("obstruction_radius"), StringView("5")));
  EXPECT_FALSE(e->IsPlaying());
  EXPECT_EQ(e->SamplePoints().Size(), 17u);

  // A cue that carries nowhere is logged and takes no samples, wherever the listener stands.
  sound.maxDistance = 0.0f;
  AmbientSound* mute = Make("{ }", "soundname='wind' obstruction_test='1'", Vec3(2, 0, 0));
  EXPECT_TRUE(log.Has("AmbientSound::InitObstruction: invalid cue hearing distance {cue name: wind}"));
  // The listener stands exactly on the sound, at distance 0. That is not beyond a reach of 0, so a
  // distance comparison alone would not rule the test out.
  sound.listener = Vec3(2, 0, 0);
  const int before = services.rays;
  mute->Think();
  EXPECT_EQ(services.rays, before);

  // In the level-editing mode without the test, the parameter is held at 0.
  EngineFlags::SetEditorMode(true);
  AmbientSound* plain = Make("{ }", "soundname='radio'");
  plain->Think();
  EXPECT_FLOAT_EQ(Obstruction(Playing(plain)), 0.0f);
}

TEST_F(AmbientSoundTest, AMissingParameterIsLoggedAndPlayByNameStartsItAndTellsThePlayers) {
  sound.hasParam = false;
  // Starting silent separates creation from Start. The missing parameter is not logged until the
  // sound is started.
  AmbientSound* e = Make("{ start_silent = true }", "soundname='wind' obstruction_test='1'");
  EXPECT_FALSE(log.Has("the required parameter"));
  // The figures are running totals that other tests also add to, so only the difference from this
  // snapshot counts.
  const AmbientSound::Figures before = AmbientSound::RunFigures();
  AmbientSound::PlayByName(StringView("ambient"));
  EXPECT_TRUE(e->IsPlaying());
  EXPECT_EQ(AmbientSound::RunFigures().playedByName, before.playedByName + 1);
  EXPECT_EQ(AmbientSound::RunFigures().started, before.started + 1);
  EXPECT_TRUE(log.Has("AmbientSound::Start: the required parameter 'obstruction' is missed {cue name: wind}"));
  ASSERT_EQ(services.sent.size(), 1u);
  EXPECT_EQ(services.sent[0], "ambient");
  AmbientSound::PlayByName(StringView("nobody"));
  EXPECT_EQ(services.sent.size(), 2u) << "the call goes out even when this instance has no such sound";
  EXPECT_EQ(AmbientSound::RunFigures().playedByName, before.playedByName + 1) << "no entity of that name started";
  services.client = true;
  AmbientSound::PlayByName(StringView("ambient"));
  EXPECT_EQ(services.sent.size(), 2u) << "a client sends nothing on";

  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute(StringView("soundname"), v));
  EXPECT_TRUE(v.IsText());
  // Removal stops every sound of the entity.
  FakeSoundSystem::Instance* cue = Playing(e);
  // The pointer is taken before Remove so that the cue's state can still be read afterwards.
  ASSERT_NE(cue, nullptr);
  e->Remove();
  EXPECT_EQ(cue->state, CUE_INSTANCE_STOPPED);
}
}  // namespace
}  // namespace Game_WorldEntities_AmbientSound_test
