/*
 * Feeds an impact sound pool two small materials and a listener, then reports sounds by name id
 * and checks what stays pending. The materials are handed over first because a report of a name
 * that none of them uses is dropped, and the listener with its audible distance then decides what
 * is near enough to keep. From there a report merges with a pending one, takes a slot of its own,
 * or competes by distance once the list is full.
 */
#include "Game/GameEntity/ImpactSoundPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Game/Entity/GameMaterials.h"

namespace Game_GameEntity_ImpactSoundPool_test {
namespace {

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

void SetContact(GameMaterial& m, const char* key, const char* sound) {
  // A key that matches no entry changes nothing, so a misspelt key here shows up later as a name
  // absent from the known list.
  for (u32 i = 0; i < GameMaterial::kContactNameCount; ++i)
    if (std::strcmp(GameMaterial::kContactNameKeys[i], key) == 0) m.contactNames[i] = Name(sound);
}

class ImpactSounds : public testing::Test {
 protected:
  void SetUp() override {
    SetContact(materials[0], "collision_sound", "hit_stone");
    SetContact(materials[0], "ship_collision_sound", "hit_stone_ship");
    materials[0].vehicle_collision_sound = Name("hit_stone_vehicle");
    SetContact(materials[1], "collision_sound", "hit_stone");  // shared with the first
    SetContact(materials[1], "car_collision_sound", "hit_metal_car");
    pool.RebuildKnownSounds(materials, 2);
    pool.SetListener(Vec3(0, 0, 0), 1.0f);
    pool.SetMaxDistance(100.0f);
  }
  GameMaterial materials[2];
  ImpactSoundPool pool;
};

TEST_F(ImpactSounds, KnownSoundsComeFromTheMaterialsWithTheirVariants) {
  std::vector<std::string> names;
  for (u32 i = 0; i < pool.KnownCount(); ++i) names.emplace_back(NameTable::GetText(pool.Known(i).name));
  // The order is material by material, each name followed by its _p variant. The second material's
  // hit_stone is already listed, so four distinct names give eight entries.
  EXPECT_EQ(names,
            (std::vector<std::string>{"hit_stone", "hit_stone_p", "hit_stone_vehicle", "hit_stone_vehicle_p",
                                      "hit_stone_ship", "hit_stone_ship_p", "hit_metal_car", "hit_metal_car_p"}));
  pool.Report(1, Name("hit_wood"), Vec3(1, 0, 0), 0.5f);
  pool.Report(1, 0, Vec3(1, 0, 0), 0.5f);
  pool.Report(1, Name("hit_stone"), Vec3(200, 0, 0), 0.5f);  // beyond the audible distance
  EXPECT_EQ(pool.PendingCount(), 0u);
}

TEST_F(ImpactSounds, ReportsMergePerSoundAndLayer) {
  pool.Report(1, Name("hit_stone"), Vec3(1, 0, 0), 0.7f);
  pool.Report(1, Name("hit_stone"), Vec3(2, 0, 0), 0.6f);
  ASSERT_EQ(pool.PendingCount(), 1u);
  // 0.7 + 0.6 would be 1.3, and the sum is capped at 1. The place stays at x = 1 because the
  // second report is the weaker one.
  EXPECT_FLOAT_EQ(pool.PendingAt(0).strength, 1.0f);
  EXPECT_EQ(pool.PendingAt(0).position, Vec3(1, 0, 0));
  pool.Report(2, Name("hit_stone"), Vec3(3, 0, 0), 0.2f);
  EXPECT_EQ(pool.PendingCount(), 2u);
  // A stronger report moves the merged sound to itself.
  pool.Report(2, Name("hit_stone"), Vec3(4, 0, 0), 0.5f);
  EXPECT_EQ(pool.PendingAt(1).position, Vec3(4, 0, 0));
  EXPECT_FLOAT_EQ(pool.PendingAt(1).strength, 0.7f);
}

TEST_F(ImpactSounds, AFullListKeepsTheNearest) {
  // The first 32 reports use one bit each with hit_stone, the rest the same bits with
  // hit_metal_car, so no two merge and each takes a slot.
  for (u32 i = 0; i < ImpactSoundPool::kMaxPending; ++i)
    pool.Report(1u << (i % 32), i < 32 ? Name("hit_stone") : Name("hit_metal_car"), Vec3(10.0f + i, 0, 0), 0.1f);
  ASSERT_EQ(pool.PendingCount(), ImpactSoundPool::kMaxPending);
  // Farther than every pending sound: dropped.
  pool.Report(0x40000000u, Name("hit_stone_ship"), Vec3(90, 0, 0), 0.5f);
  // 90 is inside the audible distance of 100, so the full list is what turns this report away.
  for (u32 i = 0; i < pool.PendingCount(); ++i) EXPECT_NE(pool.PendingAt(i).position.x, 90.0f);
  // Nearer: takes the place of the farthest (x = 73, the last one).
  pool.Report(0x40000000u, Name("hit_stone_ship"), Vec3(5, 0, 0), 0.5f);
  EXPECT_EQ(pool.PendingCount(), ImpactSoundPool::kMaxPending);
  EXPECT_EQ(pool.PendingAt(ImpactSoundPool::kMaxPending - 1).position, Vec3(5, 0, 0));
  EXPECT_EQ(pool.PendingAt(ImpactSoundPool::kMaxPending - 2).position, Vec3(72, 0, 0));
  pool.ClearPending();
  EXPECT_EQ(pool.PendingCount(), 0u);
}

// The listener's world scale divides the distance out.
TEST_F(ImpactSounds, DistanceInTheListenersScale) {
  pool.SetListener(Vec3(200, 0, 0), 2.0f);  // hears around x = 100 in world units
  pool.Report(1, Name("hit_stone"), Vec3(100, 0, 0), 0.3f);
  pool.Report(1, Name("hit_metal_car"), Vec3(-150, 0, 0), 0.3f);
  ASSERT_EQ(pool.PendingCount(), 1u);
  EXPECT_EQ(pool.PendingAt(0).position, Vec3(100, 0, 0));
}

}  // namespace
}  // namespace Game_GameEntity_ImpactSoundPool_test
