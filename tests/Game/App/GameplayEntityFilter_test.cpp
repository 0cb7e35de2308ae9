// The gameplays' map-entity filters read from "GameplayDef".
#include "Game/App/GameplayEntityFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "../../Core/Script/ScriptFixture.h"

namespace Game_App_GameplayEntityFilter_test {
namespace {

class GameplayEntityFilterRead : public ScriptFixture {
 protected:
  // The filter list sits behind static calls, so without this clear the pairs of one test would
  // still be there for the next.
  void TearDown() override {
    GameplayEntityFilter::Clear();
    ScriptFixture::TearDown();
  }
  // Builds the string from pointer and length, so the result does not rely on a terminating zero.
  std::string FilterOf(const char* gameplay) {
    const StringView f = GameplayEntityFilter::FilterOf(StringView(gameplay));
    return std::string(f.ptr, f.len);
  }
};

TEST_F(GameplayEntityFilterRead, AnEntryNamesItsFilterOrItself) {
  // Five entries, two of them skipped, leave three pairs; solo has no filter field and so gets its
  // own name.
  ASSERT_EQ(Run("GameplayDef = { pvp_a = { filter = 'pvp' }, pvp_b = { filter = 'pvp' }, solo = {},"
                " [7] = { filter = 'numbered' }, broken = 'text' }"),
            "ok");
  GameplayEntityFilter::Rebuild(sys->Globals());
  EXPECT_EQ(GameplayEntityFilter::Pairs().Size(), 3u);  // the numbered key and the text value are no gameplays
  EXPECT_EQ(FilterOf("pvp_a"), "pvp");
  EXPECT_EQ(FilterOf("pvp_b"), "pvp");
  EXPECT_EQ(FilterOf("solo"), "solo");
  EXPECT_EQ(FilterOf("unknown"), "unknown");  // not in the list: the name itself

  GameplayEntityFilter::Clear();
  EXPECT_EQ(FilterOf("pvp_a"), "pvp_a");
}

TEST_F(GameplayEntityFilterRead, AMissingTableIsAnErrorAndEmptiesTheList) {
  // The filter differs from the gameplay's name, so the lookup tells a kept pair ('f') from the
  // fallback ('a').
  ASSERT_EQ(Run("GameplayDef = { a = { filter = 'f' } }"), "ok");
  GameplayEntityFilter::Rebuild(sys->Globals());
  ASSERT_EQ(FilterOf("a"), "f");
  ASSERT_EQ(Run("GameplayDef = nil"), "ok");
  GameplayEntityFilter::Rebuild(sys->Globals());
  EXPECT_EQ(FilterOf("a"), "a");
  // Stops the test here when nothing was reported, since back() on an empty container is
  // undefined.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().second, "GameplayEntityFilter: cant acquire global table 'GameplayDef'");
}

}  // namespace
}  // namespace Game_App_GameplayEntityFilter_test
