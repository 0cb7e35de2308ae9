// Which of the 26 collision groups may touch: a fixed symmetric pair table kept as one row word per
// group (bit hi of row lo for lo <= hi), loaded into the physics layer's group masks when the game
// logic starts.
#pragma once
#include "Core/Base/Types.h"

struct CollisionGroupMasks;

// Groups below 26; a larger one is a broken invariant.
bool CollisionGroupsCollide(u32 a, u32 b);

// Every pair of the table into the masks, both bits of each pair.
void LoadCollisionGroupMasks(CollisionGroupMasks& masks);
