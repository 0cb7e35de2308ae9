// A perk's explosion on a part or a car: the definition's "perk_explode_params" describe the blast and
// a detonation zone (a sphere, else a box) at the model's "perk_explode" bone. The perk machine asks
// whether an enemy is inside the zone, which arms the component; the car's next think fires the blast
// through the shared blast damage, shows it, and disarms. Records live by value in one array (pointers
// hold until the next add or remove). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class Car;
class CarModifierSet;
class ScriptTable;
struct CarModifierTarget;
struct BlastDamageParams;
struct HitGeometry;

struct PerkExplodeComponent {
  static constexpr u32 kOverlapMask = 0x20000003u;
  static constexpr f32 kMinRadius = 0.01f, kMaxRadius = 10.0f;

  EngineEntity* entity = nullptr;  // the part or car that carries it
  bool armed = false;
  i32 blastType = 0;  // 0 high explosive, 1 shrapnel, 2 cumulative, 3 anything else
  i32 damageKind = 4;
  f32 blastDamage = 0.0f;
  f32 blastRadius = 0.0f;
  f32 blastImpulse = 0.0f;
  f32 ownerVulnerability = 1.0f;
  f32 calcinationInc = 0.0f;
  bool ignoreDistCoef = false;
  i32 shrapnelCount = 10;
  f32 shrapnelDist = 0.0f;
  f32 shrapnelDistCoef = 1.0f;
  f32 cumulativeRadius = 0.0f;
  f32 cumulativeDepth = 0.0f;
  f32 cumulativeInitialReduceCoef = 1.0f;
  f32 cumulativeReduceAddModifier = 0.0f;
  f32 impulseToBreakable = 0.0f;
  f32 leviathanDamageCoef = 1.0f;
  i32 bone = -1;
  f32 detonationRadius = 0.0f;
  Vec3 detonationBoxMin{0.0f, 0.0f, 0.0f, 0.0f};
  Vec3 detonationBoxMax{0.0f, 0.0f, 0.0f, 0.0f};

  // Nothing for a replica or a definition without "perk_explode_params"; else the record, read.
  static PerkExplodeComponent* TryInit(const ScriptTable& def, EngineEntity& entity);
  static PerkExplodeComponent* Find(const EngineEntity* entity);
  static i32 BlastTypeOf(const char* text);

  // Disarms and fills every field from the owner's definition (absent keys: their defaults).
  void ReadParams(const ScriptTable& def);
  // Damage, radius, the cumulative radius and depth and the impulse again from the definition, through
  // the named modifiers (counted only for a class below 3); the radii within [0.01, 10].
  void ApplyModifiers(const ScriptTable& def, const CarModifierSet* modifiers, const CarModifierTarget* target);
  // True (and armed) when an enemy is inside the zone; stays true once armed. Not for replicas.
  bool CheckDetonation();
  // Fires the armed blast through the owner's car and disarms; without a live owner and car nothing
  // happens and the component stays armed.
  void Explode();

  // What a blast of the component asks for, with the car's multiplier `m` and radius `r`.
  void FillBlast(BlastDamageParams& out, const Car& car, f32 m, f32 r) const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PerkExplodeComponentType = ComponentType<PerkExplodeComponent, ComponentStorageKind::Inline, 64>;

// The store, the perk machine's detonation answers and the parts' spawn hook.
void RegisterPerkExplodeComponents();
// The armed explosions of the car and its parts (the car's think, authoritative side).
void ExplodeCarPerkComponents(Car& car);
