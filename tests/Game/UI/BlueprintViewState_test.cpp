// A blueprint window redraws only for a change it shows: each part of its state, a move of a
// millimetre or more, and the list only while it has one.
#include "Game/UI/BlueprintViewState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace Game_UI_BlueprintViewState_test {
namespace {

// Compares altered copies of one filled view state with the original through Differs, which tells
// whether two states would look different. The base state has non-zero words, a set last switch
// and a two-entry list, so clearing or dropping a part is a real change. The second test switches
// the list off on both sides and shows that leftover entries are then ignored.
BlueprintViewState Shown() {
  BlueprintViewState s;
  s.words[0] = 7;
  s.words[3] = 0x3f800000u;
  s.switches[10] = 1;
  s.position = Vec3(1.0f, 2.0f, 3.0f);
  s.hasList = true;
  s.list.PushBack(11);
  s.list.PushBack(12);
  return s;
}

// The position rows straddle the limit: 0.0004 on x is no change, 0.0011 on z is one. The NAN row
// matters because ordered comparisons with NaN are false, so a plain "moved further than the
// limit" test would miss it.
TEST(BlueprintViewState, DiffersForEveryChangeItShows) {
  const struct {
    const char* what;
    // Applied to a fresh copy of the base state, so one row's change never carries into the next.
    std::function<void(BlueprintViewState&)> change;
    bool differs;
  } cases[] = {
      {"nothing", [](BlueprintViewState&) {}, false},
      {"a word", [](BlueprintViewState& s) { s.words[1] = 1; }, true},
      {"the last word's bits", [](BlueprintViewState& s) { s.words[3] = 0x3f800001u; }, true},
      {"the first switch", [](BlueprintViewState& s) { s.switches[0] = 1; }, true},
      {"the last switch", [](BlueprintViewState& s) { s.switches[10] = 0; }, true},
      {"a move under a millimetre", [](BlueprintViewState& s) { s.position.x += 0.0004f; }, false},
      {"a move of a millimetre", [](BlueprintViewState& s) { s.position.z -= 0.0011f; }, true},
      {"a position that is no number", [](BlueprintViewState& s) { s.position.y = NAN; }, true},
      {"an entry", [](BlueprintViewState& s) { s.list[1] = 13; }, true},
      {"a longer list", [](BlueprintViewState& s) { s.list.PushBack(14); }, true},
      {"the list dropped", [](BlueprintViewState& s) { s.hasList = false; }, true},
  };
  const BlueprintViewState before = Shown();
  for (const auto& c : cases) {
    BlueprintViewState after = Shown();
    c.change(after);
    EXPECT_EQ(after.Differs(before), c.differs) << c.what;
    // Differs has to be symmetric: with the list dropped, only one side has hasList set, and
    // either order must report it.
    EXPECT_EQ(before.Differs(after), c.differs) << c.what << " (the other way)";
  }
}

TEST(BlueprintViewState, AListThatIsNotShownDoesNotCount) {
  BlueprintViewState a = Shown(), b = Shown();
  a.hasList = b.hasList = false;
  b.list.Clear();
  // Length and contents both differ from the other state, so only the cleared hasList can make the
  // two equal.
  b.list.PushBack(99);
  EXPECT_FALSE(a.Differs(b));
}

}  // namespace
}  // namespace Game_UI_BlueprintViewState_test
