// Special bots from `SpecialBots` and every bot's look from `BotAvatars` and `BotBanners`: rating
// bounds, tiers in order, the draws on the shared generator and the entries' own overrides.
#include "Game/Gameplay/Modes/BotAppearance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../../Core/Script/ScriptFixture.h"
#include "../Script/RecordingCarSpawning.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"

namespace Game_Gameplay_Modes_BotAppearance_test {
namespace {

// Designs by file: the rating travels in the design; an unknown file reads as nothing.
struct DesignFiles : RecordingCarSpawning {
  std::map<std::string, i32> ratings;
  void ReadDesignFile(StringView path, Dict& out) override {
    out = Dict();
    const auto it = ratings.find(std::string(path.ptr, path.len));
    if (it != ratings.end()) out.SetInt("ur", it->second);
  }
};
bool RateFromDesign(const Dict& design, i32* ur, i32* bp) {
  *ur = static_cast<i32>(design.GetInt("ur", 0));
  *bp = 0;
  return true;
}

class BotLooks : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    m_saved = CarSpawning::Get();
    CarSpawning::Install(&files);
    Rules::RulesExternal().rateDesign = &RateFromDesign;
    SharedRandom::Seed(1);
  }
  void TearDown() override {
    Rules::RulesExternal().rateDesign = nullptr;
    CarSpawning::Install(m_saved);
    ScriptFixture::TearDown();
  }
  static std::string Text(const SharedString& s) { return std::string(s.View().ptr, s.View().len); }
  DesignFiles files;
  CarSpawning* m_saved = nullptr;
};

TEST_F(BotLooks, TiersAreTakenByRatingAndWarnedWhenOutOfOrder) {
  ASSERT_EQ(Run("BotBanners = { { maxUR = 300, banners = { 'b1' }, stamps = { 's1' } },"
                " { maxUR = 600, banners = { 'b2' } }, { maxUR = 0, banners = { 'b3' } } }"),
            "ok");
  struct Case {
    i32 ur;
    const char* banner;
    const char* stamp;
  };
  const Case cases[] = {{300, "b1", "s1"}, {1, "b1", "s1"}, {301, "b2", "kept"}, {700, "kept", "kept"}};
  for (const Case& c : cases) {
    errors.clear();
    PlayerAppearance look;
    look.banner = SharedString("kept");
    look.stamp = SharedString("kept");
    look.stampLevel = 3;
    AssignBotAppearance(c.ur, look);
    EXPECT_EQ(Text(look.banner), c.banner) << c.ur;
    EXPECT_EQ(Text(look.stamp), c.stamp) << c.ur;
    EXPECT_EQ(look.stampLevel, std::string(c.stamp) == "kept" ? 3 : -1) << c.ur;
  }
  // The walk that reaches the third tier says it is out of order, with its index.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].second, "BotBanners[2].maxUR less then previous.");
}

TEST_F(BotLooks, DrawsFollowTheSharedGeneratorAndAnEmptyPoolDrawsNothing) {
  ASSERT_EQ(Run("BotAvatars = {} BotBanners = { { maxUR = 100, banners = { 'x', 'y', 'z' } } }"), "ok");
  PlayerAppearance look;
  look.avatar = SharedString("mine");
  AssignBotAppearance(50, look);
  EXPECT_EQ(Text(look.avatar), "mine");  // an empty avatar pool: no draw
  SharedRandom::Seed(1);
  const u32 banner = SharedRandom::NextIndex(3);
  EXPECT_EQ(Text(look.banner), std::string(1, static_cast<char>('x' + banner)));

  ASSERT_EQ(Run("BotAvatars = { 'a0', 'a1', 'a2', 'a3', 5 }"), "ok");
  SharedRandom::Seed(77);
  const u32 avatar = SharedRandom::NextIndex(5);
  const u32 next = SharedRandom::NextIndex(3);
  SharedRandom::Seed(77);
  AssignBotAppearance(50, look);
  EXPECT_EQ(Text(look.avatar), avatar < 4 ? "a" + std::to_string(avatar) : std::string());  // a number: empty
  EXPECT_EQ(Text(look.banner), std::string(1, static_cast<char>('x' + next)));
}

TEST_F(BotLooks, SpecialBotsKeepTheirRatingRangeAndOverrides) {
  files.ratings = {{"d100.xml", 100}, {"d200.xml", 200}, {"d150.xml", 150}};
  ASSERT_EQ(Run("BotBanners = { { maxUR = 1000, banners = { 'tier' }, stamps = { 'tier_stamp' } } }"
                "SpecialBots = { low = { car_design = 'd100.xml' }, high = { car_design = 'd200.xml' },"
                " styled = { car_design = 'd150.xml', avatar = 'own', stamp = 'gold' },"
                " gone = { car_design = 'missing.xml' }, nodesign = {}, [''] = { car_design = 'd100.xml' } }"),
            "ok");
  Vector<SpecialBot> bots = LoadSpecialBots(100, 200);
  std::map<std::string, const SpecialBot*> byName;
  for (const SpecialBot& b : bots) byName[std::string(b.name.View().ptr, b.name.View().len)] = &b;
  ASSERT_EQ(byName.size(), 2u);  // 200 is past the range, the missing file and the design-less entry are passed
  ASSERT_TRUE(byName.count("low"));
  ASSERT_TRUE(byName.count("styled"));
  EXPECT_EQ(Text(byName["low"]->appearance.banner), "tier");
  EXPECT_EQ(Text(byName["styled"]->appearance.avatar), "own");
  EXPECT_EQ(Text(byName["styled"]->appearance.stamp), "gold");
  EXPECT_EQ(byName["styled"]->appearance.stampLevel, -1);  // a stamp without its level
  EXPECT_EQ(std::string(byName["low"]->designPath.View().ptr, byName["low"]->designPath.View().len), "d100.xml");
  EXPECT_EQ(LoadSpecialBots(-1, -1).Size(), 3u);  // no bounds: every design that reads
}

}  // namespace
}  // namespace Game_Gameplay_Modes_BotAppearance_test
