// The level content classes that designers place on maps (traps, triggers, filters, sounds, splines,
// displays, meters), as the class registry knows them: name, base, instance size and
// alignment (16 for entities), allocator (a named object pool of 128 KB blocks for the classes placed
// by the hundred) and the reflected fields that scene files load by attribute name. Their behaviour
// is the level content's; here they are what a scene can create by name and fill from its attributes.
//
// Registration runs on the main thread at start-up (`RegisterGameEntityClasses`); the descriptors are
// filled by static initialisers before it.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Guid.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/AiAnchor.h"
#include "Game/GameEntity/AlarmTrap.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/CablePath.h"
#include "Game/GameEntity/ChainSound.h"
#include "Game/GameEntity/DecalSplinePattern.h"
#include "Game/GameEntity/DecalSplinePlacement.h"
#include "Game/GameEntity/HighStriker.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/GameEntity/CrackingEntity.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/FlyingMine.h"
#include "Game/GameEntity/Geyser.h"
#include "Game/GameEntity/NumericDisplay.h"
#include "Game/GameEntity/KinematicTrigger.h"
#include "Game/GameEntity/LandscapeEntity.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/PlasmaHoop.h"
#include "Game/GameEntity/PlasmaLaser.h"
#include "Game/GameEntity/Shredder.h"
#include "Game/GameEntity/Smasher.h"
#include "Game/GameEntity/SoundZone.h"
#include "Game/GameEntity/SplineShape.h"

// A test entity of the destruction library whose instances share one reference-counted context: the
// first instance makes it, each holds a reference, the last destruction frees it. Spawn and debug
// drawing are the base's; it makes no physics.
class alignas(16) NVBlastTestEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  NVBlastTestEntity();
  ~NVBlastTestEntity() override;
  NVBlastTestEntity(const NVBlastTestEntity&) = delete;
  NVBlastTestEntity& operator=(const NVBlastTestEntity&) = delete;
  void InitPhysics() override {}
  // The shared context's references; 0 while no instance lives (and no context exists).
  static u32 ContextReferences();
  static bool HasContext();
};

class CollisionModel;
class DebugDrawView;

// What a car driving through vegetation at `speed` m/s makes: above walking pace (1 m/s) the effect,
// whose parameter 0 is min(speed, 25) x 0.04, and the sound's "speed", the speed in km/h over 100 held
// to 1; at or below it no effect and a "speed" of 0.
struct VegetationReaction {
  bool fast = false;
  f32 effectParam = 0.0f;
  f32 soundSpeed = 0.0f;
};
VegetationReaction VegetationReactionAt(f32 speed);

// Placed trees and bushes that cars drive through. A definition that names a "drive_through_sound" or
// a "drive_through_effect" gives the entity reactions: a collision wakes it, and while cars touch it
// faster than walking pace its think step keeps one drive-through effect alive along the car's
// horizontal motion and the drive-through sound (channel 4) with the car's speed. The stopping values
// are only kept here for the vehicle code.
class alignas(16) Vegetation : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kDriveThroughSoundChannel = 4;
  static constexpr f32 kWalkingPace = 1.0f;  // m/s

  Vegetation();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Only with physics on and reactions: the trunk, a capsule of the trunk's radius and length standing
  // on the entity's origin in the vegetation collision group, a sensor that cars pass through. The
  // think step does nothing while the entity's scene item is seen by no view.
  // A model that carries its own collision gives the body instead, static in the same group.
  void InitPhysics() override;
  static constexpr i32 kCollisionGroup = 17;
  bool CreateModelBody(const CollisionModel& collision);
  // A contact (record kind 0) wakes the entity.
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;
  void Think() override;
  // The think step over the fastest car found among the contacts (speed and horizontal velocity).
  void React(f32 speed, f32 velocityX, f32 velocityZ);
  // Selected: the trunk capsule where the physics shape is (not for a model's own collision).
  void DebugDrawExtra(void* view, bool selected) override;
  void DrawTrunk(DebugDrawView& draw) const;
  static constexpr u32 kCapsuleColour = 0xFF008000u;

  f32 m_trunkRadius = 1.0f;  // "trunk_radius", metres
  f32 m_trunkLength = 1.0f;  // "trunk_len", metres
  bool m_hasReactions = false;
  EntityHandle m_driveThroughEffect = kNoEntityHandle;
  f32 m_initialStoppingImpulse = 0.0f;  // "initial_stopping_impulse"
  f32 m_stoppingForce = 0.0f;           // "stopping_force"
  bool m_usesCapsule = false;           // the trunk is the capsule, not the model's collision
};

class DebugDrawView;

// The base of the entities drawn along a spline: it holds the spline, empty from construction (none
// while no spline module is installed), released with the entity. Its local bounds are the spline's,
// kept so through the spline's change listener.
class alignas(16) SplineEntity : public BaseEntity, protected SplineChangeListener {
 public:
  static constexpr u32 kKeyColour = 0xFFFFFFFFu;
  static constexpr u32 kSampleColour = 0xFFAAAAAAu;
  static constexpr f32 kSampleBoxSize = 0.05f;  // metres
  static ClassDescriptor s_class;
  SplineEntity();
  ~SplineEntity() override;
  SplineEntity(const SplineEntity&) = delete;
  SplineEntity& operator=(const SplineEntity&) = delete;
  // The base's, then with a level element the spline reads itself from it; the local bounds are its.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  SplineShape* Spline() const { return m_spline; }
  // The spline's length (0 without one).
  f32 GetSplineLength() const;
  // The share of the length (0..1) up to the spline point nearest to the world point; 0 for an empty
  // spline or one without length.
  f32 GetSplineClosestTime01(const Vec3& worldPoint) const;
  // The world point at share t of the length (t limited to 0..1); the entity's position without a spline.
  Vec3 GetSplinePoint(f32 t) const;
  // A small box at each key (white) and at fifths of each segment (grey), in world space.
  void DebugInfo(void* view) override;
  void DrawSpline(DebugDrawView& view) const;

 protected:
  // The local bounds follow the spline's.
  void OnSplineChanged() override;
  void BoundsFromSpline();
  SplineShape* m_spline = nullptr;
};

// A level sound that lives along a spline (a river, a road, the edge of a waterfall): its cue plays
// at the spline point nearest to the listener's attenuation point, so it follows the listener along
// the line. Inside a closed spline (seen from above) it can switch the cue's panning off through
// "OverridePanMix" and hold a set of sound tags, for example to change the mix inside an area.
class alignas(16) SplineSound : public SplineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kThinkInterval = 0.1f;
  static constexpr u32 kGizmoColour = 0xFFADFF2Fu;

  SplineSound();
  ~SplineSound() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // "cueName": the cue it plays along its spline (the first linked machine's work sound when empty);
  // the old instance stops and the new cue starts. "tags": the old tags are released at once, the new
  // ones held from the next think that finds the listener inside.
  bool SetAttribute(StringView name, StringView text) override;
  // Spawn also reads "cueName" and "tags".
  bool SpawnReadsAttribute(StringView name) const override;
  // "cueName", "tags" (joined with ", ") and "relationship"; else the engine entity's.
  bool GetAttribute(StringView name, PropertyValue& value) override;
  // The base's; with a level element also the spline, "cueName" and "tags" ("@" for none), then the
  // cue starts at the entity position.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // Every 0.1 s: the cue to the nearest spline point, the pan override, the tags.
  void Think() override;
  void Remove() override;
  // The editor's marker at the sound position, of a constant size on screen (`viewScale` is the view's
  // size of one unit at the sound's distance); only when enabled and a cue plays.
  void DrawGizmo(DebugDrawView& view, bool enabled, f32 viewDistanceFactor, f32 viewScale) const;

  void StartCue();
  void SetTags(StringView text);
  void ReleaseTags();

  i32 CueInstance() const { return m_cueInstance; }
  const Vec3& SoundPosition() const { return m_soundPosition; }
  u32 TagCount() const { return m_tags.Size(); }
  u32 TagAt(u32 i) const { return m_tags[i]; }
  bool TagsActive() const { return m_tagsActive; }

  bool m_isOverridePanMix = false;  // "overridePanMix"
  String m_cueName;

 private:
  void StopCue();
  String JoinedTags() const;

  Vec3 m_soundPosition;
  i32 m_cueInstance = -1;
  Vector<u32> m_tags;  // NameTable ids
  bool m_tagsActive = false;
};

// Filters decide which entities a trigger reacts to; a trigger inverts the answer when "negate" is set.
class alignas(16) BaseFilter : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // Every entity passes the base filter.
  virtual bool Passes(EngineEntity* entity);
  bool m_negate = false;
};

// Entities of a class (or, with "exact_test", of exactly that class).
class alignas(16) FilterClass : public BaseFilter {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  FilterClass();
  // "filter_class": a name the class registry does not know is refused and changes nothing.
  bool SetAttribute(StringView name, StringView text) override;
  // A class name that does not resolve rejects every entity, with an ERROR at each check.
  bool Passes(EngineEntity* entity) override;
  String m_className;  // the base entity's class by default
  i32 m_testExact = 0;

 private:
  const ClassDescriptor* m_class = nullptr;
};

// Entities by name: "" passes everything, a "*" ends the part that must match ("gate*" passes gate,
// gate_01 and gateway), otherwise the whole name must match; an unnamed entity passes only "".
class alignas(16) FilterName : public BaseFilter {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  bool Passes(EngineEntity* entity) override;
  static bool NameMatches(StringView pattern, StringView name);
  String m_entityName;
};

struct RigidObject;

// Cloth made from the render mesh of its model: the mesh is read back, coincident vertices welded
// (SoftBodyMesh), and the soft body made from the particles, triangles, edges and bending pairs;
// "pins" (comma-separated particle indices, each an unsigned integer below the particle count) hold
// particles in place. The mesh comes from the model's first triangle list read back from the GPU
// (`ReadModelMesh`, another `TriangleMeshReader` may stand in); without one no soft
// body is made. Main thread.
class alignas(16) SoftBodyEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // The positions (w ignored) and the triangle list of the model's first triangle-list mesh; false
  // when the model has none or it cannot be read.
  using TriangleMeshReader = bool (*)(const SoftBodyEntity& entity, Vector<Vec4>& positions, Vector<u32>& indices);
  // Null puts back the default, `ReadModelMesh`.
  static void InstallMeshReader(TriangleMeshReader reader);
  // The model's first triangle-list mesh read back from the GPU (ExtractTriangleMesh).
  static bool ReadModelMesh(const SoftBodyEntity& entity, Vector<Vec4>& positions, Vector<u32>& indices);
  static constexpr u32 kDebugColour = 0xFFFFFFFFu;

  // The definition's "pins" (empty when absent), then the base's spawn, which a level node may
  // override.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base's; "pins" applies the pins again.
  bool SetAttribute(StringView name, StringView text) override;
  void InitPhysics() override;
  void ReleasePhysics() override;
  // Steps 3 to 7 of the creation over a read mesh: weld, keep particles and triangles, make the soft
  // body in the physics world and pin. False (nothing made) for a mesh that cannot be welded or a
  // world that refuses it.
  bool CreateFromMesh(const Vec4* positions, u32 positionCount, const u32* indices, u32 indexCount);
  // Every particle free again, then the listed ones pinned.
  void ApplyPins();
  // The particles between the last two physics steps (alpha 0 the previous, 1 the current); nothing
  // when their count differs from the soft body's.
  void UpdateParticles(f32 alpha);
  // The physics layer's hand-over after a step: the particles at the world's interpolation factor.
  void SyncFromPhysics(void* body) override;
  // The oriented bounds in white, and the particle mesh in white.
  void DebugInfo(void* view) override;
  RigidObject* SoftBody() const { return m_softBody; }
  const Vector<Vec4>& Particles() const { return m_particles; }
  const Vector<u32>& TriangleIndices() const { return m_triangleIndices; }

  String m_pins;

 private:
  Vector<Vec4> m_particles;
  Vector<u32> m_triangleIndices;
  RigidObject* m_softBody = nullptr;
};

// Its fields chain to the base entity's, as the spline entity has none of its own.
// Decals laid along a spline: the pattern's variants are placed along the spline by the placement
// queue (DecalSplinePlacement.h) and each placement becomes an item of the scene's decal container,
// kept in step with the entity's transform, visibility, layer mask, opacity, fade group and layering.
// Property changes and spline edits ask for a rebuild; the after-load step finishes an outstanding
// placement at once, so a loaded level shows its decals. Main thread.
//
// Item values: the definition's id as the preset, the sort key as the layer, the entity's layer mask
// | render mask as the user flags, the definition's sharpness, height and draw flags, the entity's
// opacity, and as the two opacity factors the definition's alphas scaled by the opacity and packed
// to 8 bits (each times the placement's fade factor).
class alignas(16) DecalSpline : public SplineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  ~DecalSpline() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // "layer", "sublayer", "opacity", "pattern", "spacing" (two numbers), "spacingPeriod" (decimal,
  // "0x" hexadecimal or leading-0 octal), "spacingForPattern", "fadeIn", "fadeOut", "snapEnabled",
  // "fadeGroup"; else the base's.
  bool SetAttribute(StringView name, StringView text) override;
  bool SpawnReadsAttribute(StringView name) const override;
  // "pattern", "spacingPeriod", "spacingForPattern", "spacing"; else the base's.
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void SetOpacity(f32 opacity) override;
  void ApplyHidden(bool hidden) override;
  void ApplyLayerMask() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  void OnLevelLoaded() override;
  void Remove() override;
  u16 SortKey() const { return DecalSortKey(m_layer, m_sublayer); }
  // Placements are computed again: without variants the decals go, otherwise the entity's entry in
  // the placement queue is made or marked for restart. Nothing for a removed entity.
  void RequestRebuild();
  u32 RebuildRequests() const { return m_rebuildRequests; }

  // ---- the placement queue's client ----
  // Samples the spline and sets up the walker in `job`; false without variants, with a step below
  // the walker's least or a spline that cannot be sampled.
  bool ComputePlacements(DecalPlacementJob& job) const;
  // Replaces the decal items by the placements' (nothing for a removed entity).
  void ApplyPlacements(const Vector<DecalPlacement>& placements);

  f32 AverageStep() const { return m_averageStep; }
  f32 AverageWidth() const { return m_averageWidth; }
  u64 PatternSeed() const { return m_seed; }
  const Vector<SceneItemHandle>& Items() const { return m_items; }
  const Vector<DecalPlacement>& Placements() const { return m_placements; }

  DecalSplinePatternSettings m_patternSettings;
  u32 m_rebuildRequests = 0;  // requests that reached the queue step
  i32 m_layer = 0;
  i32 m_sublayer = 0;
  f32 m_opacity = 1.0f;
  bool m_fadeIn = false;
  bool m_fadeOut = false;
  bool m_snapEnabled = false;

 protected:
  // The bounds follow the spline, and the placements are computed again.
  void OnSplineChanged() override;

 private:
  // The variants' mean extent along the spline and mean width (definitions found only).
  void DeriveAverages();
  void ClearDecals();
  void FreeItems();
  // Items' places from the entity's transform, and the bounds over the spline and the decals.
  void PlaceItems();
  void UpdateBounds();
  void ApplyItemOpacity();
  u32 ItemMask() const { return m_extraLayerMask | m_layerMask; }
  u32 ItemFadeGroup() const { return static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup); }

  u64 m_seed = 0;
  f32 m_averageStep = 0.0f;
  f32 m_averageWidth = 0.0f;
  Vector<SceneItemHandle> m_items;
  Vector<DecalPlacement> m_placements;  // one per item, in item order
};

// Registers every class of the group (each after its base).
void RegisterGameEntityClasses();
// The group's classes in registration order.
const ClassDescriptor* const* GameEntityClassList(u32& count);
