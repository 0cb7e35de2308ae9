// The weapon families of the battle's tally: each weapon class is a family of its own, and a weapon
// whose missiles fly as cruise or chaotic missiles, or that strikes as a swarm, counts for that family.
#include "Game/Weapons/WeaponTally.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileSpiral.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Weapons/AmbivalentGun.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/AutoGun.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ChaoticMissile.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/GravityGun.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Weapons/LaserGun.h"
#include "Game/Weapons/LightningGun.h"
#include "Game/Weapons/MiniGun.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/SkyRayWeapon.h"
#include "Game/Weapons/SmartMachineGun.h"
#include "Game/Weapons/Weapon.h"

namespace {
// Compares descriptor addresses up the parent chain, so a class counts as derived from itself, and
// a null `c` gives false.
bool Derives(const ClassDescriptor* c, const ClassDescriptor& base) {
  for (; c; c = c->parent)
    if (c == &base) return true;
  return false;
}

// Folds a missing definition, a missing script table and a value that is not a table into one
// null, so callers test a single pointer before reading keys.
const ScriptTable* Table(const EngineEntity& e) {
  const EntityDef* def = e.Def();
  return def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
}

// Null when the weapon names no projectile, the name is empty, the definition table is not up or
// its lookup finds nothing; the caller then falls back to the weapon's class.
const EntityDef* MainProjectileDef(const EngineEntity& weapon) {
  const ScriptTable* d = Table(weapon);
  const char* name = nullptr;
  if (!d || !d->GetString("projectile", name) || !name || !*name || !EntityDefTable::Get()) return nullptr;
  return EntityDefTable::Get()->Find(NameTable::Intern(StringView(name)));
}

// The resolver installed by `RegisterWeaponTally`. The class test has to come first, because the
// cast to `Weapon` is unchecked.
FamilyTally::Family ResolveWeapon(const EngineEntity& e) {
  return e.IsA(Weapon::s_class) ? static_cast<const Weapon&>(e).TallyFamily() : FamilyTally::kNoFamily;
}
}  // namespace

// The first match wins, from the most specific sign to the least: the swarm flag, the main
// projectile, then the weapon's class. A homing launcher with `swarm_strike` set whose projectile
// is a `CruiseMissile` therefore counts as "SwarmStrike".
FamilyTally::Family WeaponTallyFamilyOf(const EngineEntity& weapon) {
  bool swarm = false;
  if (const ScriptTable* d = Table(weapon)) d->GetBool("swarm_strike", swarm);
  if (swarm && weapon.IsA(HomingMissileLauncher::s_class)) return FamilyTally::WeaponFamily("SwarmStrike");
  if (const EntityDef* pd = MainProjectileDef(weapon)) {
    if (Derives(pd->classRecord, CruiseMissile::s_class)) return FamilyTally::WeaponFamily("CruiseMissile");
    if (Derives(pd->classRecord, ChaoticMissile::s_class)) return FamilyTally::WeaponFamily("ChaoticMissile");
    if (Derives(pd->classRecord, Tracer::s_class)) return FamilyTally::WeaponFamily("InstantShot");
    if (Derives(pd->classRecord, ProjectileSpiral::s_class)) return FamilyTally::WeaponFamily("Spiral");
    // Tested after the projectile classes, so a tracer definition that also names a `pellet_def`
    // stays "InstantShot".
    const char* pellet = nullptr;
    if (pd->scriptTable && pd->scriptTable->IsTable() && pd->scriptTable->GetString("pellet_def", pellet) && pellet &&
        *pellet)
      return FamilyTally::WeaponFamily("SubShot");
  }
  // Climbs from the weapon's own class, so the nearest bound ancestor wins: a subclass without a
  // binding takes its parent's family, while a bound subclass keeps its own.
  for (const ClassDescriptor* c = weapon.GetClass(); c; c = c->parent) {
    // Only the class bindings: the resolvers would ask this weapon again.
    const FamilyTally::Family f = FamilyTally::ClassFamily(c);
    if (f != FamilyTally::kNoFamily) return f;
  }
  return FamilyTally::kNoFamily;
}

// Found on the first call and kept. The separate flag lets `kNoFamily` be remembered too, so a
// class bound after that call no longer changes this weapon's family; the bindings must be in
// place before.
u16 Weapon::TallyFamily() const {
  if (!m_tallyFamilyFound) {
    m_tallyFamily = WeaponTallyFamilyOf(*this);
    m_tallyFamilyFound = true;
  }
  return m_tallyFamily;
}

void RegisterWeaponTally() {
  using namespace FamilyTally;
  struct Row {
    const ClassDescriptor* c;
    const char* name;
  };
  // Only families that follow from the class stand here; "SwarmStrike", "CruiseMissile" and the
  // others read from definitions are chosen in `WeaponTallyFamilyOf`.
  const Row rows[] = {
      {&AutoGun::s_class, "AutoGun"},
      {&MiniGun::s_class, "MiniGun"},
      {&SingleShotWeapon::s_class, "SingleShot"},
      {&ArtilleryWeapon::s_class, "Artillery"},
      {&HarpoonGun::s_class, "Harpoon"},
      {&HomingMissileLauncher::s_class, "HomingMissile"},
      {&MultiTargetHomingMissileLauncher::s_class, "MultiTargetMissile"},
      {&LightningGun::s_class, "Lightning"},
      {&ExplodingSpear::s_class, "Spear"},
      {&ChainSaw::s_class, "Saw"},
      {&ShredderGun::s_class, "Shredder"},
      {&SmartMachineGun::s_class, "SmartMachineGun"},
      {&AmbivalentGun::s_class, "AmbivalentGun"},
      {&GravityGun::s_class, "Gravity"},
      {&LaserGun::s_class, "Laser"},
      {&SkyRayWeapon::s_class, "SkyRay"},
  };
  for (const Row& r : rows) BindClass(r.c, WeaponFamily(r.name));
  AddResolver(&ResolveWeapon);
}

// Built on first use and returned by reference, so callers count straight into the one shared
// record.
WeaponActions& WeaponActionTally() {
  static WeaponActions actions;
  return actions;
}

// Assigns over the record in place, so references already handed out stay valid, and clears the
// shot tally with it so that both cover the same span.
void ResetWeaponActionTally() {
  WeaponActionTally() = WeaponActions();
  ResetShotActionTally();
}
