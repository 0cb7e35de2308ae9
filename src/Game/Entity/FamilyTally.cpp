/*
 * Holds one shared state: the registered weapon names, the class bindings, the resolvers and a
 * count cell per family. Weapon families take indices from 0 in order of registration, while
 * module kinds sit at fixed indices from kMaxWeaponFamilies on. A family must be known before a
 * class can be bound to it; after that the counting calls add to its cell, and FamilyCount with
 * FamilyAt lets a reader walk the known families.
 */
#include "Game/Entity/FamilyTally.h"

#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"

namespace FamilyTally {
namespace {
constexpr u32 kNameRoom = 32;
const char* const kModuleNames[kModuleKinds] = {"Skill", "Spell",    "Aura",    "Shield", "Turret",
                                                "Drone", "Deployer", "Stealth", "Rope",   "Coupler",
                                                "Jetpack", "Dash", "Rotor"};

struct Binding {
  const ClassDescriptor* c = nullptr;
  Family family = kNoFamily;
};

struct State {
  char weaponNames[kMaxWeaponFamilies][kNameRoom] = {};
  u32 weaponCount = 0;
  Counts counts[kMaxFamilies] = {};
  Binding bindings[kMaxBoundClasses] = {};
  u32 bindingCount = 0;
  Resolver resolvers[kMaxResolvers] = {};
  u32 resolverCount = 0;
};
State& S() {
  static State s;
  return s;
}
// Weapon indices from weaponCount up to 31 are a gap of unregistered families, so the range alone
// does not make an index valid; every count goes through this test.
bool Known(Family f) {
  if (f == kNoFamily) return false;
  if (f < kMaxWeaponFamilies) return f < S().weaponCount;
  return f < kMaxFamilies;
}
const Counts kZero{};
}  // namespace

Family WeaponFamily(const char* name) {
  if (!name || !*name) return kNoFamily;
  State& s = S();
  // Compares 31 characters, as many as are stored, so a longer name finds its own shortened copy
  // again; two names that differ only after that share a family.
  for (u32 i = 0; i < s.weaponCount; ++i)
    if (std::strncmp(s.weaponNames[i], name, kNameRoom - 1) == 0) return static_cast<Family>(i);
  if (s.weaponCount >= kMaxWeaponFamilies) return kNoFamily;
  std::strncpy(s.weaponNames[s.weaponCount], name, kNameRoom - 1);
  s.weaponNames[s.weaponCount][kNameRoom - 1] = '\0';
  return static_cast<Family>(s.weaponCount++);
}

// Aura is kind 2 and gives 32 + 2 = 34, however many weapons are registered.
Family ModuleFamily(ModuleKind kind) {
  const u32 k = static_cast<u32>(kind);
  return k < kModuleKinds ? static_cast<Family>(kMaxWeaponFamilies + k) : kNoFamily;
}

bool IsModule(Family f) { return f != kNoFamily && f >= kMaxWeaponFamilies && f < kMaxFamilies; }

const char* Name(Family f) {
  if (!Known(f)) return "";
  return f < kMaxWeaponFamilies ? S().weaponNames[f] : kModuleNames[f - kMaxWeaponFamilies];
}

bool BindClass(const ClassDescriptor* c, Family family) {
  if (!c || !Known(family)) return false;
  State& s = S();
  for (u32 i = 0; i < s.bindingCount; ++i)
    if (s.bindings[i].c == c) {
      s.bindings[i].family = family;
      return true;
    }
  if (s.bindingCount >= kMaxBoundClasses) return false;
  s.bindings[s.bindingCount++] = Binding{c, family};
  return true;
}

bool AddResolver(Resolver resolver) {
  State& s = S();
  if (!resolver) return false;
  for (u32 i = 0; i < s.resolverCount; ++i)
    if (s.resolvers[i] == resolver) return true;
  if (s.resolverCount >= kMaxResolvers) return false;
  s.resolvers[s.resolverCount++] = resolver;
  return true;
}

Family FamilyOf(const EngineEntity* entity) {
  if (!entity) return kNoFamily;
  const State& s = S();
  for (u32 i = 0; i < s.resolverCount; ++i) {
    const Family f = s.resolvers[i](*entity);
    // An answer that is not a known family is passed over, and the next resolver or the class
    // bindings decide.
    if (Known(f)) return f;
  }
  // Walks from the entity's own class upwards, so the nearest bound class wins whatever the order
  // of binding.
  for (const ClassDescriptor* c = entity->GetClass(); c; c = c->parent)
    for (u32 i = 0; i < s.bindingCount; ++i)
      if (s.bindings[i].c == c) return s.bindings[i].family;
  return kNoFamily;
}

Family ClassFamily(const ClassDescriptor* c) {
  const State& s = S();
  for (u32 i = 0; c && i < s.bindingCount; ++i)
    if (s.bindings[i].c == c) return s.bindings[i].family;
  return kNoFamily;
}

void CountShot(Family f) {
  if (Known(f)) ++S().counts[f].shots;
}
void CountHit(Family f) {
  if (Known(f)) ++S().counts[f].hits;
}
void CountKill(Family f) {
  if (Known(f)) ++S().counts[f].kills;
}
void CountActivation(Family f) {
  if (Known(f)) ++S().counts[f].activations;
}
void MarkCarried(Family f) {
  if (Known(f)) S().counts[f].carried = true;
}

Family KillerFamily(const DamageInfo& request) {
  // A shot whose entry is gone, or whose family is unknown, falls through to the inflictor.
  if (request.shotId != 0)
    if (const WeaponShotTracker::Entry* e = WeaponShotTracker::Find(request.shotId); e && Known(e->family))
      return e->family;
  return FamilyOf(request.inflictor);
}

const Counts& Of(Family f) { return Known(f) ? S().counts[f] : kZero; }

u32 FamilyCount() { return S().weaponCount + kModuleKinds; }
Family FamilyAt(u32 index) {
  const State& s = S();
  if (index < s.weaponCount) return static_cast<Family>(index);
  // Closes the gap between the two ranges: with 3 weapon families, index 3 gives family 32 and
  // index 15 gives 44, the last one.
  if (index < s.weaponCount + kModuleKinds) return static_cast<Family>(kMaxWeaponFamilies + index - s.weaponCount);
  return kNoFamily;
}

void ResetCounts() {
  for (Counts& c : S().counts) c = Counts{};
}
void ResetAll() { S() = State{}; }
}  // namespace FamilyTally
