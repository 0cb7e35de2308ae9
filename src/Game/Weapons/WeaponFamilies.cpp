// The registration of the guided, continuous, self-aiming and contact weapon families and their missiles.
#include <initializer_list>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Weapons/AmbivalentGun.h"
#include "Game/Weapons/AutoGun.h"
#include "Game/Weapons/ChaoticMissile.h"
#include "Game/Weapons/GravityGun.h"
#include "Game/Weapons/LaserGun.h"
#include "Game/Weapons/SkyRayWeapon.h"
#include "Game/Weapons/MiniGun.h"
#include "Game/Projectile/ProjectileSpiral.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Entity/CameraEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Network/GameMessages.h"
#include "Game/Weapons/LightningGun.h"
#include "Game/Weapons/PlayerInfoRecord.h"
#include "Game/Weapons/SmartMachineGun.h"
#include "Game/Weapons/Weapon.h"

namespace {
// The family's own effects named by its definition keys (each when a non-empty string).
void AddDefEffects(PreservedAssetSet& set, const EntityDef& def, std::initializer_list<const char*> keys) {
  const ScriptTable* t = def.scriptTable;
  // A definition without a script table adds nothing, and a key that is absent or empty is passed
  // over without stopping the rest.
  if (!t || !t->IsTable()) return;
  for (const char* key : keys) {
    const char* name = nullptr;
    if (t->GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
  }
}
// Runs the single-shot weapon's step first and then adds what only this launcher names: the
// laser's effect and everything that the beam's own definition needs.
void PrecacheLauncher(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  SingleShotWeapon::Precache(set, def, element);
  AddDefEffects(set, def, {"laser_effect"});
  // The laser's beam is an entity of its own definition.
  const char* beam = nullptr;
  const EntityDef* beamDef = nullptr;
  // The lookup needs a non-empty name and a loaded definition table. If either is missing, beamDef
  // stays null and the beam is skipped without an error.
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("laser_beam", beam) && beam && *beam &&
      EntityDefTable::Get())
    beamDef = EntityDefTable::Get()->Find(NameTable::Intern(StringView(beam)));
  // Going through the handler table lets the beam's own class decide what it preserves. The
  // comparison with `def` stops a definition that names itself as its beam from calling this
  // function again without end. No XML element belongs to the beam, so null is passed.
  if (beamDef && beamDef != &def) PrecacheHandlerTable::Precache(set, *beamDef, nullptr);
}
// Extends the common weapon step with the effects for the looping beam, its hits and the second
// shot. A new effect key of this gun has to be added to the list here to be preserved with the
// others.
void PrecacheLightning(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Weapon::Precache(set, def, element);
  AddDefEffects(set, def, {"beam_loop_effect", "hits_beam_effect", "shot2_effect"});
}
void PrecacheSmartGun(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Weapon::Precache(set, def, element);
  AddDefEffects(set, def, {"shot2_effect"});
}
// A missile is a projectile, not a weapon, so this step builds on the projectile's precache and
// adds the exhaust and motor effects.
void PrecacheCruise(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Projectile::Precache(set, def, element);
  AddDefEffects(set, def, {"exhaust_effect", "exhaust2_effect", "motor_start_effect"});
}
}  // namespace

// Fills the class registry, the precache table and the client message table for these families.
// Each class is registered before its precache handler or its own installer runs, and a new entry
// should keep that order. The missiles other than the cruise missile, the spear, the saw, the
// spiral and the camera get no precache handler here.
void RegisterWeaponFamilyClasses() {
  Rtti::RegisterClass(&HomingMissile::s_class);
  Rtti::RegisterClass(&ChaoticMissile::s_class);
  Rtti::RegisterClass(&CruiseMissile::s_class);
  Rtti::RegisterClass(&HomingMissileLauncher::s_class);
  Rtti::RegisterClass(&MultiTargetHomingMissileLauncher::s_class);
  PrecacheHandlerTable::Register(HomingMissileLauncher::s_class, &PrecacheLauncher);
  PrecacheHandlerTable::Register(CruiseMissile::s_class, &PrecacheCruise);
  // The multi-target launcher uses the plain single-shot step, so the laser keys read by
  // PrecacheLauncher are not looked up for it.
  PrecacheHandlerTable::Register(MultiTargetHomingMissileLauncher::s_class, &SingleShotWeapon::Precache);
  Rtti::RegisterClass(&LightningGun::s_class);
  PrecacheHandlerTable::Register(LightningGun::s_class, &PrecacheLightning);
  Rtti::RegisterClass(&ExplodingSpear::s_class);
  InstallSpearRemoteCall();
  Rtti::RegisterClass(&ChainSaw::s_class);
  InstallChainSawWheelSpin();
  Rtti::RegisterClass(&ShredderGun::s_class);
  PrecacheHandlerTable::Register(ShredderGun::s_class, &SingleShotWeapon::Precache);
  InstallShredderGunRemoteCall();
  Rtti::RegisterClass(&SmartMachineGun::s_class);
  PrecacheHandlerTable::Register(SmartMachineGun::s_class, &PrecacheSmartGun);
  Rtti::RegisterClass(&AutoGun::s_class);
  // This gun brings a precache step of its own, unlike the guns below, which use the common weapon
  // step directly.
  PrecacheHandlerTable::Register(AutoGun::s_class, &AutoGun::Precache);
  Rtti::RegisterClass(&MiniGun::s_class);
  PrecacheHandlerTable::Register(MiniGun::s_class, &Weapon::Precache);
  MiniGun::RegisterSwitchEffectHandler();
  Rtti::RegisterClass(&AmbivalentGun::s_class);
  PrecacheHandlerTable::Register(AmbivalentGun::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&GravityGun::s_class);
  PrecacheHandlerTable::Register(GravityGun::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&ProjectileSpiral::s_class);
  Rtti::RegisterClass(&LaserGun::s_class);
  PrecacheHandlerTable::Register(LaserGun::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&SkyRayWeapon::s_class);
  PrecacheHandlerTable::Register(SkyRayWeapon::s_class, &Weapon::Precache);
  // These two handlers are bound to message ids rather than to classes, so they receive messages
  // for the whole client and not for one weapon object.
  GameMessages::SetClientHandler(LightningGun::kHitsMessage, &LightningGun::OnHitsMessage);
  GameMessages::SetClientHandler(PlayerInfo::kMessage, &OnPlayerInfoMessage);
  // The camera class carries the field-of-view methods until the cinematics register it themselves.
  Rtti::RegisterClass(&CameraEntity::s_class);
}
