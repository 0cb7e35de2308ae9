// Frame commands: which fire in a step (the wrap of a looping sequence, the open end), how their text
// splits into tokens, and how an animated entity hands them on while it plays.
#include "Game/GameEntity/FrameCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"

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
  e->OnAnimFrameCommand({0.0f, EFrameCommand::ChildSound, "lid cue_creak"}, 0.0f);
  EXPECT_EQ(log.Count(LOG_ERROR, "Cant find bone"), 1);
  e->OnAnimFrameCommand({0.0f, EFrameCommand::LoopEffect, "fx_smoke lid 2"}, 0.0f);
  EXPECT_TRUE(log.Has(
      LOG_ERROR, "AnimatedEntity. Invalid slot 2 for attach loop effect 'fx_smoke' in model 'crane' (max allowed 2)"));
  e->OnAnimFrameCommand({0.0f, EFrameCommand::LoopEffect, "fx_smoke lid 1"}, 0.0f);
  EXPECT_EQ(log.Count(LOG_ERROR, "Invalid slot"), 1);
}

}  // namespace
