/*
 * Checks what a debriefing presentation takes over when it captures a finished battle. Battle owns
 * the player lists, the sources and the result, and Participants() lends them out as pointers for
 * Capture to read. The tests then look at the names, values and designs held by the presentation,
 * and at the conditions under which a later Capture leaves some or all of them alone.
 */
#include "Engine/Physics/DebriefingCapture.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"

namespace Engine_Physics_DebriefingCapture_test {
namespace {

// Smallest payload for the template; parts marks each design so a test can tell whose it is.
struct Design {
  int parts = 0;
};
using Presentation = DebriefingPresentation<Design>;

struct Battle {
  DebriefingPlayer players[kDebriefingPlayerSlots];
  DebriefingPlayer extra[2];
  DebriefingSource<Design> present[4];
  DebriefingResult result;
  // The view points into this Battle, which must outlive its use; count says how many entries of
  // present are filled.
  DebriefingParticipants<Design> Participants(u32 count) {
    return DebriefingParticipants<Design>{players, extra, 2, present, count};
  }
  Battle() {
    for (u32 i = 0; i < kDebriefingPlayerSlots; ++i) {
      players[i].name.Assign(("player" + std::to_string(i)).c_str());
      // Values name their origin: 0 and up for players, 100 and 101 for the extra list.
      players[i].value = static_cast<i32>(i);
    }
    extra[0].name.Assign("bot0");
    extra[0].value = 100;
    extra[1].name.Assign("bot1");
    extra[1].value = 101;
    result.flags[0] = 1;
    result.summary.values[0] = 7;
    result.summary.texts[0] = SharedString::FromText(StringView("victory"));
    result.entries.PushBack(result.summary);
  }
};

class DebriefingCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
};

TEST_F(DebriefingCaptureTest, ParticipantsTakeNamesFromTheirLists) {
  // In a source the first number picks the list, 0 for players and 1 for extra, and the second is
  // the index in it.
  Battle b;
  b.present[0] = {0, 3, Design{30}};   // player 3
  b.present[1] = {1, 1, Design{11}};   // extra 1
  b.present[2] = {1, 40, Design{40}};  // beyond the extra list and 32 or more: empty
  b.present[3] = {0, 32, Design{32}};  // 32: empty
  Presentation p;
  p.Capture(b.Participants(4), b.result);
  ASSERT_EQ(p.participants.Size(), 4u);
  EXPECT_STREQ(p.participants[0].name.c_str(), "player3");
  EXPECT_EQ(p.participants[0].value, 3);
  EXPECT_STREQ(p.participants[1].name.c_str(), "bot1");
  EXPECT_EQ(p.participants[1].value, 101);
  EXPECT_EQ(p.participants[1].fromExtraList, 1);
  for (u32 i : {2u, 3u}) {
    EXPECT_TRUE(p.participants[i].name.Empty());
    EXPECT_EQ(p.participants[i].value, 0);
  }
  EXPECT_EQ(p.participants[2].design.parts, 40);  // the design stays
  EXPECT_EQ(p.result.flags[0], 1);
  EXPECT_EQ(p.result.summary.values[0], 7);
  EXPECT_TRUE(p.result.summary.texts[0] == b.result.summary.texts[0]);
  EXPECT_EQ(p.result.entries.Size(), 1u);
}

TEST_F(DebriefingCaptureTest, GuardsAndAnEmptySummaryKeepWhatIsHeld) {
  Battle b;
  b.present[0] = {0, 1, Design{1}};
  Presentation p;
  p.Capture(b.Participants(1), b.result);
  // A result without its first text: the participants change, the result copy stays.
  Battle later;
  later.present[0] = {0, 2, Design{2}};
  later.result.summary.texts[0] = SharedString();
  later.result.summary.values[0] = 99;
  p.Capture(later.Participants(1), later.result);
  // The two halves are guarded separately: the new player arrives, while the summary keeps 7 and
  // not the later 99.
  EXPECT_STREQ(p.participants[0].name.c_str(), "player2");
  EXPECT_EQ(p.result.summary.values[0], 7);
  // Captured, or a presentation running: nothing changes.
  p.captured = 1;
  // b would bring back player1, so a name still reading player2 proves that nothing was taken.
  p.Capture(b.Participants(1), later.result);
  EXPECT_STREQ(p.participants[0].name.c_str(), "player2");
  p.captured = 0;
  // captured was reset just above, so only the state can block the next call, which brings a
  // complete result.
  p.state = 0;
  p.Capture(b.Participants(1), b.result);
  EXPECT_STREQ(p.participants[0].name.c_str(), "player2");
  // An entry assigned to itself keeps its texts.
  DebriefingSummaryEntry::Assign(p.result.summary, p.result.summary);
  // Releasing the old text before taking the new one would lose it when both are the same entry.
  EXPECT_TRUE(p.result.summary.texts[0].Equals(StringView("victory")));
}

}  // namespace
}  // namespace Engine_Physics_DebriefingCapture_test
