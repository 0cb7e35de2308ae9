// The battle's tally per weapon family and per module kind: what the families fired, what their shots
// hit and whom they killed, and how often each kind of module came into action, for the summary the
// battle server logs at the battle's end.
//
// A family is a small index: the weapon families first (named as their owners register them, up to
// kMaxWeaponFamilies), then the module kinds. The owners bind their classes to families at start-up;
// an entity's family is the one bound to its own class or its nearest bound ancestor, unless one of the
// installed resolvers (a family that is a mode of a class) names another first. Every count is a fixed
// array cell: counting takes no heap block. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
struct ClassDescriptor;
struct DamageInfo;

namespace FamilyTally {
using Family = u16;
constexpr Family kNoFamily = 0xFFFF;
constexpr u32 kMaxWeaponFamilies = 32;
// The physics skills (jetpack, dash) and the rotors are kinds of their own beside the skill modules.
enum class ModuleKind : u8 { Skill, Spell, Aura, Shield, Turret, Drone, Deployer, Stealth, Rope, Coupler, Jetpack, Dash, Rotor, Count };
constexpr u32 kModuleKinds = static_cast<u32>(ModuleKind::Count);
constexpr u32 kMaxFamilies = kMaxWeaponFamilies + kModuleKinds;
constexpr u32 kMaxBoundClasses = 64;
constexpr u32 kMaxResolvers = 4;

struct Counts {
  u32 shots = 0, hits = 0, kills = 0, activations = 0;
  bool carried = false;  // a car of the battle carries a part of the family
};

// The weapon family of `name` (copied, at most 31 characters), registered on first use; kNoFamily once
// kMaxWeaponFamilies are taken or for an empty name.
Family WeaponFamily(const char* name);
Family ModuleFamily(ModuleKind kind);
bool IsModule(Family family);
// "" for an unknown family.
const char* Name(Family family);
// Instances of `c` and of its descendants without a nearer binding are of `family`. A class bound again
// takes the newer family; past kMaxBoundClasses a binding is refused (false).
bool BindClass(const ClassDescriptor* c, Family family);
// Asked before the class bindings, in the order installed: the first answer other than kNoFamily wins.
using Resolver = Family (*)(const EngineEntity& entity);
bool AddResolver(Resolver resolver);
Family FamilyOf(const EngineEntity* entity);
// The family bound to exactly `c` (no ancestors, no resolvers).
Family ClassFamily(const ClassDescriptor* c);

// Each call counts one for a known family and nothing for kNoFamily.
void CountShot(Family family);
void CountHit(Family family);
void CountKill(Family family);
void CountActivation(Family family);
void MarkCarried(Family family);
// The entity's own family, found as FamilyOf finds it.
inline void CountActivationOf(const EngineEntity* e) { CountActivation(FamilyOf(e)); }
inline void MarkCarriedOf(const EngineEntity* e) { MarkCarried(FamilyOf(e)); }
// The family a car's killing damage counts for: the family of the shot it came from (while the shot
// tracker keeps it), else that of its inflictor.
Family KillerFamily(const DamageInfo& request);

// The counts of a family; a zero record for an unknown one.
const Counts& Of(Family family);
// The families registered so far: the weapon families, then every module kind.
u32 FamilyCount();
Family FamilyAt(u32 index);

// Zeroes the counts and the carried marks; names, bindings and resolvers stay. A new battle starts here.
void ResetCounts();
// Forgets everything (tests).
void ResetAll();
}  // namespace FamilyTally
