// Random documents through the readers and writers of the settings records whose own test files test
// their checks: every record written back from what it read gives the same document.
#include <gtest/gtest.h>

#include "GameShared/AccessSettings.h"
#include "GameShared/ClusterSettings.h"
#include "GameShared/ContestSettings.h"
#include "GameShared/LeaderboardsSettings.h"
#include "SettingsRoundTrip.h"

namespace {

using namespace roundtrip;

TEST(SettingsRoundTrip, LeaderboardsAndContests) {
  const Record reward = {{"gameModule", ENUM, nullptr, {"durnvale", "classic", "extraction", "Num"}},
                         {"posMin", INT},
                         {"posMax", INT},
                         {"reward", RAW},
                         {"timeBoundReward", NAME},
                         {"uiFakeContainerName", NAME}};
  const Record interval = {{"start", TIMESTAMP}, {"end", TIMESTAMP}};
  const Record leaderboard = {
      {"name", NAME},
      {"entityType", ENUM, nullptr, {"Player", "Clan", "DefName", ""}},
      {"ascending", FLAG},
      {"splitBySeason", FLAG},
      {"splitByCid", FLAG},
      {"splitByPlatform", FLAG},
      {"splitByLeague", FLAG},
      {"sharedPlaces", FLAG},
      {"resetDataWhenExpires", FLAG},
      {"expirationCondition",
       ENUM,
       nullptr,
       {"None", "OneShot", "Periodic", "ClanwarSeason", "ClanPvpSeason", "RankedEventSeason", "ChinaRankingSeason",
        "PveLeviathanSeason", ""}},
      {"firstExpirationTime", TIMESTAMP},
      {"renewalIntervalInSeconds", INT},
      {"firstDecayTime", TIMESTAMP},
      {"decayIntervalInSeconds", INT},
      {"decayPower", REAL},
      {"localizedName", TEXT},
      {"visibleTime", NESTED, &interval},
      {"uiBgSpriteName", NAME},
      {"uiParticlaEffectName", NAME},
      {"uiSmallIcon", NAME},
      {"highlightTop", FLAG},
      {"rewards", LIST, &reward},
  };
  const Record route = {{"eventName", NAME},
                        {"lbName", NAME},
                        {"updateType", ENUM, nullptr, {"Increment", "Set", "SetIfGreater", "SetIfLesser", ""}}};
  Check<LeaderboardsSettings>({{"leaderboards", LIST, &leaderboard}, {"routes", LIST, &route}});

  const Record stage = {{"stage", INT}, {"startTime", TIMESTAMP}};
  const Record contest = {{"name", NAME},           {"rewardName", NAME},      {"uiName", NAME},
                          {"startTime", TIMESTAMP}, {"finishTime", TIMESTAMP}, {"stages", LIST, &stage}};
  const Record prize = {{"stage", INT}, {"prizePlaces", INT}, {"prizeCoins", LONG}};
  const Record contestReward = {{"name", NAME}, {"stages", LIST, &prize}};
  Check<ContestSettings>({{"contests", LIST, &contest}, {"rewards", LIST, &contestReward}});
}

TEST(SettingsRoundTrip, ServerConfigurationDocuments) {
  Check<DurnvaleServerConfig>({{"communityManagerRoles", TEXTS}, {"promoReceiverRoles", TEXTS}});
  const Record creds = {{"cluster", NAME}, {"apiServerURL", TEXT}, {"token", TEXT}, {"ns", NAME}};
  Check<KubeConfig>({{"creds", LIST, &creds}});
  Check<GameClientRemoteConfig>({{"cvars", RAW}});
}

}  // namespace
