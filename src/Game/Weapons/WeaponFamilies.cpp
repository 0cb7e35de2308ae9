// The registration of the guided, continuous, self-aiming and contact weapon families and their missiles.
#include "Core/ClassRegistry/ClassRegistry.h"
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

void RegisterWeaponFamilyClasses() {
  Rtti::RegisterClass(&HomingMissile::s_class);
  Rtti::RegisterClass(&ChaoticMissile::s_class);
  Rtti::RegisterClass(&CruiseMissile::s_class);
  Rtti::RegisterClass(&HomingMissileLauncher::s_class);
  Rtti::RegisterClass(&MultiTargetHomingMissileLauncher::s_class);
  PrecacheHandlerTable::Register(HomingMissileLauncher::s_class, &Weapon::Precache);
  PrecacheHandlerTable::Register(MultiTargetHomingMissileLauncher::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&LightningGun::s_class);
  PrecacheHandlerTable::Register(LightningGun::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&ExplodingSpear::s_class);
  InstallSpearRemoteCall();
  Rtti::RegisterClass(&ChainSaw::s_class);
  InstallChainSawWheelSpin();
  Rtti::RegisterClass(&ShredderGun::s_class);
  PrecacheHandlerTable::Register(ShredderGun::s_class, &Weapon::Precache);
  InstallShredderGunRemoteCall();
  Rtti::RegisterClass(&SmartMachineGun::s_class);
  PrecacheHandlerTable::Register(SmartMachineGun::s_class, &Weapon::Precache);
  Rtti::RegisterClass(&AutoGun::s_class);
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
  GameMessages::SetClientHandler(LightningGun::kHitsMessage, &LightningGun::OnHitsMessage);
  GameMessages::SetClientHandler(PlayerInfo::kMessage, &OnPlayerInfoMessage);
  // The camera class carries the field-of-view methods until the cinematics register it themselves.
  Rtti::RegisterClass(&CameraEntity::s_class);
}
