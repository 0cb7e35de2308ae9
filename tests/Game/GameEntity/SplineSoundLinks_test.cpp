// Spline sound links: the local player's machines hand their sound to the spline sound, which stays
// active until 0.1 s after the last update that heard one; other camera modes and other players keep
// each machine's own sound; records go with their last machine; cue names come from the first one.
#include "Game/GameEntity/SplineSoundLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimatedFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_SplineSoundLinks_test {
namespace {

struct FakeMachine : SplineSoundMachine {
  bool IsWorking() const override { return working; }
  u32 AffectedSlots() const override { return slots; }
  bool working = true;
  u32 slots = 0;
};

struct FakeAudio : SplineSoundAudio {
  bool ChannelPlaying(EngineEntity& e, i32 channel) override {
    EXPECT_EQ(channel, kWorkSoundChannel);
    for (EngineEntity* p : playing)
      if (p == &e) return true;
    return false;
  }
  void StopChannel(EngineEntity& e, i32) override {
    std::erase(playing, &e);
    ++stops;
  }
  void StartWorkSound(EngineEntity& e) override { playing.push_back(&e); }
  void SetSplineActive(EngineEntity&, f32 v) override { active = v; }
  std::vector<EngineEntity*> playing;
  int stops = 0;
  f32 active = -1.0f;
};

class SplineSoundLinksTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    SplineSoundLinks::Reset();
    splineDef.classRecord = &SplineSound::s_class;
    splineDef.nameId = NameTable::Intern(StringView("belt_sound"));
    sound = Make<SplineSound>(world, splineDef, "belt", nullptr, kNoNetworkId, 40);
    a = Make<BaseEntity>(world, animatedDef, "crusher_a");
    b = Make<BaseEntity>(world, animatedDef, "crusher_b");
  }
  void TearDown() override {
    SplineSoundLinks::Reset();
    GameWorldFixture::TearDown();
  }
  EntityDef splineDef;
  SplineSound* sound = nullptr;
  BaseEntity *a = nullptr, *b = nullptr;
  FakeMachine ma, mb;
  FakeAudio audio;
};

TEST_F(SplineSoundLinksTest, TheLocalPlayersMachinesPlayAlongTheSpline) {
  SplineSoundLinks::Register(sound->m_guid, a->Handle(), &ma);
  SplineSoundLinks::Register(sound->m_guid, b->Handle(), &mb);
  ASSERT_EQ(SplineSoundLinks::Count(), 1u);
  ASSERT_EQ(SplineSoundLinks::MachineCount(0), 2u);
  EntityContainer& c = world.Container();
  ma.slots = 1u << 2;  // the local player (slot 2) is at machine a
  SplineSoundLinks::Update(c, 10.0, 2, 0, audio);
  EXPECT_EQ(audio.active, 1.0f);
  ASSERT_EQ(audio.playing.size(), 1u);  // b plays its own, a is silent
  EXPECT_EQ(audio.playing[0], b);
  // Either machine keeps it active; then it falls 0.1 s after the last heard update.
  ma.slots = 0;
  mb.slots = 1u << 2;
  SplineSoundLinks::Update(c, 10.05, 2, 0, audio);
  EXPECT_EQ(audio.active, 1.0f);
  mb.slots = 0;
  SplineSoundLinks::Update(c, 10.1, 2, 0, audio);
  EXPECT_EQ(audio.active, 1.0f);  // within 0.1 s of 10.05
  SplineSoundLinks::Update(c, 10.16, 2, 0, audio);
  EXPECT_EQ(audio.active, 0.0f);
  EXPECT_EQ(audio.playing.size(), 2u);  // both play their own now

  // Another camera mode: heard, but every machine plays its own and the spline sound falls.
  ma.slots = 1u << 2;
  SplineSoundLinks::Update(c, 20.0, 2, 1, audio);
  EXPECT_EQ(audio.active, 0.0f);
  EXPECT_EQ(audio.playing.size(), 2u);
  // A machine that stops working stops its sound.
  ma.working = false;
  SplineSoundLinks::Update(c, 21.0, 2, 0, audio);
  EXPECT_EQ(audio.playing.size(), 1u);
}

TEST_F(SplineSoundLinksTest, RecordsGoWithTheirLastMachineAndOtherClassesAreIgnored) {
  BaseEntity* notSound = Make<BaseEntity>(world, animatedDef, "not_a_sound", nullptr, kNoNetworkId, 60);
  SplineSoundLinks::Register(notSound->m_guid, a->Handle(), &ma);
  SplineSoundLinks::Register(sound->m_guid, b->Handle(), &mb);
  SplineSoundLinks::Register(sound->m_guid, a->Handle(), &ma);
  ma.slots = 1u << 0;
  SplineSoundLinks::Update(world.Container(), 1.0, 0, 0, audio);
  EXPECT_EQ(audio.active, 1.0f);  // only through the second record
  SplineSoundLinks::Unregister(a->Handle());
  ASSERT_EQ(SplineSoundLinks::Count(), 1u);
  EXPECT_EQ(SplineSoundLinks::MachineCount(0), 1u);
  SplineSoundLinks::Unregister(b->Handle());
  EXPECT_EQ(SplineSoundLinks::Count(), 0u);
}

TEST_F(SplineSoundLinksTest, AnEmptyCueNameTakesTheFirstMachinesWorkSound) {
  ASSERT_TRUE(ScriptSystem::Create());
  {
    ScriptTable def = ScriptTable::CreateTable(ScriptSystem::GetState());
    def.SetString("work_sound", "crusher_loop");
    EntityDef machineDef;
    machineDef.classRecord = &BaseEntity::s_class;
    machineDef.nameId = NameTable::Intern(StringView("crusher"));
    machineDef.scriptTable = &def;
    BaseEntity* m = Make<BaseEntity>(world, machineDef, "crusher_c");
    SplineSound* named = Make<SplineSound>(world, splineDef, "named", nullptr, kNoNetworkId, 80);
    named->SetAttribute(StringView("cueName"), StringView("kept"));
    SplineSoundLinks::Register(sound->m_guid, m->Handle(), &ma);
    SplineSoundLinks::Register(named->m_guid, m->Handle(), &ma);
    SplineSoundLinks::InitCueNames(world.Container());
    PropertyValue v;
    ASSERT_TRUE(sound->GetAttribute(StringView("cueName"), v));
    EXPECT_EQ(v.Text(), StringView("crusher_loop"));
    EXPECT_STREQ(named->m_cueName.c_str(), "kept");
    SplineSoundLinks::Reset();
    m->Remove();
  }
  world.Container().SweepPendingDeletes();
  ScriptSystem::Shutdown();
}

}  // namespace
}  // namespace Game_GameEntity_SplineSoundLinks_test
