/*
 * Makes the placeable world classes known to the program and attaches their side services. One
 * start-up call registers the game entity classes, then a table of descriptors, and then hands
 * function pointers to the view, the precache table and the preview table, the latter two keyed by
 * class descriptor. Modules with registration code of their own, such as the warning volumes and
 * the 3D navigation mesh, are called towards the end. Some of their classes build on ones from the
 * table, so the table goes in before them.
 */
#include "Game/WorldEntities/WorldEntityClasses.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/AbyssCameraBox.h"
#include "Game/WorldEntities/DpsMeter.h"
#include "Game/WorldEntities/EffectZones.h"
#include "Game/WorldEntities/FootballGoal.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"
#include "Game/WorldEntities/SuddenDeathArea.h"
#include "Game/WorldEntities/ViewEffects.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/GameEntity/PhysJointEntity.h"
#include "Game/GameEntity/Touchable.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"
#include "Game/GameEntity/WaterVolume.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/AmbientSound.h"
#include "Game/WorldEntities/AttachedBeam.h"
#include "Game/WorldEntities/CarLauncher.h"
#include "Game/WorldEntities/BombSite.h"
#include "Game/WorldEntities/Cargo.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/WorldEntities/CollectableRandomEntity.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/HurtEntitiesVolume.h"
#include "Game/WorldEntities/JumpPad.h"
#include "Game/WorldEntities/LogicEntities.h"
#include "Game/WorldEntities/LootChest.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/PracticeRange.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Game/WorldEntities/SawEntity.h"
#include "Game/WorldEntities/SkillTestCheckpoint.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/WorldEntities/TagPoint.h"
#include "Game/WorldEntities/TargetDummy.h"
#include "Game/WorldEntities/Minefield.h"
#include "Game/WorldEntities/TriggerVolume.h"
#include "Game/WorldEntities/WarningVolume.h"

namespace {
// Every class a level file may name, bases before the classes built on them (a base is registered with
// its first class anyway; listing it makes it known by name even when no level uses a subclass).
ClassDescriptor* const kClasses[] = {&AnimatedEntity::s_class,
                                     &Breakable::s_class,
                                     &CollectableEntity::s_class,
                                     &Touchable::s_class,
                                     &Clip::s_class,
                                     &MapBound::s_class,
                                     &AbyssCameraBox::s_class,
                                     &PhysJointEntity_Base::s_class,
                                     &PhysSphericalJointEntity::s_class,
                                     &PathObject::s_class,
                                     &AreaClipVolume::s_class,
                                     &WaterVolume::s_class,
                                     &TriggerVolume::s_class,
                                     &Minefield::s_class,
                                     &HurtEntitiesVolume::s_class,
                                     &CollectableRandomEntity::s_class,
                                     &TagPoint::s_class,
                                     &SpawnSpot::s_class,
                                     &RoadEntity::s_class,
                                     &NavMeshBound::s_class,
                                     &NavigationHelper::s_class,
                                     &AirNavigationHelper::s_class,
                                     &Navigation3dHelper::s_class,
                                     &NavMesh3dForbiddenArea::s_class,
                                     &AmbientSound::s_class,
                                     &AttachedBeamEntity::s_class,
                                     &GateEntity::s_class,
                                     &Cargo::s_class,
                                     &BombSite::s_class,
                                     &ForbiddenArea::s_class,
                                     &SoftWallBox::s_class,
                                     &SoftWallVolume::s_class,
                                     &JumpPad::s_class,
                                     &SawEntity::s_class,
                                     &PracticeRange::s_class,
                                     &PracticeRangeTarget::s_class,
                                     &AreaEffectZone::s_class,
                                     &RandomEffectZone::s_class,
                                     &HurtEntitiesBox::s_class,
                                     &SuddenDeathArea::s_class,
                                     &RoundSuddenDeathArea::s_class,
                                     &DpsMeter::s_class,
                                     &DpsMeterSensor::s_class,
                                     &CarLauncher::s_class,
                                     &FootballGoal::s_class,
                                     &LootChestEntity::s_class,
                                     &SkillTestCheckpoint::s_class,
                                     &TargetDummy::s_class};
}  // namespace

void RegisterWorldEntityClasses() {
  // Brings in classes that are kept out of kClasses; it runs first so that they are known before
  // any from the table.
  RegisterGameEntityClasses();
  // The loop keeps the table's order, so the position of an entry is its registration order:
  // TriggerVolume goes in before Minefield and HurtEntitiesVolume.
  for (ClassDescriptor* cd : kClasses) Rtti::RegisterClass(cd);
  // These three are plain assignments: a second run stores the same pointers again, and a later
  // assignment elsewhere would replace them.
  ViewHooks().zonesAt = &EffectZones::ZonesAt;
  ViewHooks().suddenDeathAreas = &SuddenDeathArea::Views;
  ViewHooks().roundSuddenDeathAreas = &RoundSuddenDeathArea::Views;
  // What loading their definitions precaches beyond the game entity's keys.
  PrecacheHandlerTable::Register(GateEntity::s_class, &GateEntity::CollectDefResources);
  // Only the function's address is handed over here, as with the other handlers; the collecting
  // itself waits until a definition is loaded.
  PrecacheHandlerTable::Register(CollectableRandomEntity::s_class, &CollectableRandomEntity::CollectDefResources);
  PrecacheHandlerTable::Register(SawEntity::s_class, &SawEntity::CollectDefResources);
  // The handler belongs to SuddenDeathTick, not to the area class: this line and the next share
  // it, so a change to it affects what both kinds of area collect.
  PrecacheHandlerTable::Register(SuddenDeathArea::s_class, &SuddenDeathTick::CollectDefResources);
  PrecacheHandlerTable::Register(RoundSuddenDeathArea::s_class, &SuddenDeathTick::CollectDefResources);
  PrecacheHandlerTable::Register(PracticeRange::s_class, &PracticeRange::CollectDefResources);
  PrecacheHandlerTable::Register(WaterVolume::s_class, &WaterVolume::Precache);
  PrecacheHandlerTable::Register(CarLauncher::s_class, &CarLauncher::Precache);
  PrecacheHandlerTable::Register(BombSite::s_class, &BombSite::Precache);
  PrecacheHandlerTable::Register(FootballGoal::s_class, &FootballGoal::Precache);
  PrecacheHandlerTable::Register(SkillTestCheckpoint::s_class, &SkillTestCheckpoint::Precache);
  // Not a precache entry: this installs the checkpoint's track operations and takes no descriptor,
  // and it stands beside the checkpoint's own line.
  SkillTestCheckpoint::InstallTrackOps();
  PrecacheHandlerTable::Register(TargetDummy::s_class, &TargetDummy::Precache);
  // A preview set has three places that the braces fill by position, not by name, so their order
  // must be kept. A class with nothing for a place passes nullptr, as FootballGoal does for the
  // third.
  DefPreviewHooks::Register(TargetDummy::s_class, {&TargetDummy::CreatePreview, &TargetDummy::PrecachePreview,
                                                   &TargetDummy::CreateReplaceablePhysics});
  // SensorMeterPrecache is a free function, unlike the member handlers above. Its preview
  // counterpart, SensorMeterPreviewPrecache, is a separate function, so what a definition load and
  // a preview bring in is decided in two places.
  PrecacheHandlerTable::Register(DpsMeter::s_class, &SensorMeterPrecache);
  // How they are shown outside a battle.
  DefPreviewHooks::Register(PracticeRange::s_class, {&PracticeRange::SpawnPreview, &PracticeRange::PrecachePreview,
                                                     &PracticeRange::EditorBounds});
  DefPreviewHooks::Register(FootballGoal::s_class, {&FootballGoal::SpawnPreview, &FootballGoal::PrecachePreview, nullptr});
  DefPreviewHooks::Register(DpsMeter::s_class, {&DpsMeter::SpawnPreview, &SensorMeterPreviewPrecache, nullptr});
  // HighStriker spawns its own preview but precaches through the same function as DpsMeter, so a
  // change to that function reaches both.
  DefPreviewHooks::Register(HighStriker::s_class, {&HighStriker::SpawnPreview, &SensorMeterPreviewPrecache, nullptr});
  // Only the spawn function is given; the precache place is null too, so code that uses these sets
  // has to expect one with just the first entry.
  DefPreviewHooks::Register(SpeedMeter::s_class, {&SpeedMeter::SpawnPreview, nullptr, nullptr});
  RegisterLogicEntityClasses();
  // Adds the volume class and its world system. The volume builds on TriggerVolume, which the loop
  // above has already registered, and it needs no entry in kClasses because this call covers it.
  RegisterWarningVolumes();
  RegisterNavMesh3d();
  RegisterNav3dManager();  // after the mesh: made beside it, attached to it
  // The last three are component kinds and not placed classes, so they are registered through
  // their own type objects instead of the descriptor table.
  NavMeshFloodSourceComponentType::Register();
  WaterLoadTextureComponentType::Register();
  NavMeshModifierComponentType::Register();
}
