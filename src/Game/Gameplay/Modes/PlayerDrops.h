// Personal pick-ups left by cars killed in battles against the environment: ammunition refill boxes
// and car scraps. A drop creates one pick-up that only the players it was dropped for may use; each
// player keeps at most `limit` living pick-ups of a kind, the oldest (smallest handle) retired when a
// new one comes. Each receiving player's client hears of the drop (its "drop_sound" there) and, when
// the rules report a use, of the collection ("collect_sound").
//
// Which players qualify and with which chance is the rules' decision; they roll through
// RulesServices::rollDropPool, which `Install` answers with the two lists below.
// Main thread only, on the authority.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class EngineEntity;

struct DropList {
  Vector<u32> perPlayer[32];  // the living pick-ups' entity handles of each player slot
  f32 accumulated[32] = {};   // the accumulated drop chance of each player slot
  i32 limit = 0;
  String definition;  // entity definition a drop creates
  bool accumulate = false;
};

namespace PlayerDrops {
constexpr i32 kAmmoLimit = 10, kScrapsLimit = 15;
constexpr f32 kNavHalfExtent = 50.0f;
constexpr f32 kRayUp = 1.0f, kRayDown = 10.0f;
// The static world's groups: the level's blocks, its landscape and its props (the maps' ground).
constexpr u32 kRayMask = 14;
constexpr f32 kMinUp = 0.8660254f;  // slopes under 30 degrees

// Where a drop lands: the ground under `from` (the navigation mesh's nearest point within 50 m first,
// when there is a mesh), found on the level's static world. False: nowhere (the drop is abandoned).
// The level answers by default; a test may install its own.
using GroundFn = bool (*)(const Vec3& from, Vec3* point, Vec3* normal);
void SetGround(GroundFn ground);  // null: the level's
bool FindGround(const Vec3& from, Vec3* point, Vec3* normal);

using Qualifies = bool (*)(void* context, u32 slot, EngineEntity* deadCar);

void InitDropList(DropList& list, i32 limit, const char* definition, bool accumulate);
// True when a pick-up was created.
bool DropForPlayers(DropList& list, EngineEntity* deadCar, Qualifies qualifies, void* context, f32 chance);
void RetireOldestDrop(DropList& list, u32 player);
void ClearPlayerDrops(DropList& list, u32 player);
void ClearAllDrops(DropList& list);
// The collect notice of a used pick-up: to the slot's client, run here for the local player, to
// everyone (and here) for 32 or more.
void SendLootChestCollect(u32 slot, const char* definition);
// A player used one of his pick-ups of the list: it leaves his drops (and the world once nobody may use
// it) and he hears of the collection. False when the pick-up is not among his living drops.
bool CollectDrop(DropList& list, u32 player, u32 handle);

// The battle's drops and collections of each list (0 ammunition refills, 1 car scraps), counted since
// the program started.
struct Figures {
  u32 dropped[2] = {0, 0};
  u32 collected[2] = {0, 0};
};
const Figures& Counts();

// The rules' two lists: 0 ammunition refills, 1 car scraps.
DropList& List(i32 pool);

// Answers the rules' drop roll and the lists' lifecycle (initialised with the gameplay definition,
// a player's cleared with the slot, all cleared with the gameplay's entities); Remove undoes it.
void Install();
void Remove();
}  // namespace PlayerDrops
