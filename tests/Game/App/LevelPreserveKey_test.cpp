// The key of a hangar level's assets: valid only for the current hangar's own map, and a hash of the
// hangar, the festivals and the matched variant.
#include "Game/App/LevelPreserveKey.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/WorldEntities/Services/GameServicesLocator.h"
#include "Game/WorldEntities/Services/HangarService.h"
#include "GameShared/FakeGameDefinitions.h"
#include "HangarTestSupport.h"

namespace Game_App_LevelPreserveKey_test {
namespace {
// The running hash as written out: h starts at seed ^ 4 and takes one word per step.
u32 Expected(std::initializer_list<u32> words) {
  constexpr u32 m = 0x5BD1E995u;
  u32 h = 0x12345678u ^ 4u;
  for (u32 k : words) {
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

LevelLoadRequest Hangar(const char* path, std::initializer_list<u32> festivals, i32 preset) {
  LevelLoadRequest r;
  r.mapPath = path;
  r.extra.SetBool("is_hangar", true);
  r.festivals = festivals;
  r.envSettingPreset = preset;
  return r;
}
}  // namespace

TEST(LevelPreserveKey, TheCurrentHangarsMapGivesAValidKeyOfItsFestivalsAndVariant) {
  static FakeHangars service;  // the services table keeps its first registration for the run
  EXPECT_FALSE(ComputeLevelPreserveKey(Hangar("levels/maps/garage_night", {}, 2)).valid) << "no hangar service";
  ASSERT_TRUE(GameServicesLocator::GetHangarService() != nullptr ||
              GameServicesLocator::Register(0, GameServicesLocator::kHangarServiceId, &service));
  ASSERT_EQ(GameServicesLocator::GetHangarService(), &service);

  settingstest::FakeGameDefinitions defs;
  AddGarage(defs, service);
  const u32 name = SharedString("Garage").Hash();

  const LevelPreserveKey night = ComputeLevelPreserveKey(Hangar("levels/maps/garage_night", {1, 2}, 2));
  EXPECT_TRUE(night.valid);
  EXPECT_TRUE(night.variantMatched);
  EXPECT_EQ(night.hash, Expected({name, 1, 2, 2}));

  const struct {
    const char* what;
    LevelLoadRequest request;
    bool valid, matched;
    u32 hash;
  } table[] = {
      {"another festival list", Hangar("levels/maps/garage_night", {1}, 2), true, true, Expected({name, 1, 2})},
      {"another weather than the hangar's", Hangar("levels/maps/garage_night", {}, 1), true, false, Expected({name})},
      {"the hangar's other map", Hangar("levels/maps/garage_day", {}, 2), false, true, Expected({name, 2})},
      {"a map path that only ends alike", Hangar("levels/maps/old_garage_night", {}, 2), false, true,
       Expected({name, 2})},
  };
  for (const auto& t : table) {
    const LevelPreserveKey k = ComputeLevelPreserveKey(t.request);
    EXPECT_EQ(k.valid, t.valid) << t.what;
    EXPECT_EQ(k.variantMatched, t.matched) << t.what;
    EXPECT_EQ(k.hash, t.hash) << t.what;
    EXPECT_NE(k.hash, night.hash) << t.what;
  }

  LevelLoadRequest battle = Hangar("levels/maps/garage_night", {}, 2);
  battle.extra.SetBool("is_hangar", false);
  EXPECT_FALSE(ComputeLevelPreserveKey(battle).valid) << "not a hangar level";

  // Without a variant the hangar's first map is its level.
  service.variant = -1;
  const LevelPreserveKey day = ComputeLevelPreserveKey(Hangar("levels/maps/garage_day", {}, -1));
  EXPECT_TRUE(day.valid);
  EXPECT_FALSE(day.variantMatched);
  EXPECT_EQ(day.hash, Expected({name}));

  service.name = SharedString("Workshop");
  EXPECT_FALSE(ComputeLevelPreserveKey(Hangar("levels/maps/garage_day", {}, -1)).valid) << "no such hangar";
}
}  // namespace Game_App_LevelPreserveKey_test
