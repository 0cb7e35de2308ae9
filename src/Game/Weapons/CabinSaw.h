// The car's own cabin saw: a SawWeaponLogic the car keeps for itself, read from the car's definition
// the first time the car's saws step runs (a car whose definition makes no box has none). It cuts by
// contact whenever the car lives, adds its combination bonus to the car's other saws, and its state
// block is the car record's melee block. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Weapons/SawWeaponLogic.h"

class Car;

struct CabinSawComponent {
  EngineEntity* entity = nullptr;
  SawWeaponLogic saw;
  bool initialised = false;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CabinSawComponentType = ComponentType<CabinSawComponent, ComponentStorageKind::Pooled, 64>;

// The car's cabin saw, made on first use; null when the car's definition makes no box.
SawWeaponLogic* GetCabinSaw(Car& car);
// The cabin saw's think: it works while the car lives, then the damage tick and its effects.
void CabinSawThink(Car& car);
// The car's "combo_saw_damage_mul" while its cabin saw has boxes, works and is not `saw`; else 0.
f32 CabinSawComboMul(const Car& car, const SawWeaponLogic& saw);
// The saws step of the car's think, the melee block of its record and the combination bonus, from
// the game logic's start to its end.
void InstallCabinSaw();
void RemoveCabinSaw();
