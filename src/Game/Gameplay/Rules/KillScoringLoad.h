// What a kill needs made at the gameplay definition's load, so that the first kill of a battle takes
// nothing new: every key the kill scoring and the position coefficient read of the gameplay definition
// (and of a mob's definition), in one list the call sites index (an absent key's first read makes its
// string, so the load reads the whole list), and the room of the kill's list of design items.
#pragma once
#include <vector>

#include "Core/Base/Types.h"

namespace killscoringkeys {
enum Key : u32 {
  kScoreCoeffGuard,
  kScoreCoeffRevenge,
  kIntruderRespawnTime,
  kRefillAmmoChance,
  kScrapsDropChance,
  kKillWowMsg,
  kMaxDistToBeNear,
  kOnBase,
  kNearBase,
  kOnEnemyBase,
  kNearEnemyBase,
  kOnAlliedBase,
  kNearAlliedBase,
  kOnNeutralBase,
  kNearNeutralBase,
  kKeyCount
};
inline constexpr const char* kKeys[kKeyCount] = {
    "score_coeff_guard",          "score_coeff_revenge",          "intruder_respawn_time",
    "refill_ammo_chance",         "scraps_drop_chance",           "kill_wow_msg",
    "max_dist_to_be_near",        "score_coeff_on_base",          "score_coeff_near_base",
    "score_coeff_on_enemy_base",  "score_coeff_near_enemy_base",  "score_coeff_on_allied_base",
    "score_coeff_near_allied_base", "score_coeff_on_neutral_base", "score_coeff_near_neutral_base",
};
}  // namespace killscoringkeys

namespace kill_scoring {
// The design items of one car, kept from kill to kill (main thread only): every use fills it afresh.
std::vector<u32>& DesignItems();
// Gives the list room for a car's chassis and all its parts; past that it grows as it needs.
void ReserveKillScratch();
}  // namespace kill_scoring
