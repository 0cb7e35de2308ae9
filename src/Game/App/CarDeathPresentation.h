// How a car's death shows on this machine: the kill camera of the viewer, the camera shake, the stun
// cue and pad feedback, the blow effects (the definition's, or the active effect overrides' blow table
// for a car that is neither nested nor a pet), the death rumble, the outlines, the abyss test and the
// detach sounds and effects of the parts that leave it; the nested car a dead car gives way to, its
// riding character's end and the end of its player's sprees.
// The car's death services the battle's script events install are made of it. Main thread only.
#pragma once
#include "Engine/Entity/EngineEntity.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Car/Services/CarDeath.h"

class GameCarDeathPresentation : public CarDeathServices {
 public:
  // Reads every key the presentation may read of a definition; installed as a precache key reader
  // with the services, so that a death reads no key for the first time.
  static void ReadKeys(const EntityDef& def);
  bool InAbyssBox(const Vec3& point) override;
  void CameraDeathView(Car& car, EngineEntity* focus) override;
  void CameraShake(Car& car, const Vec3& centre) override;
  void StunSound(Car& car, const Vec3& centre) override;
  void StunFeedback(Car& car, EngineEntity& viewer, const Vec3& centre, f32 intensity) override;
  void PlayBlowEffect(Car& car, const Vec3& velocity, bool suicide) override;
  void DeathRumble(Car& car, EngineEntity& viewer, const Vec3& centre, f32 intensity) override;
  void AllOutlinesOff(Car& car) override;
  // The car's detach sound override, else the part's "part_detach_sound", from the car on channel 13,
  // else 14; false when both are busy.
  bool PlayPartDetachSound(Car& car, CarPart& part) override;
  // Each part's "detach_effect" at its box centre, turned as the part, then the car's
  // "part_detach_effect" at its own centre; one-shots that go when played out.
  void DetachEffects(Car& car, CarPart* const* parts, u32 count) override;
  // A free-flying copy of a detached part (or of a detached multi-part's sub-part): the part's model
  // in its wreck skin and place, a body of the debris group the quality asks for (material -1: the
  // part's own; mass 0: the definition's), its "wreck_effect" attached, a copy of the part's cover
  // (model, skin and pose at the same bone), and listed for fading by its dissolve kind.
  void SpawnDebris(Car& car, CarPart& part, CarPart* root, bool flag, i32 material) override;
  void SpawnSubPartDebris(Car& car, EngineEntity& subPart, i32 material, f32 mass) override;
  // The skin a wreck copy shows: the model's "<skin>_detach" skin for the part's skin ("default" for an
  // unnamed one, "left" for a mirrored wheel) when the model has it, else the part's own skin.
  static SkinRequest DebrisSkin(const EngineEntity& part);
  // The class of the copies a death leaves (a plain entity whose blocks are reused).
  static const ClassDescriptor& DebrisClass();
  // Registers that class (at start-up, with the presentation's install), and has each level's
  // physics make room for the copies' bodies when the level has loaded.
  static void RegisterClasses();
  // The physics world the copies' bodies join keeps room for the most copies one frame makes on top
  // of the most bodies it held (from its next step on).
  static void KeepRoomForDebrisBodies();
  // The debris group by `cl_debrisQuality`: 5 up to quality 1, 6 at 2, 7 above.
  static u32 DebrisGroup(i32 quality);
  // The fade a copy dissolves with: wheels burn as wheels, weapons as weapons, the root part of a
  // flagged loss and "dissolve_burn" parts burn, the rest dissolve plainly.
  static u32 DebrisDissolveKind(const EngineEntity& part, const CarPart* root, bool flag);
  void OutlineOff(Car& car) override;
  // The car's stealth logic is bound and hiding it. A self-destruct countdown that starts or is
  // shortened ends it as an attack without a weapon would (when firing ends it); a hit has already
  // reached the logic through the damage road.
  bool StealthActive(Car& car) override;
  // A hurt box's or hurt volume's "impact_type".
  i32 HurtMarkerType(const EngineEntity& inflictor) override;
  void DeactivateStealth(Car& car, bool byDamage) override;
  // A "nested_car" design file as a design asset: asking starts its load, and it is ready once read
  // and parsed. It is held until the kill is over (a load in flight holds its own reference, and each
  // living carrier keeps its design, below).
  bool NestedDesignLoaded(u32 designName) override;
  // The carrier's design asked for (its load starts) and kept by the car's handle until the car dies
  // or the level ends: the frame's collection of unused designs would take it before the death.
  // Past kMostKeptNestedDesigns living carriers a car keeps none (its death starts the load).
  void KeepNestedDesign(Car& car, u32 designName) override;
  void DropNestedDesign(Car& car) override;
  // The design file's car through the car spawning service: the slot's new car (the slot keeps its
  // stored design; the dead car sets it up as its nested car), else a car of no player. Null without
  // the service or when the spawn fails.
  Car* SpawnNestedCar(Car& dead, u32 designName, i32 slot, const Transform& at) override;
  void ReleaseNestedDesign() override { m_nestedDesign = CarDesignAssetRef(); }
  // The level ends: every nested design kept goes.
  void ReleaseKeptNestedDesigns();
  // The on-foot character riding in the car, and its suicide (it dies with the car).
  EngineEntity* RidingCharacter(Car& car) override;
  void CharacterSuicide(EngineEntity& character) override;
  // The units the car's deployer modules placed that still stand, and their destruction (made
  // damageable first, so their own deaths play).
  u32 DeployedObjectCount(Car& car) override;
  void DestroyDeployedObjects(Car& car) override;
  // The dead player's running kill and assist sprees end with the car.
  void DropCombatLogPlayer(i32 player) override;

 protected:
  ~GameCarDeathPresentation() = default;

 private:
  CarDesignAssetRef m_nestedDesign;
  static constexpr u32 kMostKeptNestedDesigns = 64;
  struct KeptDesign {
    EntityHandle carrier = kNoEntityHandle;
    CarDesignAssetRef design;
  };
  KeptDesign m_keptNested[kMostKeptNestedDesigns];
};
