// The standing's text overlay: nothing while switched off, the local team's rows first, the bomb
// sides by round, the race table and the domination points' bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/App/ScoreOverlayPass.h"
#include "Game/UI/ScoreOverlay.h"
#include "../../App/RecordingOverlayPainter.h"

namespace Game_Gameplay_Rules_ScoreTables_test {
using namespace Rules;

// What the overlay was asked to draw, one entry a call.
struct RecordingCanvas : ScoreOverlayCanvas {
  // With a height of 400 and a line of 10, the header's y comes out as 400 / 2 + 10 = 210.
  f32 RenderTargetHeight() const override { return 400.0f; }
  f32 LineHeight() const override { return 10.0f; }
  void PrintText(f32 x, f32 y, const char* text) override {
    lines.push_back(text);
    ys.push_back(y);
    // The left edge is checked here, so a misplaced line fails in whichever test draws it.
    EXPECT_EQ(x, 32.0f);
  }
  void SetOverlayBlend(bool on) override { blends.push_back(on); }
  void DrawOutline(f32 l, f32 b, f32 r, f32 t, u32 c) override { shapes.push_back({0, l, b, r, t, c}); }
  void FillRect(f32 l, f32 b, f32 r, f32 t, u32 c) override { shapes.push_back({1, l, b, r, t, c}); }
  // Kind 0 is an outline and 1 a filled rectangle. Both go into one list, so an index into it also
  // checks the drawing order.
  struct Shape {
    i32 kind;
    f32 l, b, r, t;
    u32 colour;
  };
  std::vector<std::string> lines;
  std::vector<f32> ys;
  std::vector<bool> blends;
  std::vector<Shape> shapes;
};

// The hook lambdas capture nothing and reach the points through this global. It outlives a test,
// so the tests that use it assign a fresh value first.
ObjectivePointLists s_points;
i32 LocalTwo() { return 2; }

// The player table, the hooks, the services and the overlay switch are global, so SetUp fills them
// and TearDown puts them back; otherwise one test's players or switch would leak into the next.
class ScoreTables : public testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    // Copied before the local player hook is replaced, since TearDown restores the whole set from
    // this copy.
    saved = Gameplay();
    Gameplay().localPlayerSlot = &LocalTwo;
    GameplayRules_Kep::scoreOverlaySwitch = 1;
    // Slots 0 and 1 on team 1, 2 and 3 on team 2; the local player is slot 2.
    const char* names[] = {"ann", "bob", "cid", "dee"};
    for (u32 slot = 0; slot < 4; ++slot) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = slot < 2 ? 1 : 2;
      PlayerTable::At(slot).name = names[slot];
    }
  }
  void TearDown() override {
    GameplayRules_Kep::scoreOverlaySwitch = 0;
    Gameplay() = saved;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
  }
  GameplayHooks saved;
};

TEST_F(ScoreTables, TheTeamTableListsTheLocalTeamFirstAndNothingWhenSwitchedOff) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FIELD_BATTLE;
  rules.teamScore[1] = 40;
  rules.teamScore[2] = 55;
  // Only team 2 gets additional points, so the 3 in its rows and the 0 in team 1's prove that the
  // column is read by team.
  rules.teamAddPoints[2] = 3;
  rules.SetOriginTeamScore(100);
  rules.overtimeCount = 1;
  rules.scoreDelta = 5;
  RecordingCanvas canvas;
  rules.DumpScores(canvas);
  // The first column is the slot plus one: the local player in slot 2 is printed as 3. Score and
  // additional points are the team's, while target, overtime and delta belong to the rules and
  // repeat in each row.
  const std::vector<std::string> expected = {
      " # | nick                   | team | add points | score | target | overtime | delta ",
      "---+------------------------+------+------------+-------+--------+----------+-------+",
      "  3| cid                    |    2 |          3 |    55 |    100 |        1 |     5 |",
      "  4| dee                    |    2 |          3 |    55 |    100 |        1 |     5 |",
      "  1| ann                    |    1 |          0 |    40 |    100 |        1 |     5 |",
      "  2| bob                    |    1 |          0 |    40 |    100 |        1 |     5 |",
  };
  EXPECT_EQ(canvas.lines, expected);
  // From mid-screen plus a line; the separator 7 below the header; rows a line apart.
  EXPECT_EQ(canvas.ys, (std::vector<f32>{210.0f, 217.0f, 227.0f, 237.0f, 247.0f, 257.0f}));
  // Blending is switched on once and off once for the whole table, not per line.
  EXPECT_EQ(canvas.blends, (std::vector<bool>{true, false}));

  // The same rules are drawn again, so the switch alone accounts for the empty result; not even
  // the blend state is touched.
  GameplayRules_Kep::scoreOverlaySwitch = 0;
  RecordingCanvas off;
  rules.DumpScores(off);
  EXPECT_TRUE(off.lines.empty());
  EXPECT_TRUE(off.blends.empty());
}

TEST_F(ScoreTables, BombSidesSwapWithTheRoundAndTheRaceTableFollowsTheSlots) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_BOMB_PLANTING;
  rules.bombCarrierSlot = 3;
  for (const i32 round : {0, 1}) {
    rules.roundNumber = round;
    RecordingCanvas canvas;
    rules.DumpScores(canvas);
    // A header, a separator and four players make six lines. The assertion stops the test before
    // the indices below could run past the end.
    ASSERT_EQ(canvas.lines.size(), 6u);
    const char* local = round == 0 ? "Attacker" : "Defender";
    const char* other = round == 0 ? "Defender" : "Attacker";
    // The local team 2 attacks in round 0 and defends in round 1. The last column is 1 for the
    // bomb carrier alone, here slot 3, the second row.
    EXPECT_EQ(canvas.lines[2], std::string("  3| cid                    | ") + local + " | 0");
    EXPECT_EQ(canvas.lines[3], std::string("  4| dee                    | ") + local + " | 1");
    EXPECT_EQ(canvas.lines[4], std::string("  1| ann                    | ") + other + " | 0");
  }
  rules.gameplayType = MODE_RACE;
  rules.raceCheckpointsTotal = 16;
  rules.currentPlace[1] = 1;
  rules.checkpointsPassed[1] = 16;
  RecordingCanvas race;
  rules.DumpScores(race);
  ASSERT_EQ(race.lines.size(), 6u);
  EXPECT_EQ(race.lines[0], " # | nick                   | place | checkpoints (total 16)");
  // Race rows go by slot and not by team: after the header and the separator, index 3 is slot 1,
  // although the local player is in slot 2.
  EXPECT_EQ(race.lines[3], "  2| bob                    |     1 |          16");
}

TEST_F(ScoreTables, DominationBarsShowOwnerCaptureAndProgress) {
  s_points = ObjectivePointLists{};
  ObjectivePoint mine, none;
  mine.team = 2;
  mine.progress = 0.5f;
  mine.capturingTeam = 1;
  none.team = -1;
  s_points.dominationPoints = {mine, none};
  RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&s_points); };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DOMINATION;
  rules.OnReplicatedState(BATTLE_ACTIVE);
  RecordingCanvas canvas;
  rules.DumpScores(canvas);
  // The first point gives three shapes: its own, the capturer's outline and the fill. The second
  // has no capturer and gives two.
  ASSERT_EQ(canvas.shapes.size(), 5u);
  // Two points: bars 0.1 wide from (0.5 - 2) * 0.1, the next 0.2 further.
  EXPECT_FLOAT_EQ(canvas.shapes[0].l, -0.15f);
  EXPECT_EQ(canvas.shapes[0].colour, 0xff0000ffu);  // the local team's point: red
  EXPECT_EQ(canvas.shapes[1].kind, 0);
  EXPECT_EQ(canvas.shapes[1].colour, 0xffff0000u);  // captured by the other team: blue
  EXPECT_EQ(canvas.shapes[2].kind, 1);
  EXPECT_FLOAT_EQ(canvas.shapes[2].b, 0.15f);  // half way up
  EXPECT_FLOAT_EQ(canvas.shapes[3].l, 0.05f);
  EXPECT_EQ(canvas.shapes[3].colour, 0xffffffffu);  // nobody's: white
  // The fill hangs from 0.175 and grows downwards by 0.05 times the progress: 0.5 reaches down to
  // 0.15, while an untouched point starts at 0.175 and has no height.
  EXPECT_FLOAT_EQ(canvas.shapes[4].b, 0.175f);
}

TEST_F(ScoreTables, TheOverlayPassDrawsTheCurrentRulesThroughThePainterInPixels) {
  RecordingOverlayPainter painter;
  DrawScoreOverlay(&painter, 800.0f, 400.0f);
  EXPECT_TRUE(painter.texts.empty()) << "no rules, nothing drawn";

  s_points = ObjectivePointLists{};
  ObjectivePoint mine;
  mine.team = 2;
  mine.progress = 0.5f;
  s_points.dominationPoints = {mine};
  RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&s_points); };
  // The pass takes no rules argument and finds these by itself, so they have to be created after
  // the empty draw above.
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FIELD_BATTLE;
  rules.OnReplicatedState(BATTLE_ACTIVE);
  DrawScoreOverlay(&painter, 800.0f, 400.0f);
  ASSERT_EQ(painter.texts.size(), 6u);
  EXPECT_EQ(painter.texts[0].text, " # | nick                   | team | add points | score | target | overtime | delta ");
  EXPECT_FLOAT_EQ(painter.texts[0].x, 32.0f);
  EXPECT_FLOAT_EQ(painter.texts[0].y, 212.0f) << "mid-screen plus the painter's line";
  // The header's 212 plus 7 for the separator plus a line of 12.
  EXPECT_FLOAT_EQ(painter.texts[2].y, 231.0f);
  // One bar, 0.1 wide from -0.05, filled half way (0.15 to 0.175 up): pixels from the top left.
  ASSERT_EQ(painter.rectangles.size(), 1u);
  const RecordingOverlayPainter::Rect& fill = painter.rectangles[0];
  // Both axes scale by the height of 400 and x counts from the middle: 400 - 0.05 * 400 = 380. The
  // top edge is 400 - 0.175 * 400 = 330.
  EXPECT_NEAR(fill.x, 380.0f, 1e-3f);
  EXPECT_NEAR(fill.width, 40.0f, 1e-3f);
  EXPECT_NEAR(fill.y, 330.0f, 1e-3f);
  EXPECT_NEAR(fill.height, 10.0f, 1e-3f);
  // The canvas keeps red in the lowest byte (0xff0000ff) and the painter in bits 16 to 23, so the
  // pass has to swap red and blue on the way.
  EXPECT_EQ((fill.color >> 16) & 0xFFu, 0xFFu) << "the local team's red in the painter's order";
  EXPECT_EQ(fill.color & 0xFFFFu, 0u);
}
}  // namespace Game_Gameplay_Rules_ScoreTables_test
