// What a car's power distribution reads of its parts' item definitions: a cabin's "power" for the
// budget, "power_require", the subtype, the category ("ui_part_filter") and whether the part's draw is
// counted, and the demands of the consumers (their requirements, with the leviathan's subtype rule).
// Installed once at start-up.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
struct CarPowerItem;
struct PowerComponent;

void InstallCarPowerItems();
// The two answers the start-up installs, open to the tests.
bool ReadCarPowerItem(EngineEntity* part, CarPowerItem* out);
// The same answer kept in the part's power component: read in full when the part's definition or the
// installed game data differ from the last read, else the kept answer with the deploy state read anew
// (null component: the full read).
bool ReadCarPowerItemKept(EngineEntity* part, PowerComponent* power, CarPowerItem* out);
void ComputeCarPowerDemands(const CarPowerItem* const* items, u32 count, bool leviathan, i32* demands);
