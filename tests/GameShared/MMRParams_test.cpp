// Matchmaking rating parameters: the checks from fixture files, the reading rules and the default file.
#include "GameShared/MMRParams.h"

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"

namespace GameShared_MMRParams_test {
namespace {

using namespace settingstest;
using MMRParamsTest = StoragesTest;

// Checks rating parameters as documents, as an object read twice, and as the data file that ships
// with the defaults. A missing "coefs" section passes because the defaults stay, while an empty
// one turns every coefficient to 0 and is refused. The reading test depends on its order, since
// the second, partial read is judged by what the first left behind.
TEST_F(MMRParamsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"mmr_params", "mmr_params.json", true, ""},
      {"mmr_params", "mmr_params_no_coefs.json", true, ""},  // the defaults stay
      {"mmr_params", "mmr_params_coefs_empty.json", false, "All coefs is zero"},
      {"mmr_params", "mmr_params_negative.json", false, "a, a2, a3 must be non negative"},
      {"mmr_params", "mmr_params_negative_b.json", false, "b must be non negative"},
  };
  CheckFixtures(cases);
}

TEST_F(MMRParamsTest, ReadingAndWriting) {
  MMRParams p;
  // Starts with more queues than the fixture has, so the size of 3 below shows that reading
  // replaces the list instead of adding to it or filling its front.
  p.fmQueues.Resize(5);
  p.ReadFromDict(ReadFixture("mmr_params.json"));
  EXPECT_FLOAT_EQ(p.b, 900.0f);  // numeric text converts
  // The word form of a counter is held as kDrop in the same field as the plain numbers, and it is
  // written back as "drop" below.
  EXPECT_EQ(p.victory, MMRParams::kDrop);
  EXPECT_EQ(p.disconnect, MMRParams::kDrop);
  EXPECT_EQ(p.restBonus, MMRParams::kDrop);
  EXPECT_EQ(p.restBonusTimeout, 86400);
  ASSERT_EQ(p.fmQueues.Size(), 3u);
  EXPECT_STREQ(p.fmQueues[1].c_str(), "pvp_ranked");
  EXPECT_STREQ(p.fmQueues[2].c_str(), "4");

  // Sections that are not sent keep their values; a coefficient left out of "coefs" is 0.
  p.ReadFromDict(FromJson(R"({"coefs":{"a":2}})"));
  // The second read gives only "a", so b falls from 900 to 0 in the written text, while the
  // frustration meter section, which is absent, keeps defeat at 2 and its three queues.
  EXPECT_FLOAT_EQ(p.a, 2.0f);
  EXPECT_FLOAT_EQ(p.q3, 0.0f);
  EXPECT_EQ(p.defeat, 2);
  EXPECT_EQ(p.fmQueues.Size(), 3u);

  Dict out;
  p.WriteToDict(out);
  EXPECT_EQ(Json(out),
            R"({"coefs":{"a":2.000,"b":0.000,"q":0.000,"a2":0.000,"q2":0.000,"a3":0.000,"q3":0.000},)"
            R"("frustration_meter":{"victory":"drop","defeat":2,"draw":1,"disconnect":"drop","leave":3,"is_dead":1,)"
            R"("rest_bonus":"drop","rest_bonus_timeout":86400,"mm_help_needed_activation_value":6,)"
            R"("fm_queues":["pvp_random","pvp_ranked","4"]}})");
}

TEST_F(MMRParamsTest, DefaultFileMatchesTheBuiltInDefaults) {
  DataStorageDesc& desc = *DataStorage::FindByKey("mmr_params");
  const std::string path = std::string(DURN_DATA_DIR) + "/" + desc.defaultFile;
  // Loads into the live instance of the storage, which is why desc.instance is what gets written
  // below.
  ASSERT_TRUE(DataStorage::LoadFromFile(desc, StringView(path.c_str())));
  const MMRParams defaults;
  Dict fromFile, builtIn;
  desc.instance->WriteToDict(fromFile);
  defaults.WriteToDict(builtIn);
  // Both sides go through the same writer, so a default changed in the code but not in the file,
  // or the other way round, shows up as a text difference.
  EXPECT_EQ(Json(fromFile), Json(builtIn));
}

}  // namespace
}  // namespace GameShared_MMRParams_test
