// Frame commands: which fire in a step (the wrap of a looping sequence, the open end), how their text
// splits into tokens, and how an animated entity hands them on while it plays.
#include "Game/GameEntity/FrameCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "AnimatedFixture.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/LightEntities.h"

namespace Game_GameEntity_FrameCommands_test {
namespace {

TEST(FrameCommands, TheStepsWindowPicksCommandsAndTheirDelay) {
  const FrameCommand commands[] = {{0.95f}, {0.05f}, {0.5f}, {0.1f}, {0.9f}};
  struct Row {
    f32 from, to;
    std::vector<std::pair<f32, f32>> fired;  // time, delta
  } rows[] = {
      {0.9f, 0.1f, {{0.95f, 0.15f}, {0.05f, 0.05f}, {0.9f, 0.2f}}},  // wrapped: 0.1 itself does not fire
      {0.1f, 0.5f, {{0.1f, 0.4f}}},                                  // from fires, to does not
      {0.5f, 0.5f, {}},
  };
  for (const Row& r : rows) {
    std::vector<std::pair<f32, f32>> fired;
    ForEachFiringCommand(commands, 5, r.from, r.to, [&](const FrameCommand& c, f32 d) {
      fired.push_back({c.time, d});
    });
    ASSERT_EQ(fired.size(), r.fired.size()) << r.from << "->" << r.to;
    for (size_t i = 0; i < fired.size(); ++i) {
      EXPECT_EQ(fired[i].first, r.fired[i].first);
      EXPECT_NEAR(fired[i].second, r.fired[i].second, 1e-6f);
    }
  }
}

TEST(FrameCommands, TokensQuotesAndLimits) {
  struct Row {
    const char* text;
    u32 maxTokens, maxChars;
    std::vector<std::string> tokens;
  } rows[] = {
      {"fx_spark  bone_a", 32, 512, {"fx_spark", "bone_a"}},
      {"\"fx with blank\" 'bone b' tail", 32, 512, {"fx with blank", "bone b", "tail"}},
      {"a\"b c\"", 32, 512, {"a", "b c"}},
      {"\"open to the end", 32, 512, {"open to the end"}},
      {"one two three four", 3, 128, {"one", "two", "three"}},
      {"1234567890123 1", 1, 10, {"1234567890"}},  // only the first ten characters are read
      {" \t\r\n ", 32, 512, {}},
      {nullptr, 32, 512, {}},
      {"\"\" cue 1", 3, 128, {"", "cue", "1"}},  // an empty quoted token counts
  };
  for (const Row& r : rows) {
    FrameCommandTokens t;
    const u32 n = TokenizeFrameCommand(r.text, r.maxTokens, r.maxChars, t);
    ASSERT_EQ(n, r.tokens.size()) << (r.text ? r.text : "(null)");
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(std::string(t.token[i].ptr, t.token[i].len), r.tokens[i]);
  }
  EXPECT_EQ(ParseFrameCommandInt(StringView("  -12x")), -12);
  EXPECT_EQ(ParseFrameCommandInt(StringView("+7")), 7);
  EXPECT_EQ(ParseFrameCommandInt(StringView("x1")), 0);
  EXPECT_EQ(ParseFrameCommandInt(StringView("99999999999")), 0x7FFFFFFF);
  EXPECT_STREQ(FrameCommandName(EFrameCommand::StopAllLoopedEffect), "stop_all_looped_effect");
  EXPECT_STREQ(FrameCommandName(EFrameCommand::ChildSound), "child_sound");
  EXPECT_EQ(FrameCommandName(EFrameCommand::Count), nullptr);
}

class Recorder : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  void OnAnimFrameCommand(const FrameCommand& c, f32 seconds) override {
    fired.push_back({c.time, seconds});
    AnimatedEntity::OnAnimFrameCommand(c, seconds);
  }
  std::vector<std::pair<f32, f32>> fired;
};
DURN_RTTI_CLASS_NAMED(Recorder, AnimatedEntity, "FrameCommandRecorder");

class FrameCommandsOnEntity : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Rtti::RegisterClass(&Recorder::s_class);
    def.classRecord = &Recorder::s_class;
    def.nameId = NameTable::Intern(StringView("crane"));
  }
  EntityDef def;
};

TEST_F(FrameCommandsOnEntity, ThePlayingSequenceHandsItsCommandsOnInSeconds) {
  Recorder* e = Make<Recorder>(world, def, "crane");
  e->SetAnimationModel(&rig.model);
  const FrameCommand open[] = {{0.25f, EFrameCommand::Event}, {0.75f, EFrameCommand::Step}};
  e->SetFrameCommands(&rig.open, open, 2);
  e->StartActivity(kActivityOpen, true);
  e->ThinkFor(3.0f);  // 0 -> 0.3 of the 10 s sequence
  ASSERT_EQ(e->fired.size(), 1u);
  EXPECT_NEAR(e->fired[0].second, 0.5f, 1e-4f);  // 0.05 of 10 s since its moment
  e->m_frameCommandsSuppressed = true;
  e->ThinkFor(5.0f);
  EXPECT_EQ(e->fired.size(), 1u);
  e->m_frameCommandsSuppressed = false;
  e->ThinkFor(3.0f);  // 0.8 -> 0.1, wrapping: the command at 0.25 is not in it
  EXPECT_EQ(e->fired.size(), 1u);
  e->ThinkFor(2.0f);  // 0.1 -> 0.3
  EXPECT_EQ(e->fired.size(), 2u);
}

TEST_F(FrameCommandsOnEntity, AttachedSoundsAndLoopEffectsCheckTheirTokens) {
  Recorder* e = Make<Recorder>(world, def, "crane");
  e->SetAnimationModel(&rig.model);
  TestLog log;
  e->OnAnimFrameCommand({0.0f, EFrameCommand::ChildSound, "lid"}, 0.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Not enough parameters for frame command 'child_sound' in model 'crane'"));
  e->OnAnimFrameCommand({0.0f, EFrameCommand::ChildSound, "\"\" cue_creak 1"}, 0.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cant find bone '' in model 'crane'"));
  e->OnAnimFrameCommand({0.0f, EFrameCommand::ChildSound, "lid cue_creak"}, 0.0f);  // no render model: no bones
  EXPECT_EQ(log.Count(LOG_ERROR, "Cant find bone"), 2);
  e->OnAnimFrameCommand({0.0f, EFrameCommand::LoopEffect, "fx_smoke lid 2"}, 0.0f);
  EXPECT_TRUE(log.Has(
      LOG_ERROR, "AnimatedEntity. Invalid slot 2 for attach loop effect 'fx_smoke' in model 'crane' (max allowed 2)"));
  e->OnAnimFrameCommand({0.0f, EFrameCommand::LoopEffect, "fx_smoke lid 1"}, 0.0f);
  EXPECT_EQ(log.Count(LOG_ERROR, "Invalid slot"), 1);
}

// The same entity with a three-bone render model ("bone0".."bone2") in a world with a scene and effect
// and light definitions; effects still loading keep their requests in their load state, which is
// enough to see what the commands asked for.
class FrameCommandEffects : public FrameCommandsOnEntity {
 protected:
  void SetUp() override {
    FrameCommandsOnEntity::SetUp();
    for (ClassDescriptor* cd : {&EffectEntity::s_class, &LightEntity::s_class, &PointLight::s_class})
      Rtti::RegisterClass(cd);
    animtest::AddClassDefinitions(defs, {{"EffectEntity", &EffectEntity::s_class}, {"lamp_red", &PointLight::s_class}});
    EntityDefTable::Install(&defs);
    for (const char* name : {"fx smoke", "fx_sparks", "fx_dust"}) particles.Add(name, false);
    CVarRegistry::Init();
    world.SetScene(&scene);
    const ClassDescriptor* listed[] = {&EffectEntity::s_class};
    world.Container().RegisterClassLists(listed, 1);
    models.Add("models/crane", 3, 0);
    e = Make<Recorder>(world, def, "crane");
    e->SetAnimationModel(&rig.model);
    e->SetModel(NameTable::Intern(StringView("models/crane")), SkinRequest{}, false);
  }
  void TearDown() override {
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    FrameCommandsOnEntity::TearDown();
  }
  std::vector<EffectEntity*> Effects() {
    std::vector<EffectEntity*> out;
    if (const Vector<EngineEntity*>* list = world.Container().GetEntitiesOfClass(EffectEntity::s_class))
      for (EngineEntity* x : *list)
        if (x && !x->IsRemoved()) out.push_back(static_cast<EffectEntity*>(x));
    return out;
  }
  std::vector<EngineEntity*> Children() {
    std::vector<EngineEntity*> out;
    for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling())
      if (!c->IsRemoved()) out.push_back(c);
    return out;
  }
  void Run(EFrameCommand kind, const char* text) { e->OnAnimFrameCommand({0.0f, kind, text}, 0.0f); }
  static u32 Id(const char* name) { return NameTable::Intern(StringView(name)); }

  Scene scene{StringView("test"), {}};
  entitytest::FakeModelManager models;
  particletest::FakeParticles particles;
  EntityDefTable defs;
  Recorder* e = nullptr;
};

TEST_F(FrameCommandEffects, OneShotEffectsArePlacedAtTheBonesPose) {
  ASSERT_EQ(e->PoseBoneCount(), 3);
  Transform at;
  at.SetPositionAndRotation(Vec3(10, 0, 0), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.2f));
  ASSERT_TRUE(e->SetTransform(at));
  static_cast<EngineEntity*>(e)->m_pose->bones[1] =
      Matrix4::Compose(Vec3(1, 1, 1), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.8f), Vec3(0, 1, 0));
  const Vec3 lid(10.0f - std::sin(0.2f), std::cos(0.2f), 0.0f);
  struct Row {
    EFrameCommand kind;
    f32 angle;  // about z, of the placed effect
  } rows[] = {
      {EFrameCommand::Effect, 1.0f}, {EFrameCommand::EffectRotFree, 0.0f}, {EFrameCommand::EffectRotRoot, 0.2f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(FrameCommandName(r.kind));
    for (EffectEntity* x : Effects()) x->Remove();
    Run(r.kind, "'fx smoke' bone1");
    const std::vector<EffectEntity*> made = Effects();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetEffectId(), Id("fx smoke"));  // the quoted name reaches the effect whole
    EXPECT_EQ(made[0]->Parent(), nullptr);              // not attached: it stays where it was made
    const Transform& t = made[0]->GetTransform();
    EXPECT_NEAR(t.position.x, lid.x, 1e-4f);
    EXPECT_NEAR(t.position.y, lid.y, 1e-4f);
    const Quat want = Quat::FromAxisAngle(Vec3(0, 0, 1), r.angle);
    const Quat& q = t.rotation;
    EXPECT_NEAR(std::fabs(q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w), 1.0f, 1e-4f);
  }
  for (EffectEntity* x : Effects()) x->Remove();
  for (const char* text : {"fx_sparks", "fx_sparks bone1 extra", "\"\" bone1", ""}) {
    Run(EFrameCommand::Effect, text);
    EXPECT_TRUE(Effects().empty()) << text;
  }
  TestLog log;
  Run(EFrameCommand::Effect, "fx_sparks tail");  // no such bone: at the root, with a warning
  EXPECT_TRUE(log.Has(LOG_WARNING, "Cant find bone 'tail' for effect 'fx_sparks' in model 'crane'"));
  EXPECT_EQ(Effects().size(), 1u);
}

TEST_F(FrameCommandEffects, LoopEffectsHoldTwoSlotsUntilStoppedOrTheSequenceChanges) {
  Run(EFrameCommand::LoopEffect, "fx_sparks bone2");
  EffectEntity* first = EffectEntity::FromHandle(e->LoopEffect(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parent(), e);
  EXPECT_EQ(first->ParentBone(), 2);
  EXPECT_FALSE(first->m_killAfterPlay);
  TestLog log;
  Run(EFrameCommand::LoopEffect, "fx_dust bone1 2");  // refused: slot 0 keeps running
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid slot 2"));
  EXPECT_EQ(EffectEntity::FromHandle(e->LoopEffect(0)), first);
  Run(EFrameCommand::LoopEffect, "fx_dust nowhere 1");
  EXPECT_TRUE(log.Has(LOG_WARNING, "AnimatedEntity. Cant find bone 'nowhere' for attach loop effect in model 'crane'"));
  EffectEntity* second = EffectEntity::FromHandle(e->LoopEffect(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ParentBone(), 0);
  EXPECT_EQ(second->GetEffectId(), Id("fx_dust"));

  Run(EFrameCommand::LoopEffect, "fx_dust bone1 0");  // replaces slot 0
  EXPECT_NE(EffectEntity::FromHandle(e->LoopEffect(0)), first);
  EXPECT_EQ(EffectEntity::FromHandle(first->Handle()), nullptr);  // still loading: nothing left to fade out
  Run(EFrameCommand::StopEffect, "");
  EXPECT_EQ(e->LoopEffect(0), kNoEntityHandle);
  EXPECT_EQ(EffectEntity::FromHandle(e->LoopEffect(1)), second);
  e->StartActivity(kActivityOpen, true);  // a new sequence ends the other slot too
  EXPECT_EQ(e->LoopEffect(1), kNoEntityHandle);
  EXPECT_TRUE(Effects().empty());
}

TEST_F(FrameCommandEffects, AttachedSoundsNameTheRenderModelsBones) {
  // The cue is placed through the render pose, so its bone is looked up there, not in the animation
  // skeleton ("root", "lid").
  TestLog log;
  Run(EFrameCommand::ChildSound, "bone2 cue_creak");
  Run(EFrameCommand::ChildSound, "bone0 cue_creak 1");
  EXPECT_EQ(log.Count(LOG_ERROR, "Cant find bone"), 0);
  Run(EFrameCommand::ChildSound, "lid cue_creak");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cant find bone 'lid' in model 'crane'"));
}

TEST_F(FrameCommandEffects, AttachedEffectsAndLightsGoToTheirBone) {
  Run(EFrameCommand::ChildEffect, "fx_sparks bone2");
  Run(EFrameCommand::ChildEffect, "fx_dust tail");  // unknown bone: bone 0
  Run(EFrameCommand::ChildEffect, "fx_dust");       // one token: nothing
  Run(EFrameCommand::ChildLight, "lamp_red bone1");
  Run(EFrameCommand::ChildLight, "lamp_blue bone1");  // no such definition: nothing
  const std::vector<EngineEntity*> kids = Children();
  ASSERT_EQ(kids.size(), 3u);
  ASSERT_TRUE(kids[0]->IsA(EffectEntity::s_class));
  EXPECT_EQ(static_cast<EffectEntity*>(kids[0])->GetEffectId(), Id("fx_sparks"));
  EXPECT_EQ(kids[0]->ParentBone(), 2);
  EXPECT_TRUE(static_cast<EffectEntity*>(kids[0])->IsPlaying());
  EXPECT_EQ(kids[1]->ParentBone(), 0);
  EXPECT_TRUE(kids[2]->IsA(PointLight::s_class));
  EXPECT_EQ(kids[2]->ParentBone(), 1);
  EXPECT_EQ(kids[2]->m_layerMask, e->m_layerMask);
}

}  // namespace

namespace {

class FrameCommandSounds : public FrameCommandEffects {
 protected:
  // The instance playing on the channel, or null.
  FakeSoundSystem::Instance* OnChannel(i32 channel) {
    if (const SoundEmitter* emitter = e->GetSoundEmitter())
      for (const SoundEmitter::Entry& entry : emitter->entries)
        if (entry.channel == channel && sound.Live(entry.handle) &&
            sound.Live(entry.handle)->state == CUE_INSTANCE_PLAYING)
          return sound.Live(entry.handle);
    return nullptr;
  }
  FakeSoundSystem sound;
};

// "stop_sound" ends the attached sounds of channel 2, or of 3 when its first token (within the first
// ten characters) is 1; an entity without an emitter is not given one.
TEST_F(FrameCommandSounds, StopSoundPicksTheChannelFromItsToken) {
  Run(EFrameCommand::StopSound, "1");
  EXPECT_EQ(e->GetSoundEmitter(), nullptr);
  struct Row {
    const char* text;
    i32 stopped;
  } rows[] = {{"", 2}, {"1", 3}, {"  1 extra", 3}, {"0", 2}, {"          1", 2}, {"'1'", 3}};
  for (const Row& r : rows) {
    Run(EFrameCommand::ChildSound, "bone1 cue_chain");
    Run(EFrameCommand::ChildSound, "bone2 cue_chain 1");
    ASSERT_NE(OnChannel(2), nullptr);
    ASSERT_NE(OnChannel(3), nullptr);
    Run(EFrameCommand::StopSound, r.text);
    EXPECT_EQ(OnChannel(r.stopped), nullptr) << "'" << r.text << "'";
    EXPECT_NE(OnChannel(r.stopped == 2 ? 3 : 2), nullptr) << "'" << r.text << "'";
  }
}

// A gesture plays a named sequence once over the activity and fires its commands; an unknown name or
// a slot the controller does not have is refused with an ERROR.
TEST_F(FrameCommandsOnEntity, AGesturePlaysOnceOverTheActivityWithItsCommands) {
  rig.fall.name = "wave";
  Recorder* e = Make<Recorder>(world, def, "crane");
  e->SetAnimationModel(&rig.model);
  const FrameCommand wave[] = {{0.5f, EFrameCommand::Event}};
  e->SetFrameCommands(&rig.fall, wave, 1);
  e->StartActivity(kActivityOpen, true);
  TestLog log;
  e->OnAnimFrameCommand({0.0f, EFrameCommand::PlayGesture, "waves"}, 0.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cant find sequence 'waves' for gesture frame command in"));
  e->OnAnimFrameCommand({0.0f, EFrameCommand::PlayGesture, "wave 1"}, 0.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Gesture slot 1"));
  EXPECT_EQ(e->Controller()->Overlay(), nullptr);

  e->OnAnimFrameCommand({0.0f, EFrameCommand::PlayGesture, "wave 0"}, 0.0f);
  EXPECT_EQ(e->Controller()->Overlay(), &rig.fall);
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen) << "the activity goes on under it";
  e->fired.clear();   // the gesture commands handed in above
  e->ThinkFor(1.0f);  // 0 -> 0.25 of the 4 s gesture
  EXPECT_TRUE(e->fired.empty());
  e->ThinkFor(1.0f);  // -> 0.5: its command
  e->ThinkFor(1.0f);
  ASSERT_EQ(e->fired.size(), 1u);
  EXPECT_FLOAT_EQ(e->fired[0].first, 0.5f);
  e->ThinkFor(2.0f);  // past its end: gone, not looped
  EXPECT_EQ(e->Controller()->Overlay(), nullptr);
  e->ThinkFor(3.0f);
  EXPECT_EQ(e->fired.size(), 1u);
}

// The effects the model's commands start are held loaded from the model change (or from when the
// commands arrive) until the entity goes; sounds and one-token texts hold nothing.
TEST_F(FrameCommandEffects, TheCommandsEffectsStayLoadedWhileTheEntityLives) {
  particles.Add("fx_unused", true);
  const FrameCommand open[] = {{0.1f, EFrameCommand::Effect, "'fx smoke' bone1"},
                               {0.2f, EFrameCommand::LoopEffect, "fx_sparks bone2 1"},
                               {0.3f, EFrameCommand::ChildEffect, "fx_sparks bone0"},
                               {0.4f, EFrameCommand::Sound, "fx_unused"},
                               {0.5f, EFrameCommand::EffectRotFree, "fx_unused"}};
  const FrameCommand close[] = {{0.5f, EFrameCommand::EffectRotRoot, "fx_dust bone1"}};
  AnimSequence stranger = animtest::Sequence(kActivityOpen, 1.0f);  // not the model's
  const FrameCommand other[] = {{0.5f, EFrameCommand::Effect, "fx_unused bone1"}};
  e->SetFrameCommands(&rig.open, open, 5);
  e->SetFrameCommands(&rig.close, close, 1);
  e->SetFrameCommands(&stranger, other, 1);
  const AssetsHolderComponent* holder = AssetsHolderComponentType::Get(e);
  ASSERT_NE(holder, nullptr);
  auto refs = [&](const char* name) { return particles.refs[particles.effects[Id(name)].get()]; };
  EXPECT_EQ(holder->effects.Size(), 3u);
  EXPECT_EQ(refs("fx smoke"), 1);
  EXPECT_EQ(refs("fx_sparks"), 1) << "held once";
  EXPECT_EQ(refs("fx_dust"), 1);
  EXPECT_EQ(refs("fx_unused"), 0);
  e->SetAnimationModel(&rig.model);  // a model change asks again: nothing is held twice
  EXPECT_EQ(refs("fx_sparks"), 1);

  e->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(refs("fx smoke"), 0);
  EXPECT_EQ(refs("fx_sparks"), 0);
  EXPECT_EQ(refs("fx_dust"), 0);
  e = nullptr;
}

}  // namespace
}  // namespace Game_GameEntity_FrameCommands_test
