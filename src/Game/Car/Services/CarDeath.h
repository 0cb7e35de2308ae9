// What a car's damage, death and death blow ask of the systems around the car that are not in yet:
// the deployer (modules), the riding character, nested-car designs and their spawn (car designs, level
// content), the script event and kill statistics (modes),
// the combat log (rules), abyss boxes (world entities), the presentation of the death (camera, sound,
// blow effects, outlines) and the stealth logic. Each has a neutral answer, so a car dies alone in
// tools and tests; the owners install their part of it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class CarPart;
struct ContactEvent;
class EngineEntity;
struct DamageInfo;

// The most wreck copies one frame makes (at the top debris quality; 8 below it, none at 0).
inline constexpr u32 kMostDebrisCopiesAFrame = 32;

class CarDeathServices {
 public:
  // ---- kill handling ----
  // The deployer's count of deployed objects, and their destruction.
  virtual u32 DeployedObjectCount(Car& /*car*/) { return 0; }
  virtual void DestroyDeployedObjects(Car& /*car*/) {}
  // The rules' scoring of parts that left the car at once (`hitPart`, the part that took the hit, may
  // be null).
  virtual void RulesPartsDetached(Car& /*car*/, const DamageInfo& /*damage*/, CarPart* /*hitPart*/,
                                  CarPart* const* /*parts*/, u32 /*count*/) {}
  // The on-foot character riding in the car, killed with it.
  virtual EngineEntity* RidingCharacter(Car& /*car*/) { return nullptr; }
  virtual void CharacterSuicide(EngineEntity& /*character*/) {}
  // Whether the nested design of that name is known and loaded (its loading starts when not known).
  virtual bool NestedDesignLoaded(u32 /*designName*/) { return false; }
  // Spawns a car of the design: for the player slot, or (slot -1) free in the dead car's world.
  virtual Car* SpawnNestedCar(Car& /*dead*/, u32 /*designName*/, i32 /*slot*/, const Transform& /*at*/) { return nullptr; }
  // The kill is over: the nested design asked for is no longer held (a later death asks again).
  virtual void ReleaseNestedDesign() {}
  // A car whose definition names a nested design came into the battle: the design loads and is kept
  // while the car lives, so that it is ready when the car dies; the car's death (or the level's end)
  // lets it go.
  virtual void KeepNestedDesign(Car& /*car*/, u32 /*designName*/) {}
  virtual void DropNestedDesign(Car& /*car*/) {}
  // "SV_OnCarKilled" and the kill statistics.
  virtual void CarKilledEvent(EntityHandle /*victim*/, EntityHandle /*killer*/, i32 /*victimPlayer*/, i32 /*killerPlayer*/) {}
  virtual void CountKillStatistics(Car& /*car*/, const DamageInfo& /*damage*/) {}
  virtual void DropCombatLogPlayer(i32 /*player*/) {}
  virtual bool InAbyssBox(const Vec3& /*point*/) { return false; }
  // ---- the death blow's presentation ----
  virtual void CameraDeathView(Car& /*car*/, EngineEntity* /*focus*/) {}
  virtual void CameraShake(Car& /*car*/, const Vec3& /*centre*/) {}
  virtual void StunSound(Car& /*car*/, const Vec3& /*centre*/) {}
  // The viewer's "carOnStun" and "carOnDestroy" pad feedback (the latter with the death rumble), for
  // the local player's own viewer only.
  virtual void StunFeedback(Car& /*car*/, EngineEntity& /*viewer*/, const Vec3& /*centre*/, f32 /*intensity*/) {}
  virtual void PlayBlowEffect(Car& /*car*/, const Vec3& /*velocity*/, bool /*suicide*/) {}
  virtual void DeathRumble(Car& /*car*/, EngineEntity& /*viewer*/, const Vec3& /*centre*/, f32 /*intensity*/) {}
  // Every outline of the car's world switched off (a wall-hacking cabin's death), and the car's own.
  virtual void AllOutlinesOff(Car& /*car*/) {}
  virtual void OutlineOff(Car& /*car*/) {}
  // ---- detached parts: the UI's detach hook, their sounds (false: both channels busy), debris
  // copies and effects ----
  virtual void DetachInfo(Car& /*car*/, CarPart* /*root*/, CarPart* const* /*parts*/, u32 /*count*/, u32 /*value*/,
                          const bool (&/*flags*/)[3]) {}
  virtual bool PlayPartDetachSound(Car& /*car*/, CarPart& /*part*/) { return true; }
  virtual void SpawnDebris(Car& /*car*/, CarPart& /*part*/, CarPart* /*root*/, bool /*flag*/, i32 /*material*/) {}
  // A sub-part of a detached multi-part, with its definition's "detach_parts_mass".
  virtual void SpawnSubPartDebris(Car& /*car*/, EngineEntity& /*subPart*/, i32 /*material*/, f32 /*mass*/) {}
  virtual void DetachEffects(Car& /*car*/, CarPart* const* /*parts*/, u32 /*count*/) {}
  // ---- damage reactions ----
  // The hit-marker type that a hurting box or volume gives the cars it damages (its configured impact
  // type); -1 for any other inflictor.
  virtual i32 HurtMarkerType(const EngineEntity& /*inflictor*/) { return -1; }
  virtual bool StealthActive(Car& /*car*/) { return false; }
  virtual void DeactivateStealth(Car& /*car*/, bool /*byDamage*/) {}
  // ---- collisions ----
  // The rules' contact operations for a car that asked to hear of its contacts (server side);
  // `otherSide` is the other entity's side of the contact.
  virtual void RulesContactBegin(Car& /*car*/, EngineEntity* /*other*/, const ContactEvent& /*contact*/,
                                 u32 /*otherSide*/) {}
  virtual void RulesContactEnd(Car& /*car*/, EngineEntity* /*other*/) {}
  // The perk contact reaction for the car's cabin perk, then for each part's perk (perks).
  virtual void CarPerkContact(Car& /*car*/, Car& /*other*/) {}
  virtual void PartPerkContact(CarPart& /*part*/, Car& /*car*/, Car& /*other*/) {}

  static CarDeathServices& Get();
  static void Set(CarDeathServices* services);

 protected:
  ~CarDeathServices() = default;
};
