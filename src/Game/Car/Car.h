// The car entity: one assembled armoured vehicle in a level. The cabin and every welded part are child
// entities (`CarPart`); the car owns the vehicle solver object that drives its one rigid body, its
// computed parameters, its running-gear records and its per-frame state.
//
// Life: the container creates it through the class registry; its spawn reads the definition, the parts
// join through `AddPart`, `InitPhysics` creates the vehicle object and `RefreshPhysics` fills the
// compound and the running gear; each frame the think pass runs `Think` and, around every physics
// sub-step, the car update system runs `PrePhysicsUpdate` (possibly on a task-graph worker: it touches
// only this car's vehicle). `Remove` (through `ReleasePhysics`) hands the vehicle back to its pool.
// Everything else runs on the main thread.
#pragma once
#include <memory>

#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/VehiclePhysics/VehicleTypes.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarContacts.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarControl.h"
#include "Game/Car/CarDamage.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarParams.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarPresentation.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarRunningGearRecords.h"
#include "Game/Car/CarScriptState.h"
#include "Game/Car/SniperMode.h"
#include "Game/Car/CarSounds.h"
#include "Game/Entity/EntityLayerUtilities.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/RadarVision.h"
#include "Game/GameEntity/AnimatedEntity.h"

class CollisionModel;
class btCollisionShape;
struct CollisionObject;
class IVehiclePhysics;
class ConvexHullData;
struct RigidObject;
class VehicleWheel;
struct Material;
struct RunningGearParams;
class ScriptTable;
class DeployerLogic;
struct SkillTimer;
struct SpellDef;
struct SuspensionPreset;
class BitStream;
class TypeInfo;
struct DamageInfo;
struct ContactEvent;

enum class ECabinType : i32 { None = 0, Light = 1, Medium = 2, Heavy = 3 };
enum class EDeploymentMode : i32 { None = 0, Manual = 1, AutomaticAllyNear = 2 };

// One entry of the running-gear layout: the part, its unit centre (car frame, relative to the middle
// of all centres once collected) and its width.
struct RunningGearSpot {
  CarPart* part = nullptr;
  Vec3 centre;
  f32 width = 0.0f;
};

// The record of one wheel unit: the unit the vehicle made from the part, the bones its animation and
// effects use.
struct CarWheelRecord {
  i32 centreBone = -1;  // "wheel_center"
  i32 wheelBone = -1;   // "wheel"
  VehicleWheel* unit = nullptr;
  i32 fxWheelBone = -1;  // "wheel" again, where effects attach
  i32 fx01Bone = -1;     // "wheelfx_01"
  i32 fx02Bone = -1;     // "wheelfx_02"
  i32 effect = -1;       // effect and sound handles (released with the record)
  i32 sound = -1;
  f32 rimWidth = 0.0f;   // "width" × 1.8, unscaled
  bool metalSounds = false;
  EntityHandle part = kNoEntityHandle;
};

// One hit shape of a part in the car's coordinates: a box or a sphere with its surface (game material
// index) and hit flags (1 weak point, 2 high resist; a model shape's own flags otherwise).
struct CarHitShape {
  u8 kind = 1;  // CollisionShapeType: sphere, box, capsule, convex hull or triangle mesh
  Vec3 halfExtents;
  f32 radius = 0.0f;
  f32 height = 0.0f;  // capsule
  // Hull and mesh: the collision model's geometry and its scale (signs kept).
  const struct CollisionHullGeometry* hull = nullptr;
  const struct CollisionMeshGeometry* mesh = nullptr;
  Vec3 geometryScale{1.0f, 1.0f, 1.0f};
  Vec3 position;
  Quat rotation;
  i32 material = -1;
  u32 flags = 0;
};

// One convex child the car's compound pass gathers: a hull that may still take parts (open), takes no
// more (closed), is a child of the compound (committed) or holds a part that left (to delete); the body
// flag says which of a two-body part's bodies it belongs to.
enum CarShapeState : i32 { kShapeCommitted = 0, kShapeClosed = 1, kShapeDelete = 2, kShapeOpen = 3 };
struct CarShapeRecord {
  i32 state = kShapeOpen;
  ConvexHullData* hull = nullptr;  // owned: given back through ConvexHullData::Release
  i32 bodyFlag = 0;
};
// A part whose mass the vehicle holds as a point mass: at its centre-of-mass translation, or in place
// of hulls its shapes could not make (mass only).
struct CarPointMassId {
  i32 id = -1;
  bool massOnly = false;
};

enum class CarRemoteCall : u8;

enum class CarUseAction : u8 {
  Nothing = 0,
  NeedsJack = 1,
  LiftSelf = 2,
  LiftFriend = 3,
  UseTarget = 4,       // the interaction target, usable kind 2 or 3
  UseTargetKind1 = 5,  // the interaction target, usable kind 1
  UseObject = 6,
  StartRepair = 7,
  StopRepair = 8,
  ThrowRope = 9,
  StopRepairingOther = 10,
};

// What the use actions ask of the jack, the usables and the repair code (each optional).
struct CarUseHooks {
  bool (*liftingJackAvailable)(const class Car& car) = nullptr;
  void (*castJackSpell)(class Car& car) = nullptr;
  void (*liftWithJack)(class Car& lifted, class Car& helper) = nullptr;
  // The usable kind of the interaction target that accepts the car's player (0 none).
  i32 (*interactionKind)(const class Car& car) = nullptr;
  void (*useInteractionTarget)(class Car& car) = nullptr;
  // A usable object in reach that is not hostile and accepts the car; with `use` it is used.
  bool (*usableInReach)(const class Car& car, bool use) = nullptr;
  void (*repairStopped)(class Car& car) = nullptr;
  void (*throwRepairRope)(class Car& car) = nullptr;
  void (*stopRepairingOther)(class Car& car) = nullptr;
};
CarUseHooks& CarUse();

// The on-foot character's side of getting out of a car (the character code installs it): the
// character's re-enter time, the exit transform beside the car and its free-place test, and placing
// the character there with the player's control. Null: no character leaves a car.
struct CarCharacterExitHooks {
  // True when the character may get out now and the place beside the car is free; then `at` holds
  // the exit transform.
  bool (*findExit)(const class Car& car, EngineEntity& character, f64 now, Transform& at) = nullptr;
  // Puts the character at the exit transform, gives it its re-enter time and hands it the player's
  // control (slot: the car's player).
  void (*place)(EngineEntity& character, const Transform& at, f64 now, u32 slot) = nullptr;
};
CarCharacterExitHooks& CarCharacterExit();

// The steps of the think pass that the car behaviour performs (its operations are the behaviour's; the
// think pass only orders them). A hook installed by the behaviour runs each one.
enum class CarThinkStep : u8 {
  RepairState,        // authoritative: repair state and the part effect slots
  ParamScaling,       // the timed parameter scaling
  OwnerChanged,       // the owner-dependent wheel state after an owner change
  Suicide,            // authoritative: the delayed suicide has come due
  CoveredWreck,       // a wreck's covered-wreck probe
  LocalPlayerState,   // local-player state and the parts flags
  PartChanges,        // the pending part changes
  GameMode,           // the game-mode specific update
  PhysicsSleep,       // authoritative, not a wreck
  LiftingJack,        // after the physics optimisation: the jack's upright start and resting contact, the
                      // leviathan focus, the controlled entity
  TimedAction,        // the one-shot timed action
  AiActivity,         // playback or the AI and enemy memory
  PendingEffects,
  MovementLockScan,   // weapons that immobilise, channelling spells
  LocalPlayerView,    // and, authoritative, the overload damage
  RunningGearVisuals,
  PartVisuals,
  Stealth,
  Saws,
  SkillSounds,
  Animation,
  Activation,         // authoritative, not a wreck: targets and part activation
  Throttle,
  SpeedClass,
  PerkUpdates,
  PartUpdates,        // authoritative: explode components and per-part updates
  Flares,
  Sounds,             // not a wreck: the sound block
  Outline,
  Grounding,
  HeldEntities,
  Feedback,           // rumble and haptics
  RemainingEffects,
};

// What a think step knows of the frame.
struct CarThinkFrame {
  f32 dt = 0.0f;
  bool nearSound = false;
  bool midSound = false;
  bool farSound = false;
  bool onScreen = false;
  bool animate = false;
};

struct CarThinkHooks {
  void (*step)(class Car& car, CarThinkStep step, const CarThinkFrame& frame) = nullptr;
  // The effect of one of the car's seven actions, in table order.
  void (*action)(class Car& car, u32 index, const ActionCallContext& context) = nullptr;
  // The squared distance from the listener to a point (none: the point is at the listener), and from the
  // nearest view of the world (none: at the view).
  f32 (*listenerDistanceSq)(const Vec3& point) = nullptr;
  f32 (*viewDistanceSq)(const Vec3& point) = nullptr;
  // A notification the client applied, decoded (the car has applied its own part of it first).
  void (*notification)(class Car& car, const struct CarNotificationEvent& event) = nullptr;
  // A named call from the server whose effect belongs to the camera, HUD, correction or perk code (the
  // car, or none, and the call's integer).
  void (*remoteCall)(CarRemoteCall call, class Car* car, i32 value) = nullptr;
  // The behaviour's part of a physics creation: the replica's correction settings.
  void (*setupPhysicsCorrection)(class Car& car) = nullptr;
  // After a physics refresh: the level's ropes between this car and a parent or child re-attach their
  // ends, and the coupler joints of car joint skills holding one of its bodies are made again (the ropes'
  // and the joint skills' owners).
  // Whether any part with a movement effect is flagged now (its change recomputes the parameters).
  bool (*anyMovementPartFlagged)(class Car& car) = nullptr;
  void (*reattachRopes)(class Car& car) = nullptr;
  void (*rebuildJoints)(class Car& car) = nullptr;
  // The car camera jumps to the viewed car's new place after a teleport.
  void (*cameraJump)(class Car& car) = nullptr;
  // The car's own saws stop (work sounds and effects off, hits forgotten); with `release` their burn
  // effects go as well. The weapons install it; a car without saws has nothing to stop.
  void (*stopSaws)(class Car& car, bool release) = nullptr;
};
CarThinkHooks& CarThink();

// The walker and dash constants the car hands to its vehicle unchanged (the vehicle's walker controller
// reads them); the extended block counts only while its flag is set.
struct CarDriveConstants {
  bool walkerSupportFlag = false;
  i32 walkerLegCountLow = 0;
  i32 walkerLegCountHigh = 0;
  f32 walkerRotationExponentHigh = 0.0f;
  f32 walkerRotationExponent = 0.0f;
  f32 walkerTractionExponentHigh = 0.0f;
  f32 walkerTractionExponent = 0.0f;
  bool dashEnabled = false;
  f32 dash[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f};  // charge time .. push side gain, hold damping
  bool walkerRulesDisabled = false;
};
// The walker keys of a car definition into `out`: an absent key keeps what `out` holds; the eleven
// jump keys count only while "walkers_jump_enable" is true, each 0 when absent.
void ReadCarWalkerKeys(const ScriptTable& def, CarDriveConstants& out);
// The cabin's active skills (spell, shield, deployer, stealth) its definition sets up; more than one
// is logged as an ERROR and all are kept; a deployer without a deployment mode counts none, with a
// WARNING.
u32 CountCabinActiveSkills(const ScriptTable& def, StringView name, i32 deploymentMode);
// The cabin's spells ("spell_def", then "spell_def_2") that the spell definitions hold with a target
// a cabin may have, in that order, into `out` (emptied first).
void ReadCabinSpells(const ScriptTable& def, StringView name, Vector<u32>& out);
// The special collision sound the key names into `out`: "car_collision_sound" 0, "spider_collision_sound"
// 1; another text is an ERROR and gives 0; an absent key keeps `out`.
void ReadSpecialCollisionSound(const ScriptTable& def, const char* key, u8& out);

// The client correction's registration of a replica car's body; the correction system installs it at
// start-up (none: no correction).
struct CarCorrectionRegistry {
  void (*add)(EngineEntity* car) = nullptr;
  void (*remove)(EngineEntity* car) = nullptr;
  // The record's advanced blending (its rate follows the error's size) with its four coefficients, and
  // its precise boost for `seconds` (a car without a record: nothing).
  void (*configure)(EngineEntity* car, bool advanced, f32 rotCoef, f32 posCoef, f32 constCoef, f32 preciseCoef) = nullptr;
  void (*precise)(EngineEntity* car, f32 seconds) = nullptr;
};
CarCorrectionRegistry& CarCorrection();

class Car : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  Car();
  ~Car() override;

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A model that arrives or changes gives the car its centre again.
  void OnRenderModelChanged() override;
  // The centre offset := the centre of the model's box (zero without a model).
  void StoreModelCentre();
  // What a car definition needs loaded before play (CarPrecache.cpp): the game entity's assets, its
  // blow and health effects, its shield, its nested car's design, deployer, sub-entity models, perk
  // explosion, light effects, spells, perk lights, the named effects and its perks.
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  void InitPhysics() override;
  void ReleasePhysics() override;
  // The body's collision group follows whether a player has the car: 16 for a player's, 8 otherwise
  // (the physics is made before the slot is bound to a spawned player car, and a slot lets go of it).
  void RefreshPlayerCollisionGroup();
  void Think() override;
  // A rescaled car rescales its vehicle and moves every unit's mounts to its parts' bones.
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // A spawned child light whose definition sets "perk_effect" is the car's perk light: off until a
  // perk lights it.
  void OnChildSpawned(EngineEntity& child, const EntityDef* childDef) override;

  // The reflected records of the cabin-type and deployment-mode enumerations.
  static TypeInfo* GetCabinTypeType();
  static TypeInfo* GetDeploymentModeType();
  // The definition key's text through the enumeration; 0 when absent or unknown.
  static i32 ReadCarEnum(const ScriptTable& table, const char* key, const TypeInfo* type);

  // The car effect settings, made when the world systems are created (see CarEffectsSettings.h).
  static void LoadEffectsSettings();

  // The perk the car carries (see CarPerkState); placed by another car's skill.
  CarPerkState perk;
  bool IsDeployedBySkill() const { return m_deployedBySkill; }
  // A skill deployed the car: the flag, sent to the clients.
  void MarkDeployedBySkill();

  // The driver it names while that one lives, else null.
  EngineEntity* Driver() const { return Game::ResolveEntityReference(m_driver); }
  // A part with a movement effect (a rotor) is flagged now: the car flies, and its player's keys are
  // the helicopter's. Through the behaviour's hook when installed, else the flag of the last refresh.
  bool AnyMovementPartFlagged();

  // ---- parts ----
  // Welds a part where it stands: it becomes a child of the car and joins the part list (cabin first). False for a
  // part that is no `CarPart`, already listed or cannot be attached.
  // A car holds at most kMaxCarParts parts (the replicated list counts in 8 bits).
  static constexpr u32 kMaxCarParts = 255;
  bool AddPart(EngineEntity* part);
  // Drops the part from the list (it stays an entity); the next refresh takes its shapes and unit away.
  bool RemovePart(EngineEntity* part);
  // A part leaves the car with every part that thereby loses its last weld path to the car (see
  // CarStructure.cpp); damage null when it is taken off rather than destroyed. Returns the network
  // sync request's result (-1 without a network id, or when the request is refused).
  i32 RemovePart(EngineEntity* part, const DamageInfo* damage, bool removeAll);
  // A part joined the list: attach time, weld, death hook (CarStructure.cpp).
  void OnPartWelded(CarPart& part);
  bool HasPart(const EngineEntity* part) const;
  u32 PartCount() const { return m_parts.Size(); }
  CarPart* PartAt(u32 index) const;

  // ---- physics (CarPhysics.cpp) ----
  // Brings the compound, the running gear, the scale and the mass properties up to date after a change
  // of parts or scale; `full` forces the mass update and the placement pass.
  void RefreshPhysics(bool full);
  // The mass a part (or the car itself, for its chassis) brings into the compound, kg.
  f32 GetPartMass(const EngineEntity* entity) const;
  // Adds and removes the hulls and point masses of the parts; true when anything changed.
  bool SyncCollisionParts();
  const Vector<CarShapeRecord>& ShapeRecords() const { return m_shapeRecords; }
  // A static body from the definition, then static bodies for the parts that have none (props and
  // scripted cars).
  void CreateStaticPhysics();
  void CreatePartStaticBodies();
  // A static body for every car attached to this one (its children) that has no body yet.
  void CreateAttachedCarsPhysics();
  // The garage editor's body: kinematic, not simulated, mass 1000; once.
  void InitEditorPhysics();
  RigidObject* EditorBody() const { return m_editorBody; }
  // The script switches: a kinematic body (driven, not simulated) and a dominant one (dominance group
  // 2: pushed only by groups 0 to 2); kept for the next physics creation as well.
  void SetKinematicPhysics(bool on);
  void SetDominantPhysics(bool on);
  // ---- parameters into the vehicle (CarVehicleParams.cpp) ----
  // The stored parameters into the vehicle object: masses, power and drive constants, speeds, limits.
  void PushVehicleParams();
  // The three speed limits after the health bonus and the limiting entities; every frame.
  void PushSpeedLimits();
  // The limits PushSpeedLimits hands over, in km/h: forward (c), second (a), flight (b).
  struct SpeedLimits {
    f32 forward = 0.0f, second = 0.0f, flight = 0.0f;
  };
  SpeedLimits ComputeSpeedLimits() const;
  // Every wheel, track roller, leg and vertical leg sinks by the material under it (none: not at all).
  void ApplyGroundMaterialToMovers();
  // The vertical legs' tractions from their definitions and the car's modifiers, after a refresh.
  void ApplyVerticalLegParams();
  CarDriveConstants m_driveConstants;
  Vector<EntityHandle> m_speedLimitingEntities;
  bool m_speedLimitingParts = false;  // the limiting-parts flag: the list counts
  bool m_altSpeedLimitActive = false;  // the alternative third limit replaces the forward one
  IVehiclePhysics* Vehicle() const { return m_vehicle; }

  // ---- part activation (CarActivation.cpp) ----
  // An activation event of this frame (bits 1 and 2: an event that does not count).
  void AddActivationEvent(u32 word);
  // The think pass's activation: every activatable part with the count of the frame's events.
  void ProcessActivationEvents();
  void OnPartActivated(CarPart& part, u32 flags, u32 count);
  // A bot's shot that hurt an enemy: it sets off its decorations (launchers, activated decorations)
  // as its decorations' group command would; their own cooldowns pace it.
  void ShowDecorationsOnHit(const EngineEntity* hit);
  // The perk totals of an active car skill (spell, stealth, deployer or shield) from the car's parts.
  void UpdatePartPerkTotals(CarPart& part);

  // ---- parameters (CarParams.cpp) ----
  void RecalcParams();
  const CarParams& Params() const { return m_params; }
  // 1 when the car has propeller parts, else 2 with vertical-leg parts, else 0.
  u32 GetMovementType() const;

  // ---- running gear (CarRunningGear.cpp) ----
  void SetupRunningGear(bool full);
  bool AddWheel(CarPart* part, const RunningGearParams& params, u32 rearSteeringCount);
  // The other kinds' units (CarRunningGearUnits.cpp); each logs why it makes none and the next pass
  // tries again. A leg of a multi-part names its sub-part and index (none, -1 for a leg part itself).
  bool AddTrack(CarPart* part);
  bool AddHover(CarPart* part);
  // One parameter block of a hover from a definition table; the checks only log.
  void ReadHoverParams(HoverParams& out, const ScriptTable& table, const Vec3& partScale, CarPart* part) const;
  bool AddLeg(CarPart* part, CarPart* subPart, i32 subPartIndex);
  bool AddVerticalLeg(const RunningGearParams& params, CarPart* part, CarPart* subPart, i32 subPartIndex);
  bool AddPropeller(CarPart* part);
  bool AddPropellerGroup(CarPart* part);
  // The modifier-dependent values of every unit pushed into it again (the modifier set changed).
  void RefreshRunningGearParams();
  // Takes the modifier set the rules hold for the car's player when it changed, refreshes the units and
  // asks for a parts refresh (the parts read the modifiers too).
  void SyncRunningGearModifiers();
  // Eases a dropped leg's pose one step back toward rest (LegX and LegY to their minima, LegZ to the
  // middle of its range) at `speed` pose units per second; only for an entity posed by its pose
  // parameters, and only with `reset`.
  void ResetLegPose(EngineEntity* leg, bool reset, f32 speed) const;
  // Every unit's mount points again from its part's bones (the car was rescaled or its parts moved).
  void UpdateRunningGearMounts();
  // Tells the part of every wheel, leg and vertical leg that its mount moved.
  void NotifyRunningGearParts();
  // The car's place into its physics body (the vehicle's when it has one, else the body component's
  // sync) as the car travels, and into the editor's body when the car jumps.
  void PushTransformToBody();
  void PushTransformToEditorBody();
  void OnTransformMoved() override { PushTransformToBody(); }
  void OnTransformSet() override { PushTransformToEditorBody(); }
  void CollectRunningGearLayout(Vector<RunningGearSpot>& layout);
  // Marks up to four rear wheels of the kinds in `mask` (bit t for kind t); collects a layout first
  // when none is given.
  void SelectReferenceWheels(u32 mask, Vector<RunningGearSpot>* layout);
  void RefreshLegsZeroStepOffset();
  const Vector<CarWheelRecord>& Wheels() const { return m_wheels; }
  const Vector<CarTrackRecord>& Tracks() const { return m_tracks; }
  const Vector<CarHoverRecord>& Hovers() const { return m_hovers; }
  const Vector<CarLegRecord>& Legs() const { return m_legs; }
  const Vector<CarPropellerRecord>& Propellers() const { return m_propellers; }
  const Vector<CarPropellerGroupRecord>& PropellerGroups() const { return m_propellerGroups; }
  const Vector<CarVerticalLegRecord>& VerticalLegs() const { return m_verticalLegs; }
  u32 MetalSoundUnitCount() const { return m_metalSoundUnits; }
  u32 HoverPlatformCount() const { return m_hoverPlatformCount; }

  // ---- tyres and torques of running-gear parts (CarTyres.cpp) ----
  TyreGripPreset ReadTyreGripPreset(const ScriptTable& table, const DamageItems::ItemRef& item) const;
  // One preset per surface type: those the table's "tires_behaviour_preset" names, each adjusted.
  void LoadTyreBehaviourPresets(const ScriptTable& table, const DamageItems::ItemRef& item, Vector<TyreGripPreset>& out) const;
  void ApplyTyreModifiers(TyreGripPreset& preset, const DamageItems::ItemRef& item) const;
  BodyTorques ReadBodyTorques(const ScriptTable& table, const DamageItems::ItemRef& item) const;
  void ApplyBodyTorqueModifiers(BodyTorques& torques, const DamageItems::ItemRef& item) const;
  f32 GetBarrierNonlinearityCoef(const ScriptTable& table, const DamageItems::ItemRef& item) const;

  // ---- hit shapes (CarHitShapes.cpp) ----
  // The boxes and spheres of a part's collision model not on a bone, of the shape or hit usage; mode 3
  // (an enabled sub-part) leaves out the shapes flagged 0x4. Model shapes flagged 0x2 take the part's
  // "high_resist_material" when the surface table knows it. Returns how many were appended.
  u32 AddPartCollisionShapes(const EngineEntity& source, const CollisionModel* model, i32 material,
                             Vector<CarHitShape>& list, u32 mode) const;
  // The "default" and "bullet_only" boxes of the part's "hitboxes" table; boxes of zero size are left out.
  u32 AddPartHitboxes(const EngineEntity& source, i32 material, Vector<CarHitShape>& list) const;

  // The car's hit collision: one object in the level's hit world whose compound holds the hit shapes
  // of the car and its parts, kept in step with the part list (parts marked dirty go out and in again).
  void CreateHitCollision();
  void RefreshHitCollision();
  struct CarHitChild {
    EntityHandle owner = kNoEntityHandle;
    btCollisionShape* shape = nullptr;
    i32 material = -1;
    u32 flags = 0;
  };
  const Vector<CarHitChild>& HitChildren() const { return m_hitChildren; }
  CollisionObject* HitObject() const { return m_hitObject; }

  // ---- per tick (CarThink.cpp) ----
  // The drive inputs of the tick into the vehicle object (any thread; only this car's vehicle).
  void PrePhysicsUpdate(f64 dt);
  // The firing boosters push the body with their thrust under the speed fall-off and the power factor.
  void ApplyBoosterThrust();
  // Running gear that moves sideways too: an auger track, an ordinary hover (not a platform), a leg or
  // a vertical leg among the physics records (among the live parts while the car has no physics).
  // Wheels (regular or steering) among the live parts.
  bool HasMovers() const;
  // The vehicle walks: its solver drives vertical legs in a gait.
  bool IsWalker() const;
  bool HasWheelParts() const;
  // The perk and aura drive modifiers as the solver takes them.
  DriveModifiers ComputeDriveModifiers() const;

  // ---- flight (CarFlight.cpp) ----
  // Rotor propeller records whose part is a live rotor not switched off; whether a propeller part of
  // the car runs; the flight tonnage the switched-off rotors take away.
  u32 CountActivePropellers() const;
  bool HasActivePropeller() const;
  f32 StoppedPropellerLift() const;
  // The helicopter mapping of one step's inputs (after the steer and strafe swap): a player's push
  // climbs and the pitch angle sets the attitude the craft flies at; a bot's attitude term goes to the
  // vertical hold; the camera heading error yaws the craft and the driver's strafe becomes its yaw input.
  struct HelicopterInputs {
    f32 throttle = 0.0f, steer = 0.0f, strafe = 0.0f, fourth = 0.0f, pitch = 0.0f;
    f32 verticalHold = 0.0f, yaw = 0.0f;
  };
  void ApplyHelicopterInputs(HelicopterInputs& inputs, bool bot, bool noCamera, f32 headingError) const;
  // Each rotor's thrust share from its part's switching state (after the drive update).
  void UpdatePropellerThrustShares();

  // ---- control (CarControl.cpp) ----
  // The server's copy of a received control state (sanitised first); without `applyMovement` the
  // previous throttle, steer and strafe stay.
  void ApplyControlState(const CarControlState& state, bool applyMovement);
  bool IsKilled() const { return m_destroyed || (m_stateFlags & ENTITY_DEAD) != 0; }
  bool IsControlBlocked() const;
  bool IsGroupFiring(i32 group) const;
  // The value, negated when the camera at `yawDegrees` looks against the car's ground-plane forward.
  f32 CameraRelativeThrottle(f32 yawDegrees, f32 value) const;
  // Steering toward the camera direction: full lock at 40 degrees, nothing below 1/64.
  f32 CameraSteer(f32 yawDegrees) const;
  // The heading error toward the camera direction, radians (asin of the ground-plane cross product).
  f32 CameraHeadingAngle(f32 yawDegrees) const;
  bool IsBraking() const;
  // One of the car's parts asks for the handbrake (`CarPart::WantsOwnerHandbrake`).
  bool PartWantsHandbrake() const;
  Vec3 GetAimPoint(bool useTarget) const;
  // The signed drive speed of a car on wheels or tracks, else 0; the speed over the ground plane.
  f32 GetDriveSpeed() const;
  f32 GetHorizontalSpeed();
  // Control commands 3, 3 (second step), 4 and 6; a group outside 0..7 is refused.
  void StartFireGroup(i32 group);
  void FireGroupParts(i32 group, bool flag);
  // Control command 10: every shown, live part of the group runs its double-tap action; nothing while
  // the car is hidden, cannot act or has no physics body. A group outside 0..7 is refused.
  void DoubleTapGroupParts(i32 group);
  void StartFireAll(bool flag);
  void ToggleHeadlights();
  void ForceHeadlights(bool on, bool lock);
  // A player's leviathan casts the game's leviathan spells of the group that fired, each when it is not
  // running and its cooldown has passed; the frame refresh starts a slot's cooldown once its spell
  // entity is gone (also on a wreck).
  void CastLeviathanGroupSpells(i32 group);
  void RefreshLeviathanSpells();

  // ---- idle sounds, leg steps, booster lights (CarSoundGroups.cpp) ----
  struct CarIdleSoundGroup {
    u32 sound = 0;
    f32 maxDistanceSq = 0.0f;
    i32 cue = -1;
    Vector<u32> parts;
  };
  struct CarBoosterLight {
    EntityHandle part = kNoEntityHandle;
    i32 light = -1;
  };
  void RebuildIdleSoundGroups();
  void AssignLegStepSounds();
  i32 RebuildBoosterLights();
  Vector<CarIdleSoundGroup> m_idleSoundGroups;
  bool m_idleSoundGroupPerCabin = false;
  Vector<bool> m_legStepSoundsEnabled;  // parallel to the legs
  Vector<CarBoosterLight> m_boosterLights;
  u32 m_boosterLightCount = 0;
  bool m_boostersActive = false;
  u32 m_boosterEffect = 0;
  bool m_boosterLightsRebuilt = false;

  // ---- use (CarUse.cpp) ----
  // What command 5 would do now (first match: repair stops, the jack for itself or a friend, its own
  // need, the interaction target, a usable object, the repair rope, a repair start).
  CarUseAction GetUseAction() const;
  void Use();
  // The usable object the car's interaction user has found this frame (live, with its usable
  // component), else null.
  EngineEntity* GetInteractionTarget() const;
  // The interaction target's use mode when its usable component lets this car's player use it (0 when
  // there is no target or it refuses the player).
  i32 InteractionTargetKind() const;
  // Control command 11: the on-foot character riding in the car gets out beside it when the place is
  // free (CarCharacterExit's hooks do the character's side).
  void ExitCharacter();
  CarUseAction m_useAction = CarUseAction::Nothing;
  f64 m_jackCooldownEnd = 0.0;
  bool m_repairStartRequested = false;
  f32 m_repairStartTime = 0.0f;
  f32 m_repairStopTime = 0.0f;
  i32 m_controlledEntityMode = 0;

  // ---- parts refresh (CarPartsRefresh.cpp) ----
  // Everything derived from the current parts; `fullReset` when parts joined or left.
  void RefreshParts(bool fullReset);
  bool m_flightActive = false;
  // The cabins' gravity coefficient (the refresh's), handed to the vehicle every physics step.
  f32 m_gravityCoef = 1.0f;
  bool m_partsRefreshed = false;
  f32 m_torqueAvailable = 0.0f;
  f32 m_torqueLoad = 0.0f;
  u32 m_verticalLegCount = 0;
  f32 m_odometerPerk = 0.0f;
  f32 m_thresholdSpeedPerk = 0.0f;
  // The cabin's "weapon_rotation_speed_add" (degrees per second): every turret of the car turns that
  // much faster.
  f32 m_weaponRotationSpeedAdd = 0.0f;
  // The cabin's special collision sounds, alive and as a wreck ("collision_sound",
  // "wreck_collision_sound": 0 car_collision_sound, 1 spider_collision_sound).
  u8 m_collisionSoundKind = 0;
  u8 m_wreckCollisionSoundKind = 0;
  f32 m_shootingCooldownMul = 0.0f;
  f32 m_outgoingContactDamageScale = 1.0f;
  // The part lists of the refresh's second pass, rebuilt on every refresh (handles, part-list order).
  struct PartLists {
    Vector<EntityHandle> stealthDetectors, jointSkills, weapons, homingLaunchers, doubleSkills, cooldownParts,
        overheatingWeapons, perkParts, propellers;
  };
  PartLists m_partLists;
  // The powered weapon with the slowest shot that is no tracer: the one the car's aim follows.
  Game::EntityReference m_primaryWeapon = Game::kNoEntityReference;
  bool m_wheelingLegWalks = false;       // a wheeling leg is in one of its leg modes (0, 1 or 3)
  bool m_hasWeaponAmmunition = false;    // a part spends ammunition of its own or the car's
  f32 m_summedCooldown = 0.0f;           // s, over the powered cooldown parts that count for the average
  u32 m_summedCooldownParts = 0;
  u32 m_shootingCooldownParts = 0;       // powered cooldown parts (the shooting cooldown multiplier's n)
  f32 m_averageOverheatTime = 0.0f;      // s, over the overheating weapons
  // The base health of the cooldown parts and of the weapons when the parts last changed.
  f32 m_initialCooldownPartsHealth = 0.0f, m_initialWeaponsHealth = 0.0f;
  u32 m_totalSocketCount = 0;            // socket records of the car and its parts
  // The hero's "threshold_speed_and_odometer_mul" for the car's item (allowed, value, negated) and its
  // "self_calcination_dec_mul".
  bool m_heroThresholdAllowed = false;
  f32 m_heroThresholdValue = 0.0f, m_heroThresholdNegated = 0.0f, m_heroSelfCalcinationDecMul = 0.0f;
  EntityHandle m_motorSoundPart = kNoEntityHandle;

  // ---- wheel heights and suspended parts (CarWheelHeights.cpp) ----
  // A part's "tonnage_wheel_height" (its "_from_perk" form while it works in its alternate mode); 0 for
  // none or a part without a network id.
  f32 GetWheelHeight(const EngineEntity* part) const;
  bool UsesAlternateWheelHeight(const EngineEntity* part, u32 movementType) const;
  f32 ComputeMaxWheelHeight() const;
  // The movers that hang in the air below the tallest: network ids into the set-up record.
  void RebuildSuspendedParts();
  // Each frame on the authoritative car: true when the list has been out of step for 2 seconds.
  bool IsSuspendedListStale();
  // New suspension settings for a wheel (with the lift push and sound), a hover or a leg of the part;
  // false when the part is none of them.
  bool SetSuspensionTarget(EngineEntity* part, const SuspensionPreset& settings);
  f64 m_suspendedRecheckTime = 0.0;
  bool m_suspendedHold = false;
  u32 m_hoppingWheelCount = 0;

  // ---- power (CarPower.cpp) ----
  // Shares the budget (cabin output, the Leviathan bonus, the cabins' own power) among the parts that
  // consume power and counts what the powered ones use. Authoritative side only.
  static constexpr u32 kMaxPowerParts = 64;
  struct CarPowerPartRecord {
    EngineEntity* entity = nullptr;
  };
  void DistributePower(const CarPowerPartRecord* parts, u32 count);
  // The think-time form: the records from the part list (at most 64), without allocating.
  void DistributePowerNow();
  // The definition's power keys, read at spawn: "power" is the cabin's output from the start.
  void ReadPowerKeys(const ScriptTable* defTable);
  // A group of parts sharing one budget: each member's share is the budget over the count; what the
  // members that want more than that (demand x factor) take beyond it is spread over the others.
  struct PowerGroup {
    bool on = false;
    f32 budget = 0.0f;
    f32 factor = 1.0f;
    const f32* demands = nullptr;  // the members' power demands
    u32 memberCount = 0;
    f32 share = 0.0f;  // written by ComputePowerShare
    f32 extra = 0.0f;
  };
  static void ComputePowerShare(PowerGroup& group, u32 count);
  // How far a member of demand `x` is off its share (0 for an off group, no demand or no share).
  static f32 GetPowerShareFactor(const PowerGroup& group, f32 x);
  i32 m_cabinPowerOutput = 0;
  i32 m_cabinPowerMax = 0;
  i32 m_powerOnLowSpeed = 0;
  f32 m_powerOutputChangeDelay = 0.0f;   // s
  f32 m_powerOutputSpeedThreshold = 0.0f;  // m/s
  f64 m_powerChangeTime = 0.0;             // game time of the last change of output
  i32 m_nonWeaponPowerUsage = 0;
  i32 m_powerUsageByCategory[7] = {0, 0, 0, 0, 0, 0, 0};
  i32 m_powerUsageExtra[2] = {0, 0};
  bool m_modulesOff = false;         // every module part counts as switched off (PowerComponent::IsDisabled)
  bool m_powerOrderChanged = false;  // a part asked to be exhausted first; the next distribution clears it

  // ---- overload damage (CarOverload.cpp) ----
  // Each frame on the server: once a second while the car's mass with its load exceeds the critical
  // mass with load, the weight-carrying parts take damage by their "overload_damage_coef".
  void UpdateOverloadDamage();
  // The hurt parts to the clients (notification 13, from the server), the overload sound once and an
  // effect on each part; the clients' replay of notification 13 as well.
  void PlayOverloadDamageEffect(EngineEntity* const* parts, u32 count);
  f64 m_overloadCheckTime = 0.0;  // 0: check at once

  // ---- coupling and nested cars (CarCoupling.cpp) ----
  // The joints holding one of the car's couplers (registration order), every car reachable through
  // joints (this car included, the same list on every member), and on a master its slaves. The master
  // itself is m_damage.masterCar.
  struct CarCouplingState {
    Vector<EntityHandle> joints;
    Vector<EntityHandle> group;
    Vector<EntityHandle> slaves;
    bool passive = false;  // the rules keep the car idle: it neither couples nor is coupled
    f32 nestedWorkTime = 0.0f;
    f64 nestedWorkEnd = 0.0;
    u32 creationFrame = 0;  // the frame the car was made in
  } m_coupling;
  // Each frame on the server for a car that is no wreck: joins friendly cars made earlier whose
  // couplers meet, and breaks its joints whose couplers stopped working.
  void AutoCouple();
  // The depth-first walk over the joints from this car; every member gets the same list.
  void RebuildCoupledGroup();
  void SetSlavesFromGroup(const Vector<EntityHandle>& group);
  bool InCoupledGroup(EntityHandle car) const;
  // A car spawned as this car's nested car takes over its team, dye, scales and timers.
  void SetUpNestedCar(Car& nested);

  // ---- spatial queries over the car and its parts (CarPartQueries.cpp) ----
  // The part (or, for the chassis, the car) nearest to a world point: the wheels' and tracks' hit
  // shapes and the body compound's children; null, with `out.found` false and the distance at the
  // largest float, when nothing is near.
  EngineEntity* FindNearestPart(const Vec3& point, struct CarNearestPart& out) const;
  // Whether the segment touches the car or one of its parts other than `ignored`.
  bool SegmentHitsCar(const Vec3& start, const Vec3& end, const EngineEntity* ignored) const;
  // Whether the probe (in the car's frame, with its box there) sinks into the car or a part deeper than
  // 0.175 times the car's vertical scale.
  bool ShapePenetratesCar(btCollisionShape& probe, const Vec3& boxMin, const Vec3& boxMax,
                          const EngineEntity* ignored) const;
  // The car's own shot: a trace that only the car and its projectile-blocking parts stop (the source
  // part never); true on a hit.
  bool RayTestOwnCar(const Vec3& start, const Vec3& end, const EngineEntity* source, struct CarRayHit& out) const;
  // Whether the oriented box touches the car or one of its projectile-blocking parts.
  bool BoxOverlapsOwnCar(const Vec3& centre, const Quat& rotation, const Vec3& halfExtents, u32 mask,
                         const EngineEntity* source) const;

  // ---- design snapshot (CarDesignSnapshot.cpp) ----
  // The design record of the car as it stands now: kind, hero, weapon-group masks, the chassis, an
  // entry per attached part (parts hanging on another part's socket once, with their parent link) and
  // the decals, into the design record's data (which the car's design owner keeps as a Dict).
  void MakeDesignSnapshot(class Dict& design) const;
  // The last attached part with a socket that holds nothing, and that socket's index over its lists;
  // both outputs are left alone when there is none.
  void FindFreeSocket(CarPart** part, u32* socket) const;

  // ---- collision check of an assembled car (CarPartsCollision.cpp) ----
  // True when no two parts (or a part and the body) overlap deeper than 0.1925 m, no barrel is blocked,
  // no cutting blade cuts the car and no two body compound children of different parts interpenetrate.
  // With `reportAll` every failure is logged (ERROR) and every test runs; without, the first failure
  // answers false silently. `outPair` (two items) takes the last colliding pair, `outBarrel` the last
  // blocked weapon.
  bool CheckCarPartsCollision(bool reportAll, DamageItems::ItemRef* outPair, DamageItems::ItemRef* outBarrel);

  // ---- repair (CarRepair.cpp) ----
  // The replicated repair block is m_netBattle's repair fields (active, end time, kit, progress and its
  // maximum, the 2-bit interruption) with m_repairState (0 idle, 1 preparing, 2 repairing itself, 3
  // pause, 4 paying for a friend through the beam); what only the server keeps is here.
  struct CarRepairState {
    EntityHandle target = kNoEntityHandle;  // what state 2 heals
    bool usesKit = false;
    bool skipWeapons = true;  // weapons are never chosen while on
    EntityHandle beamTarget = kNoEntityHandle;
    EntityHandle beamRope = kNoEntityHandle;
    f32 beamLastProgress = 0.0f;
    // Every part the car was built with, in design order, and the parts a repair put back.
    Vector<EntityHandle> designParts{VehicleInternal::LineAllocator()};
    Vector<EntityHandle> restored{VehicleInternal::LineAllocator()};
    EntityHandle effect = kNoEntityHandle;
  } m_repair;
  bool CanStartRepair(bool usesKit) const;
  void StartRepair(bool usesKit);
  void FinishRepair();
  void StopRepairBeam();
  // The beam rope went away (its removal callback): the beam ends.
  void OnRepairBeamRemoved(EngineEntity* removed);
  // The beam to the chosen friendly car, when nothing stands between the two: it repairs itself, this
  // car pays.
  bool StartRepairBeam();
  // Whether a line from this car's centre to the target's meets nothing before the target (this car
  // and its parts never block it).
  bool RepairBeamReaches(const Car& target) const;
  // Per frame on the server, the beam first; the effect on every copy.
  void UpdateRepairBeam();
  void UpdateRepair(f32 dt);
  void UpdateRepairEffect(f32 dt);
  // Progress: the health of the car and its parts, clamped to [0, maximum].
  f32 GetRepairProgress() const;
  void SetRepairProgress(f32 progress);
  f32 MeasureRepairProgress() const;
  CarPart* ChooseRepairPart() const;
  bool PutBackRepairPart(CarPart& part);

  // ---- remote physics optimisation (CarPhysOptimization.cpp) ----
  // Each frame: the mode a client's copy of another player's car gets in the gameplay kind that asks for
  // it (0 awake and colliding, 1 awake without collision, 2 out of the simulation); applied on a change.
  void UpdatePhysOptimization(f32 dt);
  // Stores the mode and applies it to the body (also after the body is made again).
  void SetPhysOptimization(i32 mode);
  i32 m_physOptMode = 0;
  f32 m_physOptHiddenTime = 0.0f;

  // ---- ground contacts and flight (CarContacts.cpp) ----
  // The movers' contact records of the frame, their counts and the water under the car (a car with a
  // vehicle object only); `near`: in a view close by, or audible.
  void UpdateGroundContacts(bool near);
  bool AverageWaterSurface(bool near, Vec3& out) const;
  // The rotor and coaxial propellers' four points from their units (after each physics step), and the
  // rotors' shared smoke groups (leaders within 10 m take the others in).
  void GatherPropellerContacts();
  void MergePropellerSmoke();
  // Late in the think pass: airborne or not, the landing window, the air distance.
  void UpdateAirborne(f32 dt);
  CarGroundContacts m_contacts;
  bool m_liftingJackActive = false;
  f64 m_invulnerableUntil = 0.0;

  // ---- replication (CarNetState.cpp) ----
  // Channel 1 (set-up) or 0 (battle state) for the receiver the context names; other channels carry
  // nothing. The reader applies a record only once it was read whole and accepted.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The rows the definition fixes (skill timing case, cabin power), the same on both ends.
  CarNetShape NetShape() const;
  // The receiver-dependent placement test (a seam of the visibility rules: none hides nothing).
  static bool (*s_hiddenFrom)(const Car& car, i32 clientSlot);

  // ---- notifications (CarNotifications.cpp) ----
  // A one-off event from the server; a payload that is short or not valid is dropped with an ERROR
  // and changes nothing; numbers above 17 are not the car's.
  void OnEntityNotification(u32 number, BitStream& payload) override;

  // ---- placing and stepping (CarMotion.cpp) ----
  // Places the car at `position` facing `direction` (normalised when not of unit length); false, with
  // an ERROR, for a position that is not finite or a direction without length.
  bool DropToGround(const Vec3& position, const Vec3& direction);
  // Sets the transform, stops the body and, on the server, tells the clients (notification 0).
  bool SetTransformAndNotify(const Transform& transform);
  void StopBody();
  // After each physics step: the velocity, acceleration and running-gear speed readings.
  void PhysicsPostUpdate(f32 dt);
  // The legs that stand on other cars push them (first of the post-update).
  void PushCarsUnderFeet();

  // ---- parameter scaling (CarScaling.cpp) ----
  // Level scripts' size and multipliers: at once (duration 0) or as a timed change the clients hear of
  // (notification 17). Nothing without a vehicle object; a call whose size or mass multiplier is not a
  // finite value above 0 (or outside 1e-6..1e6 for the size) is refused with an ERROR.
  void ScaleParams(const ScriptTable& table, f32 duration);
  // One step of a running timed change (a replica moves only its size).
  void UpdateParamScaling();

  // ---- sounds (CarSounds.cpp) ----
  // The gearbox, motor, whine, revs, legs, hover and propeller sounds of the frame; far cars
  // (`nearSound` off) keep their gearbox but stop their loops.
  void UpdateEngineSounds(bool nearSound);
  void UpdateBrakingSounds(bool nearSound);
  // In cinematic mode the definition's "<name>_cinematic" entry when there is one, else the name's own
  // entry; null when neither names a sound.
  const char* FindCinematicSoundName(const char* key) const;
  i32 PlayCinematicAwareSound(i32 channel, const char* key);
  // "zoom" (when asked), "offload", "speed", "occlusion", "throttle" and "reverse" on the channel's cues.
  void SetMotorCueParams(i32 channel, bool withZoom, bool verticalLegs);
  CarEngineSound m_engineSound;

  // ---- presentation (CarSuspensionHitSound.cpp, CarCollisionSound.cpp, CarLockSounds.cpp,
  // CarPresentationMode.cpp, CarRumble.cpp, CarFlameRocketLights.cpp) ----
  // The camera-distance factor of the viewed player's car, (clamp(d, 2, 9) - 2) / 7; 1 for every other car.
  f32 GetSoundZoom() const;
  // Whether the car is the viewed player's entity, or hangs below it; the local player's, likewise.
  bool IsViewedCar() const;
  bool IsViewedCarOrChild() const;
  bool IsLocalCarOrChild() const;
  // The vehicle's speed scale (m/s) every sound speed is divided by; 0 without a vehicle.
  f32 VehicleSpeedScale() const;
  // The world centre of the car's bounding box.
  Vec3 GetBoundsCentre() const;
  // Starts the definition's cue under `key` on the channel, in its "_p" form for the viewed car or what
  // hangs below it (-1: none started); a name in its viewer form when asked (cut to 512 characters).
  i32 StartViewedDefSound(i32 channel, const char* key);
  static u32 ViewedCueName(const char* name, bool viewer);
  void UpdateSuspensionHitSound(bool audible);
  // A hard, fast contact of the car's side on the game material `surface` (OnCollision's sound step).
  void NoteCollisionSound(i32 surface, const Vec3& point);
  // OnCollision's sound step: an audible contact of the car's side faster than 40 km/h notes the other
  // side's game material (the default one when it has none).
  void NoteCollisionContact(const ContactEvent& contact, u32 side, f32 relativeSpeed);
  void UpdateCollisionSound(bool audible);
  void UpdateLockSounds(bool audible);
  // Shared part sounds (CarPartSounds.cpp): a part starts or joins a one-shot or a work loop by its
  // definition key (the event name from `table`, else the part's definition); -1 when none started for
  // it (it joined a running one-shot, the pools are full, the car is out of reach or hidden).
  i32 PlayPartSound(EngineEntity* part, const char* key, const ScriptTable* table, bool keep);
  void StopPartSound(EngineEntity* part, const char* key);
  // The playing cue (one-shot or loop) the part joined under its definition key; -1 when none plays.
  i32 FindPartSoundCue(EngineEntity* part, const char* key) const;
  void StopKeptSounds();
  i32 StartPartLoop(EngineEntity* part, const char* key, bool perkActive, f32 heat, i32 kind);
  void StopPartLoop(EngineEntity* part, const char* key);
  // Per frame: whether the car plays its parts' sounds at the parts (much larger than the viewed car),
  // then both lists' positions and parameters (`active` off: everything stops).
  void UpdateSoundMode();
  void UpdateSharedSounds(bool active);
  bool PartSoundGatePasses() const;
  u32 PartSoundName(EngineEntity& part, const char* key, const ScriptTable* table) const;
  i32 StartPartCue(u32 name, EngineEntity& source, bool viewed);
  void UpdateHelicopterLoop(const CarPartSoundState::Loop& node);
  // The running gear's rolling and slip cues, the tracks' work cues and the water entry (CarGroundSounds.cpp).
  void UpdateGroundSounds(bool audible);
  // The running gear's particle effects on the ground (wheels, tracks, hovers), for a car close to a
  // camera; a car that is not close releases them all. smokeFade scales the hover smoke.
  void UpdateGroundEffects(bool close, f32 smokeFade);
  void ReleaseGroundEffects();
  // The skid-mark strips of skidding wheels, tracks and vertical legs (CarSkidMarks.cpp): started, grown
  // and chained across ground changes while the car is near a camera; a car that is not near ends its
  // open strips at once. EndSkidMarks ends every open strip (leaving view, a wreck, removal).
  // The movers' physics state into their parts' animation, once a frame for a car drawn close enough
  // (CarMoverAnimation.cpp): wheel spin, steering and suspension with its bumps, the tracks' drive and
  // road-wheel spins and suspensions, and the car model's own steering pose. Visual only.
  void UpdateMoverAnimation(f32 dt);
  void UpdateSkidMarks(bool near);
  void EndSkidMarks();
  // A mark of that intensity for the mover (kind 0 wheel, 2 vertical leg) over at least `length`
  // metres and until game time `until`; false for an unknown mover.
  bool RequestSkidMark(u32 kind, u32 index, f32 intensity, f32 length, f64 until);
  // The legs' step cues on their parts (channel 22 for the viewed car, else 21), at most 10 per kind,
  // quieter the higher the foot and the faster its contact moves; the vertical legs' step cues, their
  // slipping loop and the landing one-shot. TakeLegSteps latches the legs' put-down flags once a frame.
  void TakeLegSteps();
  void UpdateLegStepSounds(bool audible);
  void UpdateVerticalLegSounds();
  i32 m_verticalLegSlippingCue = -1;
  // The vertical legs' jet effects and the car's jets loop ("vertical_leg_jets_sound"): on while the gait
  // slips (state 3), a dash or jetpack works or the movement controller thrusts; off for a car not near.
  void UpdateVerticalLegJets(bool near);
  i32 m_verticalLegJetsCue = -1;
  // 1: another mover point lies behind p along d 5 m or farther; 0: closer; 2: none within 100 m.
  i32 FindTrailingMover(const Vec3& p, const Vec3& d, bool wide) const;
  void UpdateTireAndSlipCues(i32 material, bool inWater, f32 zoom);
  void StopGroundSounds();
  // The hover and hover-platform loops and the platforms' landing (CarHoverSounds.cpp).
  void UpdateHoverSound(bool audible);
  void UpdateHoverPlatformSound(bool audible);
  // The horn (audible within 700 m) and the suicide countdown's beeps (CarSoundCues.cpp).
  void UpdateHornSound(bool audible);
  void UpdateSuicideCountdownBeeps();
  // The festival bomb's beep on channel 18 while the car carries a bomb (audible within 500 m): its
  // "phase" runs from 1 when the bomb is set to 0 when it goes off. The festival rules set the two values.
  void UpdateBombBeep(bool audible);
  f32 m_bombDuration = 0.0f;  // seconds, 0 no bomb
  f64 m_bombEndTime = 0.0;    // game time
  // The status impact sound, the missile alarm and the stealth detector of the viewed car, and the
  // cabin idle-sound groups (audible within 100 m) (CarStatusSounds.cpp).
  void UpdateImpactSound();
  void UpdateMissileAlarm();
  void UpdateStealthDetectorSound();
  void UpdateIdleSoundGroups(bool audible);
  u32 m_statusImpactSound = 0;  // the event playing on channel 44, 0 none
  bool m_missileAlarm = false;  // a homing missile is locked on the viewed car
  // The effect overlays of the car and its parts (CarEffectOverlays.cpp); the animators take the
  // blinking styles' patterns at the first update.
  void InitEffectAnimators();
  void UpdateEffectOverlays();
  void ApplyEffectOverlay(const CarOverlayFrame& frame, EngineEntity& entity);
  static CarEffectLook ComputeEffectLook(i32 kind, f32 intensity);
  // The debriefing's show pose: a propeller-only car hovers 2 m up with running rotors and is held; the
  // parts' effects are forced; the car fades in over a second.
  void SetPresentationMode(bool on);
  // Restarts the car's fade in over `seconds` (its fade record is made when it has none); the fade
  // reaches the clients with the car's state.
  void FadeIn(f32 seconds);
  // A chain sound's "speed" for the car it hangs on: the car's speed over its vehicle's top speed in
  // [0, 1]; 0 for anything but a live, unexploded car with a vehicle of positive top speed.
  static f32 ChainSoundSpeedShare(const EngineEntity* entity);
  void UpdateRumble();
  void SendContinuousRumble(f32 strength, bool braking);
  void UpdateFlameRocketLights(bool present);
  CarPresentationState m_presentation;

  // ---- wreck and removal (CarWreck.cpp) ----
  // The destroyed car becomes a wreck: silent, without running gear, in the burning look; on the
  // authoritative side its parts' maximum health scales by Car.WreckHealthScale.
  void BecomeWreck();
  // A wreck whose health effects still show (not suppressed) and that stands under cover (the world's
  // group 15 within 30 m straight above it) has them suppressed: no smoke through a roof.
  void ProbeCoveredWreck();
  // Every channel the car drives (the entity's own StopAllSounds is hidden here on purpose).
  void StopAllSounds();
  void Remove() override;
  // The wreck look on one entity: its scene item takes the burning override (nothing without a scene
  // item or the texture).
  void SetWreckMaterial(EngineEntity& entity) const;
  static void RandomizeWreckPartSpin(EngineEntity& part);
  bool m_becameWreck = false;  // the wreck flag (death, notification or net state) was acted on

  // ---- bounds (CarBounds.cpp) ----
  // The local box of the car's model and every part and sub-part model, in the car frame.
  void UpdateLocalBounds();
  // The box of the camera-lifting hit shapes (cached until the scale or hit collision changes), or the
  // local bounds when it is empty on an axis. Writes the two corners.
  void GetCameraBounds(Vec3& minimum, Vec3& maximum);
  Vec3 m_cameraBoundsMin;
  Vec3 m_cameraBoundsMax;
  bool m_cameraBoundsValid = false;

  // ---- replication relevance (CarRelevance.cpp) ----
  // For the client whose snapshot is written: whether this car's update may be held back once more
  // after `heldBack` snapshots without it.
  bool ShouldSkipReplication(const struct ClientViewRecord& view, u32 heldBack) const;
  bool SkipInSnapshot(u32 skipped) const override;
  // Whether the car cannot be seen from the camera of the client in player slot `playerIndex` (32 none).
  bool IsHiddenFromClient(i32 playerIndex) const;
  // The middle of the local bounds placed with the car's transform.
  Vec3 GetRelevanceCentre() const;
  u32 m_statusWord = 0;     // 0 while the car is in play
  i32 m_bookkeepingId = -1;  // a car the bookkeeping tracks is never hidden

  // ---- lifting jack (CarLiftingJack.cpp) ----
  // The lift (a self-lift, a friend's help with `lifter` the helping car, notification 3 on clients):
  // the need starts over, the car is thrown up and turns upright 0.1 s later.
  void LiftWithJack(Car* lifter);
  void StartLiftingJackUpright();
  // Per physics step (the pre-update): the upright turn while it runs.
  void LiftingJackUprightStep();
  // Server only: whether the car rests on an object (the first frame of a run of contacts does not count).
  void UpdateRestingContact();
  u32 CountGroundedRunningGear() const;
  u32 CountTouchingHoverJets() const;
  u32 CountRunningGear() const;
  f32 GetRunningGearRatio() const;
  bool IsLiftingJackAvailable() const;
  // Server, once per frame: the need, the help request and the friend this car would lift.
  void UpdateLiftingJackNeed();
  // The set-up record's copy of the jack state (the channel carries it).
  void MirrorJackState();
  CarLiftingJackState m_jack;
  // Game time until which the car's own friendly drones pass through it (2 s after a lift).
  f64 m_dronePassThroughEnd = 0.0;
  static constexpr f64 kDronePassThroughTime = 2.0;
  bool m_autoliftingAllowed = false;  // the car's "is_autolifting_allowed"

  // ---- aura modifiers (CarAuraModifiers.cpp) ----
  CarAuraModifiers m_auraModifiers;

  // ---- visibility, transparency, the controlled entity (CarVisibility.cpp) ----
  // Hides or shows the car and its tree for the local viewer (stealth beyond the detection radius, or a
  // forced hide); `force` applies the state even when nothing is hidden.
  void UpdateVisibility(bool force);
  bool IsStealthHiddenFromViewer() const;
  EngineEntity* GetControlledEntity() const;
  // A bot sitting in a player slot (the slot's player is a bot).
  bool IsBotWithSlot() const;
  // The enemy the car's AI currently fights, when it still resolves (none otherwise).
  EngineEntity* GetBotTarget() const;
  // Whether a bot brain of its own drives the car's weapons (none does here: the car AI's weapon
  // steps aim them).
  bool HasBotBrainWeapons() const { return false; }
  // 0 none, 1 controlling, 2 returning (for the car camera's kill-cam time), then 0.
  void UpdateControlledEntity();
  bool IsCameraInside() const;
  bool BlocksCameraView() const;
  // The transparency moves toward 0 (camera inside), 0.2 (blocking the view) or 1 by 3 per second.
  void UpdateTransparency(f32 dt, bool carCameraActive);
  void UpdateHalfGrounded(bool includeTracks);
  CarStealthState m_stealth;
  bool m_forcedHide[2] = {false, false};
  bool m_viewHidden = false;
  i32 m_perkEffectShown[2] = {-1, -1};  // the cabin perk's two effects: shown 1, hidden 0, untouched -1
  Game::EntityReference m_controlledEntity = Game::kNoEntityReference;
  f64 m_controlReturnEnd = 0.0;
  f32 m_transparency = 1.0f;
  bool m_keepOpaque = false;
  bool m_halfGrounded = false;

  // ---- perk hooks for weapons and parts (CarVisibility.cpp) ----
  bool SeesThroughWalls(const EngineEntity* target) const;
  // The car's damage value of kind 0..3, with the rat-master bonus (not for kind 3) and the broodmother's.
  f32 GetKindDamageBonus(const EngineEntity* target, u32 kind, bool applyPerk) const;
  // Server only: a part was used (a shot, a boost): perks charge, stealth may break.
  void OnPartUsed(EngineEntity* part, f32 a, f32 b, f32 c);
  void TriggerPerkComponents(EngineEntity* entity);
  bool IsInStealth() const;
  // The entity question (kills, focus locks, enemy choice and detectors ask it) is the car's stealth.
  bool IsStealthed() const override { return IsInStealth(); }
  // The spy cabin's name mask (mechanic 97): running (stack not 0) until the perk's end time; combat
  // breaks it, the rest time ("perk_time") then running. `m_nameMaskSlot` is the player-table slot
  // whose name the HUD shows (-1 none chosen; picked by the gameplay code).
  bool IsNameMaskActive() const;
  void BreakNameMask();
  u32 m_nameMaskSlot = 0xFFFFFFFFu;
  bool IsDriftBoostedPart(const EngineEntity* entity) const;
  f32 m_kindDamageBonus[4] = {0, 0, 0, 0};
  f32 m_scarletCharge = 0.0f;

  // ---- cabin perk (CarCabinPerk.cpp) ----
  void SetCabinPerk(const PerkDef* def);
  // A full parts refresh: the perks of the car's own item (its definition's and its qualifier's), the
  // staged one's component, the car's own weapon group (5 when a perk or an ability wants the key, else
  // 0), the cabin perk when the car has none, and the perk state a fresh set of parts starts from.
  void InstallCabinPerks();
  // The parts refresh's voice lines on a car that lost all its running gear or all its rotors.
  void SayMovementLoss();
  // Per frame: the outputs reset (server), the mechanic's step, the part perks, the low-health boost.
  void UpdateCabinPerk(f32 dt);
  void ResetPerkOutputs();
  void StepCabinPerk(f32 dt);
  void StepSpeedVsDamage(f32 dt);
  void StepWarmHeart(f32 dt);
  void StepWreckParasite(f32 dt);
  void AddPartPerks();
  // The activation key: the cabin perk's rule, else the car's skill.
  void ActivateCabinPerk();
  bool ActivateCabinPerkMechanic();
  void PlanPerkRepair(f32 amount, f32 duration, f32 tickLength);
  // The one-shot presentation, sent to clients as notifications 11, 12, 14 and 15 from the server.
  void CarPerkActivate();
  void CarPerkDeactivate(bool alternate, const CarPerkImpact* impact);
  void CarPerkReactivate();
  void CarPerkDeploy(const Vec3& position);
  // Per frame after the mechanic step: charge sound, HUD indicator, model parameter, work loop, activity,
  // the stage effect near a camera.
  void UpdatePerkPresentation(f32 dt);
  u32 m_perkIndicator = 0;
  f32 m_perkModelParam = 0.0f;
  f32 m_perkPartPresentation = 0.0f;  // the part perks' presentation value
  u32 m_perkEffectId = 0;             // the stage effect shown (0 none)
  CarPerkOutputs m_perkOutputs;
  CarPerkModifiers m_partPerkModifiers;  // what the part perk mechanics reported this think
  f32 m_heatTimeFactor = 1.0f;  // the heat time factor the heat perks charge by
  PerkCarModifierTable m_perkComponentModifiers;  // the perk stage machines' car-targeted modifiers
  f32 m_basePerkMaxSpeed = 0.0f;  // the car's base maximum-speed modifier
  f32 m_basePerkHeat = 0.0f;
  f32 m_speedBoost = 0.0f;  // a timed speed boost and its end
  f64 m_speedBoostEnd = 0.0;
  f32 m_speedForPerks = 0.0f;  // m/s, 0 below 0.05
  bool m_drifting = false;     // set by the drive update
  u32 m_extraMovementUnits = 0;
  struct LowHealthBoost {
    bool enabled = false;
    f32 threshold = 0.0f, amount = 0.0f;
  } m_lowHealthBoost;
  CarPerkRepairPlan m_perkRepair;
  f32 m_perkRepairTickLength = 1.0f;  // the repair tick length, seconds
  EntityHandle m_perkStealthAura = kNoEntityHandle;  // the aura the stealth-casting cabin perk made
  EntityHandle m_perkAmmoAura = kNoEntityHandle;     // the infinite-ammunition aura of the cabin perk
  bool m_activationRequested = false;

  // ---- structure refresh, sniper highlight, hover smoke (CarStructureRefresh.cpp) ----
  void OnStructureChanged();
  void ApplySniperHighlight();
  f32 GetHoverSmokeFade() const;
  void UpdateFootTriggers();  // authoritative, not a wreck
  // Damage the car or one of its parts dealt to `hit` (from their damage feedback, which the structure
  // refresh listens to): the cabin perk's charge rules and the car's dealt total.
  void OnCarDealtDamage(EngineEntity* hit, const DamageInfo& record, f32 amount);
  f32 m_totalDealtDamage = 0.0f;
  Vec3 m_referencePoint;         // in car space
  bool m_sniperHighlight = false;  // set by the sniper sight
  // True when every listed part resolves to a live entity whose physics is in place. A welded part has
  // no body of its own: its shapes join the car's compound from its model, so a part whose model is
  // still loading has none yet. An empty list counts as true.
  bool AllPartsHavePhysics() const;
  // The refresh stopped before the physics while a repair's parts lacked it: the think runs it again.
  bool m_structureWaitsOnPhysics = false;

  // ---- presentation and state operations (CarPresentationOps.cpp) ----
  bool IsLeviathanPlayerControlled() const;
  // Parts whose "always_damageable" (through the modifiers) is 0 lose their damageable flag; the car
  // keeps its own. The full form clears every part's and the car's.
  void MakeCarPartsUndamageable();
  void MakeFullUndamageable();
  // A use of `used`: notification 7 from the server, then its sound, effect and light.
  void PresentUse(EngineEntity* used);
  void UpdateInteractionUser();
  void SetHudTypeDef(const char* name);
  bool WantsDetailTexture() const;
  void UpdateDetailTexture();
  bool m_interactionStealthBlock = false;
  bool m_detailTexture = false;

  // ---- ability queries (CarAbility.cpp) ----
  bool HasAbility() const;
  bool IsAbilityReady() const;
  bool IsAbilityWorking() const;
  f32 GetAbilityWorkProgress() const;
  f32 GetAbilityCooldownProgress() const;
  bool HasInnateStealth() const;
  bool HasDeployerSpells() const;
  bool AreDeployerSpellsReady() const;
  bool HasShield() const;
  bool CanDeployShield() const;
  // The shield goes down (forced: by its entity's loss) with the deactivation presentation; the cooldown
  // starts again.
  void DeactivateShield(bool forced);
  void OnShieldEntityGone(EntityHandle entity);
  // The render item's custom word 0 for the abilities that show it (the setter is the scene's).
  void MarkAbilityRenderItem(void (*setWord)(Car& car, u32 word));
  // The activation key's skill case (deployer spells, shield, automatic deployer, innate stealth, a
  // physics skill); false when the car has none to activate. Per frame: its timers, glow and charge sound.
  bool ActivateSkill();
  void UpdateSkill(f32 dt);
  CarAbilityState m_ability;

  // ---- sniper mode toggle (SniperMode.cpp) ----
  // Per frame: the driver's sniper and second-zoom flags into switches and zoom changes, then the mode's
  // own update; nothing on a wreck.
  void UpdateSniperMode(f32 dt);
  // After a parts refresh: the first part of subtype "SniperScope", else the car, becomes the source.
  void ConfigureSniperSource();
  SniperMode m_sniperMode;
  // The first-person camera mount a design may switch on: the eye's place in car space, how fast and how
  // far the view rolls with the car, and the tip-over switch between the views (its mode is the view
  // kind, 0 first-person and 1 third-person; its state the blend mode; its transition end the blend time).
  struct FirstPersonMount {
    bool on = false;
    Vec3 offset;
    f32 rollRate = 0.2f, rollLimit = 0.3f;  // radians a second, radians
    FirstPersonSwitchState view;
    // The mount blocks the sniper scope while on with a third-person kind or a blend under way.
    bool BlocksScope() const { return on && (view.mode != 0 || view.state != 0); }
  } m_firstPersonMount;

  // ---- car hero (CarHero.cpp) ----
  // Per frame: on the server the hero's energy, target and activation by its mechanics; on a client the
  // HUD icon only.
  void UpdateHero();
  void UpdateHeroHud();
  void UpdateHeroMarks(bool due);
  CarHeroState m_hero;
  u32 m_heroHudIcon = 0;  // interned icon name, 0 none
  bool m_heroSpellWarned = false;

  // ---- leviathan focus (CarLeviathanFocus.cpp) ----
  void UpdateLeviathanFocus();
  EngineEntity* FindFocusCandidate(const Vec3& origin, const Vec3& direction) const;
  Game::EntityReference m_lockedTarget = Game::kNoEntityReference;

  // ---- debug views (CarDebug.cpp) ----
  // The entity debug pass: the base entity's drawing, the direction arrow and, for the local player's
  // car, its identity lines.
  void DebugInfo(void* view) override;
  // The repair overlay of the frame's debug text pass (with the overlay switch on, for the local
  // player's car): the HP and repair-kit bars and the friendly players' cars.
  void DrawRepairDebug(class DebugDrawView& view);

  // ---- small operations (CarUtility.cpp) ----
  // The last kill time and, for a car, its kind (1 + 2 nested + 4 deployed by a skill) in the recent
  // kills (six at most; also the owner's when this car was deployed by a skill). The kind is also the
  // frame's activation event of the crediting car, so its kill-counting decorations count the kill.
  void RecordKill(EngineEntity* victim);
  // Whether the car's gamepad aim assist may hold on `entity`: an entity marked as an aim-assist target,
  // shown, sharing a layer with the car, no friend of it, alive and outside the car's own hierarchy;
  // never while a rope held by the car's hierarchy ends at an entity whose definition sets
  // "disable_aim_assist_by_harpoon".
  bool CanAimAssistTarget(const EngineEntity* entity) const;
  bool IsLeviathanGroupAutonomous(i32 group) const;
  bool IsLeviathanGroupSemiAutonomous(i32 group) const;
  void SetLeviathanGroupAutonomous(i32 group, bool on);
  void SetLeviathanGroupSemiAutonomous(i32 group, bool on);
  // Two or more propellers, or a tail propeller, give control; a single one asks its own flight query.
  bool HasPropellerControl() const;
  // A walker launched by a skill climbing on its vertical legs, upright.
  bool IsMovingUp() const;
  // The local player's flying car: the distance straight down to the ground, twice a second (-1 none).
  void UpdateGroundDistance();
  f32 m_groundDistance = -1.0f;
  f64 m_groundDistanceTime = 0.0;
  // The linked entity goes (authoritative side).
  void RemoveLinkedEntity();
  // Keeps the zones the car spawned: with two standing, the oldest goes before the new one is listed.
  void AddConcealmentZone(EngineEntity* zone);
  static constexpr u32 kMaxRecentKills = 6;
  // What `other` (a leg standing on this car, through its body `contactBody`) does to this car's vehicle:
  // its push (`impulse` at the world `point`) and, from a non-friend that is no mine, the load along the
  // gravity axis. Nothing for a wreck, a wrecked other car, a friend, or bodies that do not collide.
  void AddContactPush(EngineEntity* other, const RigidObject* contactBody, const Vec3& impulse, const Vec3& point);
  // The one place that adds a push (unit direction, and push crossed with its arm from the centre of
  // mass, both in the world) to what the vehicle gathers for its solver.
  void AddVehiclePush(const Vec3& direction, const Vec3& torque);
  // The car's perk flag: its own perk machine's effect, or that of any attached part still standing.
  void UpdatePerkFlag();
  bool m_perkFlag = false;
  // The spot perks of the car's perk parts on what they are welded to (after every part read of a
  // refresh): protection, boosts and the damage absorbers.
  void ApplyEnginePerks();
  struct SpotPerks {
    f32 protection = 0.0f;   // added to the car's protection
    f32 engineBoost = 0.0f;  // added to the perks' engine power
    f32 boost = 0.0f;        // the car's own blast boost, as a part's spot boost is its own
  } m_spotPerks;
  // Before the car has its physics: the design's hero (a name the hero table lacks, or none, leaves the
  // car without one), which the car owns itself.
  void PrepareForDesign(u32 heroName);
  // The repair cabin's ticks that are due: restorable parts come back and heal by their share.
  void UpdateRepairCabinPerk();
  // An entity of the named definition in the world's container (null: no such definition, no
  // container, or the container refused it).
  static EngineEntity* SpawnEntityByDefName(StringView defName, EntityWorld* world, u32 layerMask,
                                            const Transform& transform, u32 flags = 0,
                                            const ClassDescriptor& requiredClass = EngineEntity::s_class);

  // ---- state queries and small setters (CarControl.cpp) ----
  f32 GetThresholdSpeedMul(bool heroBonus) const;
  f32 GetThresholdSpeedHeatInc(bool heroBonus) const;
  f32 GetThresholdSpeedCooldown(bool heroBonus) const;
  f32 GetThresholdSpeedFixedSpread(bool heroBonus) const;
  f32 GetThresholdSpeedSpearDamage(bool heroBonus) const;
  f32 GetThresholdSpeedRotationSpeed(bool heroBonus) const;
  // How far the wear of the car's weapons goes: w = the weapons' health shares weighted by their item
  // health; min((1 - w) / `Car.ThresholdHealth.WeaponCooldown`, 1); 0 without weighted weapons.
  f32 GetWeaponCooldownHealthFactor() const;
  // The health share of the live parts `pick` accepts, each weighted by its item health (0 without
  // weight), and their total weight.
  f32 WeightedPartHealth(bool (*pick)(const CarPart& part), f32& total) const;
  Vec3 GetWorldCenter() const;
  Vec3 GetFiringDirection() const;
  bool IsMovingForward();
  // The outgoing damage multiplier and the protection sum (CarStateQueries.cpp): the car's scales and
  // bonuses, its cabin perk's and its hero's shares, by the damage flags (DamageInfo kinds).
  struct DamageMulOptions {
    bool saw = false, noStance = false, shaken = false, extra = false;
  };
  f32 GetDamageMul(u32 flags, const DamageMulOptions& options) const;
  f32 GetGlobalProtection(const EngineEntity* hitPart, u32 flags) const;
  f32 GetUnshakenMul() const;
  f32 GetBlastRadiusBonus() const;
  f32 GetAimSpeedMul() const;
  bool HasMovementParts() const;
  // Hovers, legs or vertical legs (a track has no mode of its own that would count).
  bool HasNonWheelMovers() const;
  // With a vehicle: its body's mass (a body that does not move: the largest float); without: the car's
  // and its live parts' masses.
  f32 GetMass() const;
  // The car's mob definition (none for a car that is no mob) and its name ("" then).
  const struct MobDef* GetMobDef() const;
  const char* GetMobDefName() const;
  // The car core's plain factors the two sums read (neutral until its parameters set them).
  struct DamageFactors {
    f32 generalBonus = 0.0f;  // b = (1 + bonus) x a
    f32 extraMul = 1.0f;      // with the extra option
    f32 energyBonus = 0.0f;   // energy damage x (1 + bonus)
    f32 baseProtection = 0.0f;
    f32 ownProtection = 0.0f;  // counted when no part is named
    f32 aimModifier = 0.0f;
    f32 unshakenModifier = 0.0f;
  } m_damageFactors;
  // Stores the flag; on, the control state goes back to rest and a pending suicide is dropped.
  void ForceParkingBrake(bool on);
  // A velocity the body keeps for `duration` seconds (world frame); a non-finite value is refused.
  bool SetContinuousVelocity(const Vec3& velocity, f32 duration);
  void SetHealthScale(f32 scale);
  // Marks replication channel `channel` (-1: both) dirty when the car has a network id.
  void MarkNetDirty(i32 channel = -1);
  // ---- state queries and small setters (CarStateQueries.cpp) ----
  // How much of its modules the car has lost: 1 - the health share of the parts that carry the
  // "module" item tag, each weighted by its item health; 0 without weight.
  f32 GetModuleDamageShare() const;
  // The delayed suicide's acceptance without the parking-brake test: the rules allow it (battle active
  // or a gameplay of no kind, and no repair running), the suicide control is not disabled, and its
  // earliest time has come.
  bool IsDelayedSuicideAllowed() const;
  // `car_leviathanWeaponGroups` off: true; on: the car's own flag (a Leviathan's groups).
  bool UsesLeviathanWeaponGroups() const;
  // The car that deployed this one (a skill's pet), kept as a handle; read back as that handle even
  // when it went.
  EntityHandle GetOwnerId() const { return m_ownerCar; }
  void SetOwner(EntityHandle owner);
  // Whether `entity` belongs to this car: its owner handle names the car, or it is a car the car
  // deployed.
  bool Owns(const EngineEntity& entity) const;
  // The car's group; a change goes on to every entity the car owns (authoritative side). False for a
  // group out of range (nothing changes then).
  bool SetRelationshipGroup(i32 group);
  // The linked entity (0) when it still resolves; none otherwise (no second link is ever made).
  EngineEntity* GetLinkedEntity(u32 which) const;
  // The car AI's target: none when it went. Setting keeps a live entity (none for a missing, removed
  // or dead one), tells the AI its target changed and marks the replication dirty.
  EngineEntity* GetAiTarget() const;
  void SetAiTarget(EngineEntity* entity);
  // Entity flag bit 3 on the AI controller's entity (the car) and all its child entities; the value
  // stays with the AI controller, which notes that it was marked.
  void MarkAiEntityTree(const u8 (&value)[16]);
  // Every weapon of the car's parts in `group` (-1: all groups) takes `target` as its target.
  void SetGroupTarget(EngineEntity* target, i32 group);
  // Stores the flag; a car with a vehicle has its body taken out of the simulation, or put back.
  void SetFrozen(bool frozen);
  // The editor's byte on the car and on every `CarPart` below it in the child lists.
  void SetEditorFlag(u8 value);
  u8 m_editorFlag = 0;
  // Text field 0 (the shown name) or 1 (the second name), as the channel carries them; another index
  // is refused.
  bool SetTextField(u32 which, const char* text);
  // With a scene item: its world box (the local bounds placed by the transform) and its visibility mask
  // (the layer bits) into the scene's item table. Run by the think each frame.
  void UpdateSceneBounds();
  // The second forced-hide flag, and the display state updated at once.
  void SetDisplayFlag(u8 value);

  // ---- damage, suicide and death (CarDamage.cpp, CarDeath.cpp) ----
  // How much of a request the car takes (the health component's class step); its reactions after a
  // damage was applied (the hit reaction). Server only.
  void FilterDamage(const DamageInfo& request, DamageInfo& result);
  void OnDamaged(const DamageInfo& result);
  // The heroes' answers to a damage the car took: its own hero's (by its mechanics) and the dealing
  // car's (a Bomber's or, for energy damage, a Dynamo's). Server only.
  void OnHeroDamage(const DamageInfo& result);
  f32 GetSuicideDelay() const;
  // Whether a suicide may start now: the rules allow one (battle active, or a gameplay of no kind), the
  // car's suicide control is not disabled or held by the parking brake, and its earliest time has passed.
  bool AcceptsSuicide() const;
  void RequestDelayedSuicide();
  void StartSuicideCountdown(f32 delay);
  void StartSuicideFlare();
  void Suicide(bool explode, bool kickExcessiveBot, bool despawn);
  void DoSuicideExplosion(const DamageInfo& killingDamage);
  // The explosion of a car whose definition enables the final blast (in place of the suicide one).
  void DoFinalBlast();
  // The health's death callback: parts, rules, scoring, death blow, nested car, wreck or removal.
  void OnKilled(const DamageInfo& damage);
  // The death as every machine shows it; on the server it also sends notification 5.
  void PlayDeathBlow(EngineEntity* killer, const Transform& transform, const Vec3& velocity, bool showToViewer,
                     bool showEffects, bool suicide, bool leaveWreck);
  void MakeWreck(bool suicide);
  // Parts that broke off: the detach message as notification `notification` (-1: none) from the
  // server, the UI's detach information, sounds, debris and effects.
  struct DetachRecord {
    bool present = false;
    u32 value = 0;
    bool flags[3] = {false, false, false};
  };
  void DetachParts(CarPart* root, bool flag, CarPart* const* parts, u32 count, i32 material, i32 notification,
                   const DetachRecord& info);
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;
  // A live contact's hit: the clients' precise correction, the critical collision, the contact damage.
  void ContactHit(const ContactEvent& contact, u32 side, EngineEntity& other);
  // The speed the HUD and scripts show, km/h; the part list to the clients (notification 2), from the
  // server when the car has a network id.
  f32 GetSpeedKmh() const;
  // The same in m/s: the fastest of the car's movement kinds over the ground (the rotor's while it flies).
  f32 MovementSpeed() const;
  void SendPartsList();
  // The replica's physics correction from the `Client.Correction.Advanced.*` settings: advanced
  // blending where enabled (for every car, or with OnlySpectator only for the local player's or a car
  // it controls), and a precise boost of PreciseDuration seconds after a hard hit.
  void ApplyCorrectionSettings();
  void StartPreciseCorrection();
  // Every replica car with a vehicle takes the settings again (their variables changed).
  static void ApplyCorrectionSettingsToAll();
  // The health component, the death callback and the definition's damage switches (at spawn).
  void SpawnDamage();
  CarDamageState m_damage;
  i32 m_preWreckGroup = 0;  // the relationship group before the car became a wreck
  i32 m_detachPartsMaterial = -1;  // "detach_parts_material" resolved at spawn; -1 none

  // ---- state ----
  Game::EntityReference m_driver = Game::kNoEntityReference;
  bool m_occupied = false;
  bool m_replicatedLocked = false;

  // Group 1: bookkeeping and flags.
  bool m_wreck = false;
  // A wreck's rotors keep idling (their blades turn slowly) while this holds; nothing in the car sets
  // it yet, so a wreck's blades stop.
  bool m_rotorsIdleOnWreck = false;
  bool m_destroyed = false;  // health gone: the think pass only fades the wreck
  bool m_partChangePending = false;
  bool m_proxy = false;
  u32 m_carFlags = 0;  // 0x4 no radar vision, 0x20 no transparency, 0x40 cinematic, 0x100 always animate
  u32 m_spawnFlags = 0;  // bit 0: every part into as few hulls as possible; bit 3: no hit collision
  // Group 2: parameters; the dirty mark asks the think pass for a recomputation.
  CarParams m_params;
  bool m_paramsDirty = true;
  CarModifierSet m_modifiers;
  const CarModifierSet* m_modifierSource = nullptr;  // the rules' set m_modifiers copies, and its version
  u32 m_modifierVersion = 0;
  // Group 3: gameplay multipliers.
  f32 m_size = 1.0f;
  f32 m_massMultiplier = 1.0f;
  f32 m_enginePowerMultiplier = 1.0f;
  f32 m_recoilImpulseMultiplier = 1.0f;
  f32 m_outgoingImpulseMultiplier = 1.0f;
  f32 m_incomingImpulseMultiplier = 1.0f;
  f32 m_healthMultiplier = 1.0f;
  // Group 4: what the car's radar sees.
  RadarVisionList m_radarVision;
  // Group 6: running gear and the vehicle object. The car's lists take their blocks from the vehicle line
  // allocator, which keeps freed ones: the next car spawned reuses the blocks of the last one freed.
  Vector<RunningGearSpot> m_layout{VehicleInternal::LineAllocator()};
  Vector<CarWheelRecord> m_wheels{VehicleInternal::LineAllocator()};
  Vector<CarTrackRecord> m_tracks{VehicleInternal::LineAllocator()};
  Vector<CarHoverRecord> m_hovers{VehicleInternal::LineAllocator()};
  Vector<CarLegRecord> m_legs{VehicleInternal::LineAllocator()};
  Vector<CarPropellerRecord> m_propellers{VehicleInternal::LineAllocator()};
  Vector<CarPropellerGroupRecord> m_propellerGroups{VehicleInternal::LineAllocator()};
  Vector<CarVerticalLegRecord> m_verticalLegs{VehicleInternal::LineAllocator()};
  IVehiclePhysics* m_vehicle = nullptr;
  // The compound's hulls (part ids, -1 the chassis).
  Vector<CarShapeRecord> m_shapeRecords{VehicleInternal::LineAllocator()};
  Vector<CarPointMassId> m_pointMassIds{VehicleInternal::LineAllocator()};
  RigidObject* m_editorBody = nullptr;
  bool m_kinematicPhysics = false;  // the script switches "SetCarKinematicPhysics", "SetCarDominantPhysics"
  bool m_dominantPhysics = false;
  const Material* m_surfaceMaterial = nullptr;
  f64 m_physicsInitTime = 0.0;
  bool m_scaleApplied = false;
  bool m_refreshEngineLimits = true;
  Vec4 m_centreOfMass;  // the body's centre-of-mass offset in the car frame, zero without a body
  f32 m_hoverMaxHeight;
  f32 m_hoverMaxHardHeight;
  // Group 7: parts (cabin first) and the car class (1 Leviathan, 2 helicopter).
  Vector<EntityHandle> m_parts{VehicleInternal::LineAllocator()};
  u8 m_carClass = 0;
  ECabinType m_cabinType = ECabinType::None;
  EDeploymentMode m_deploymentMode = EDeploymentMode::None;
  // The cabin's own deployer (a definition with "deploy_def" or "deploy_design" and a deployment mode),
  // driven by the car's skill update; its timer is the deployer's charge and cooldown clock.
  // Both are made and freed by the car modules (`CarSkills().setUpCabinDeployer`/`releaseCabinDeployer`).
  DeployerLogic* m_deployer = nullptr;
  SkillTimer* m_deployerTimer = nullptr;
  // An automatic deployer ("automatic_ally_near" or an aura spell) and its "autodeployer_max_distance".
  bool m_autoDeployer = false;
  f32 m_autoDeployerMaxDistance = 0.0f;
  // "deployer_auraspell" and "deployer_auraspell2" as looked up (an entry stays null when unusable).
  Vector<const SpellDef*> m_deployerAuras;
  // The built-in deployer while the car has one, else null.
  DeployerLogic* GetDeployer() const { return m_ability.deployerPresent != 0 ? m_deployer : nullptr; }
  // The built-in deployer from the definition at spawn; none when it names nothing or no mode.
  void SetUpCabinDeployer(const ScriptTable& defTable);
  // Its units and preview leave, and the car has no deployer any more.
  void ReleaseCabinDeployer();
  // Group 9: suicide.
  bool m_suicidePending = false;
  f64 m_suicideTime = 0.0;
  // Group 10: a value moving toward a target over time.
  struct SmoothingPair {
    bool enabled = false;
    f32 current = -1.0f;
    f32 target = -1.0f;
    f32 rate = 0.0f;
  } m_smoothing;
  // Control state and what the controls act on.
  CarControlState m_controlState;
  bool m_parkingBrakeForced = false;
  bool m_immobilised = false;
  bool m_partBlock = false;
  bool m_controlHold = false;
  bool m_stunned = false;
  bool m_frozen = false;
  bool m_strafeMode = false;
  bool m_headlightsOn = false;
  bool m_headlightsLocked = false;
  bool m_hasHeadlights = false;
  // The car's leviathan cores, listed by a full parts refresh: once none of them lives, the car dies.
  Vector<Game::EntityReference> m_leviathanCores;
  // The loss of the running gear and of the rotors, said once: 0 never had them, 1 has had them, 2 said.
  u8 m_groundVoiceState = 0, m_propellerVoiceState = 0;
  bool m_fireTriggersSuicide = false;
  f32 m_healthScale = 1.0f;
  f32 m_thresholdSpeedModifier = 0.0f;
  f32 m_heroThresholdSpeedModifier = 0.0f;
  Vec3 m_centreOffset;  // the centre of the car model's box, in the car's frame (zero without a model)
  u8 m_weaponsFacing = 0;  // bit 0: weapons face right, bit 1: left (from the parts refresh)
  // Leviathan weapon groups: the game's control switch for the car's slot, the groups that are
  // semi-autonomous, and the focus block.
  bool m_leviathanControl = false;
  u8 m_semiAutonomousMask = 0;
  Game::EntityReference m_focusTarget = Game::kNoEntityReference;
  bool m_focusLock = false;
  bool m_focusActive = false;
  f64 m_focusEndTime = 0.0;
  // The two leviathan spell slots: cast and still running, the spell entity the cast made, and when
  // the slot may cast again.
  struct LeviathanSpellSlot {
    bool used = false;
    Game::EntityReference spell = Game::kNoEntityReference;
    f64 readyTime = 0.0;
  };
  LeviathanSpellSlot m_leviathanSpells[2];
  // Pre-update state: the perk and aura drive modifiers (filled by the perks and auras), the roll-back
  // assist, the held and immobilised-decay velocities, the velocities captured before the step.
  struct DriveModifierInputs {
    f32 perkMaxSpeed = 0.0f, auraMaxSpeed = 0.0f;
    f32 perkReverseSpeed = 0.0f, reverseSpeed = 0.0f, perkReverseSpeedMod = 0.0f;
    f32 perkHeat = 0.0f;
    f32 perkEnginePower = 0.0f, auraEnginePower = 0.0f;
  } m_driveModifierInputs;
  f32 m_rollBackAssist = 0.0f;
  bool m_airborne = false;
  Vec3 m_heldVelocity;
  f64 m_heldVelocityEnd = 0.0;
  Vec3 m_decayVelocity;
  f64 m_decayEnd = 0.0;
  bool m_decayActive = false;
  Vec3 m_capturedLinearVelocity;
  Vec3 m_capturedAngularVelocity;
  f32 m_headingAngle = 0.0f;
  // Helicopters: the attitude shift per unit of push (degrees), the yaw input and the vertical hold
  // input of the last step.
  f32 m_helicopterPitchGain = 0.0f;
  f32 m_helicopterYawInput = 0.0f;
  f32 m_verticalHoldInput = 0.0f;
  // Kills, ownership by a deploying car, spawned concealment zones.
  f64 m_lastKillTime = 0.0;
  u8 m_recentKills[kMaxRecentKills] = {};
  u32 m_recentKillCount = 0;
  bool m_nestedCar = false;
  bool m_deployedBySkill = false;
  EntityHandle m_perkLight = kNoEntityHandle;
  // The driver may not look back (the rules' script sets it; the controller reads it).
  bool m_reverseVisionBlocked = false;
  EntityHandle m_ownerCar = kNoEntityHandle;
  u8 m_autonomousMask = 0;
  Vector<EntityHandle> m_concealmentZones;
  // Lifting direction and uprighting; the timed parameter rescale.
  Vec3 m_liftDirection;
  bool m_uprighting = false;
  f32 m_rescaleStart = 1.0f, m_rescaleTarget = 1.0f, m_rescaleDuration = 0.0f;
  f64 m_rescaleEnd = 0.0;
  bool m_rescaleRunning = false;
  // The other five multipliers of a timed change (mass, engine power, recoil, outgoing, incoming).
  f32 m_rescaleFrom[5] = {1, 1, 1, 1, 1};
  f32 m_rescaleTo[5] = {1, 1, 1, 1, 1};
  // Post-step readings.
  Vec3 m_postLinearVelocity;
  Vec3 m_postAngularVelocity;
  Vec3 m_acceleration;
  Vec3 m_smoothedAcceleration;
  f32 m_wheelDriveSpeed[2] = {0.0f, 0.0f};
  f32 m_legDriveSpeed[2] = {0.0f, 0.0f};  // forward, side: what a car on legs reads
  f32 m_walkerSpeed = 0.0f;
  f32 m_rotorSpeed = 0.0f;
  f32 m_rotorClimb = 0.0f;  // the heading error handed to the drive this step
  f32 m_hoverSpeed = 0.0f;  // mean horizontal speed at the hover jets
  // Group 14: movement: the control inputs the player or AI gives, the smoothed speed, the lock.
  DriveInputs m_controls;
  bool m_brakeInput = false;
  f32 m_steeringTarget = 0.0f;
  DriveModifiers m_driveModifiers;
  f32 m_smoothedSpeed = 0.0f;
  bool m_movementLocked = false;
  u32 m_lockCounter = 0;
  i32 m_repairState = 0;
  bool m_movementPartFlag = false;
  // Group 20: slave car and ownership.
  bool m_slaveCar = false;
  i32 m_ownerPlayer = -1;
  // Group 22: four timed marks and their flag bits; the one-shot time of the timed action.
  f64 m_markTimes[4] = {0, 0, 0, 0};
  u32 m_markFlags = 0;
  u8 m_markBits = 0;        // bits 1..7
  u32 m_markCompanion = 0;  // 1152
  f64 m_oneShotTime = 0.0;
  // Visibility: within this distance of a view the model animates; forced audible cars get every
  // sound class.
  f32 m_visibilityDistance = 700.0f;
  bool m_forcedAudible = false;
  // Whether the car's scene item was drawn last frame (its world registration's visibility).
  bool m_registrationVisible = false;
  // The body is kept awake until this game time.
  f64 m_keepAwakeUntil = 0.0;
  // The heat glow of the body, 0..1: rises while the car burns, falls otherwise.
  f32 m_calcinationGlow = 0.0f;
  // Either one keeps the speed rumble of the local player's car off.
  bool m_noRumble[2] = {false, false};
  // The frame's events, emptied every frame: a fresh car's first (a kill) takes no heap block.
  InlineVector<u32, 8> m_activationEvents;
  // Group 15: the material effects' textures (noise, burning), held while the car lives.
  struct RenderTexture* m_materialFxTextures[2] = {nullptr, nullptr};
  // Think-pass outputs.
  CarThinkFrame m_lastFrame;
  // Running-gear counters.
  u32 m_metalSoundUnits = 0;
  u32 m_hoverPlatformCount = 0;
  // What the script methods keep (CarScriptState.h).
  CarScriptState m_script;
  // Fills the ammunition counters from the definition's "car_ammo" table (spawn).
  void ReadCarAmmoPools(const ScriptTable* defTable);
  // Replication channels of the car (two: 0 and 1).
  u8 m_channelCount = 0;
  u8 m_channels[2] = {0, 0};
  // Replicated state (CarNetState.cpp): the values only the channels carry, as last written or read.
  CarSetupRecord m_netSetup;
  CarBattleRecord m_netBattle;
  bool m_stateChanged = false;      // the leviathan kind, the parts, the item, the mob or the rider changed
  bool m_stateChangedSeen = false;
  bool m_partsUnchanged = true;
  bool m_hiddenFromView = false;    // the server hides the car from this client
  bool m_parametersChanged = false;
  u32 m_hornSound = 0;              // interned "horn_snd" of the horn definition (0 none)
  i32 m_mobIndex = -1;
  // The design's decals whose item the item table knows, in design order: each placement relative to
  // the chassis placement, its scale value and the item's index in the item table. Set at spawn.
  struct Decal {
    Vec3 position;
    Quat rotation = Quat::Identity();
    f32 scale = 1.0f;
    i32 itemIndex = -1;
  };
  Vector<Decal> m_decals;
  // The bot controller and whether it drove the car at its last think (the replicated AI-active state).
  CarAi m_ai;
  bool m_aiActive = false;
  EntityHandle m_linkedEntity = kNoEntityHandle;
  EntityHandle m_equippingPart = kNoEntityHandle;
  u8 m_cabinPowerThreshold = 0;

  // ---- equipping in battle (CarEquip.cpp) ----
  // A part of `item` (an item text) placed at a world position, attached to the car at bone 0; null
  // (logged) for a removed car, an unknown item or a failed creation, null without a message for an
  // empty item. A replica car is a broken invariant.
  CarPart* EquipCarPart(const char* item, const char* dye, const Vec3& worldPosition, bool mirrored);
  // Brawl slot 0..6 emptied (empty item) or refilled at the definition's "brawl_equip_pos"; false on
  // any error (the old part is gone by then).
  bool EquipBrawlCarPart(i32 slot, const char* item, const char* dye);
  // The first part in list order (the car's own sockets first) with a free cargo socket, and that
  // socket; null when none.
  EngineEntity* FindFreeCargoSocket(u32* socketIndex) const;
  // Every socket of the car and its parts refreshed, and the cargo sockets counted (the parameter
  // recalculation runs it).
  void RefreshPartSockets();
  // The camera corrections of the parts collected again (CarCameraCorrections.cpp; the parameter
  // recalculation runs it).
  void RebuildCameraCorrections();
  u32 m_cargoSocketCount = 0;
  // The part whose equip effect shows until m_equipEffectEndTime (game time, 0: none).
  Game::EntityReference m_equipEffectPart = Game::kNoEntityReference;
  f64 m_equipEffectEndTime = 0.0;

  // ---- mob scaling (CarMobScale.cpp) ----
  // A mob's outgoing damage and health scales recomputed in full (nothing for a car of no mob
  // definition); `skipRecalculation` leaves the derived parameters to the caller (a design spawn).
  void RefreshPveMobScale(bool skipRecalculation);
  f32 m_mobDamageScale = 1.0f;
  f32 m_mobHealthScale = 1.0f;
  f32 m_baseHealthFactor = 1.0f;
  f32 m_effectiveHealthFactor = 1.0f;  // base health factor x mob health scale

 private:
  void ReleaseWheelRecord(CarWheelRecord& record);
  // Destroys the compound pass's hulls and forgets the point masses (the vehicle goes with them).
  void ClearShapeRecords();
  // A part id whose shapes and masses must leave the compound: the part is gone, no longer listed (the
  // part list's handles, sorted), or running gear of a wreck. The chassis (-1) never is.
  bool IsStaleCompoundId(i32 id, const Vector<EntityHandle>& listed) const;
  // The kinematic and dominant switches onto a new vehicle body.
  void ApplyBodySwitches();
  // Small or flagged cars sweep their body: a sphere of 0.2 of the body box's smallest edge, from 0.9 of
  // it (after a rescale, that edge times the square root of the smallest scale factor); others do not.
  void SetBodySweep(bool rescaled);
  // Every running-gear record hands its unit back to the vehicle and forgets it (the lists stay).
  void ReleaseRunningGearUnits();
  // A part's value through the car's modifier set under `key` (unchanged when no modifier applies).
  f32 ModifiedValue(f32 value, const char* key, const DamageItems::ItemRef& item) const;
  // The factor of the part's perk "traction_mul" (1 without a perk).
  f32 PerkTractionFactor(const DamageItems::ItemRef& item) const;
  // The hit shapes of a part, or of one of its sub-parts (its model shapes then under the part's id, its
  // hitboxes under its own); mode 3 (an enabled sub-part) leaves out the shapes flagged 0x4.
  void AddPartToHitCollision(EngineEntity& part, EngineEntity* subPart, u32 mode);
  // Every live sub-part of a multi-part part, and their own hit collision on bones.
  void AddSubPartsToHitCollision(CarPart& part);
  // The shapes of the entity's collision model that sit on bones: hit objects of its own that follow
  // its animation (once).
  void CreateBoneHitCollision(EngineEntity& entity);
  void AddHitShapes(const Vector<CarHitShape>& shapes, EntityHandle owner);
  CollisionObject* m_hitObject = nullptr;
  Vector<CarHitChild> m_hitChildren{VehicleInternal::LineAllocator()};
  bool m_ownHitShapesAdded = false;
  CarModifierTarget ModifierTarget(const DamageItems::ItemRef& item, bool* known) const;
};

// The collision groups the line-of-sight rays of the replication test stop at.
constexpr u32 kCarOcclusionMask = 14;
// Whether something in those groups, other than the car's own body (and `other`'s, when given), stands on
// the line from `from` to `to` (false without a physics world).
bool CarSightBlocked(const Car& car, const Vec3& from, const Vec3& to, const Car* other = nullptr);
// How often a car's update goes to a client: every u-th snapshot, by squared distance, whether it is in
// front of the camera and seen, and the long-range table of rules state 5.
u32 CarReplicationInterval(f32 d2, bool inFront, bool visible, bool longRange);
// What a booster part tells its light: the "light" element index (-1 none), whether either activity
// byte is set, its effect id.
struct CarBoosterLightInfo {
  i32 lightElement = -1;
  bool active = false;
  u32 effect = 0;
};
// What the refresh's sound and light lists ask of the cabins, the sound system, boosters and models.
struct CarSoundGroupHooks {
  u32 (*cabinIdleSound)(const EngineEntity& part) = nullptr;  // "idle_sound" of its cabin, 0 none
  f32 (*cueMaxDistance)(u32 sound) = nullptr;
  void (*stopCue)(i32 cue) = nullptr;
  bool (*boosterLight)(const EngineEntity& part, CarBoosterLightInfo* out) = nullptr;  // false: no booster
  bool (*keepsModelParam)(const CarPart& part) = nullptr;
  bool (*setModelParam)(EngineEntity& entity, f32 value) = nullptr;
};
CarSoundGroupHooks& CarSoundGroups();
// The model parameter on the entity and its whole tree, depth first (parts that keep theirs skipped).
void SetModelParamRecursive(EngineEntity* entity, f32 value);

// A single propeller part's own flight query, from the car modules (the rotor's state is the
// HelicoptersPropeller part's).
struct CarPropellerStateHooks {
  bool (*flightQuery)(const EngineEntity& part) = nullptr;
};
CarPropellerStateHooks& CarPropellerStates();

// The critical mass a car with `additionalMass` of load may carry before it is overloaded: the plain
// critical mass below 1 kg of load, else the load rule's slope between it and the mass limit.
f32 CriticalMassWithLoad(f32 criticalMass, f32 additionalMass, f32 massLimit);
// The perk multiplier rule: base x (1 + m) for m >= 0, base / (1 - m) below.
f32 ApplyPerkMultiplier(f32 base, f32 m);
// What the parts refresh asks of the item definitions, weapons and modules (each optional).
// A weapon as the parts refresh weighs it.
struct CarRefreshWeaponFacts {
  bool tracerShot = false;         // its active shot description launches a tracer
  f32 launchSpeed = 0.0f;          // m/s of its active shot (0: none)
  bool carAmmo = false;            // it draws on one of the car's ammunition pools
  f32 refillTime = 0.0f;           // s, "ammo_refill_time"
  bool refillForAverage = false;   // its ammunition's refill time counts in the car's average cooldown
  f32 shootingCooldown = 0.0f;     // s, "shooting_cooldown"
  bool spendsAmmunition = false;   // anything but an own store bound to nothing
};
struct CarRefreshHooks {
  void (*torque)(const Car& car, f32* available, f32* load) = nullptr;
  bool (*isHoppingWheel)(const EngineEntity& part) = nullptr;
  // What the refresh learns of a weapon part (false: the part is no weapon).
  bool (*weaponFacts)(const EngineEntity& part, struct CarRefreshWeaponFacts* out) = nullptr;
  bool (*isStealthDetector)(const EngineEntity& part) = nullptr;
  // The scaling row's value for a part (`ScalingTable::FindRow` of the car's scaling table and score:
  // the player-count entry plus the weapon or mover entry of the item's category), the multiplier of
  // the health scale the part reads. The economy definitions install it.
  f32 (*scalingValue)(const Car& car, const CarPart& part) = nullptr;
  EngineEntity* (*motorSoundCabin)(const Car& car) = nullptr;
  bool (*isWeapon)(const EngineEntity& part) = nullptr;
  // Each live part's own parameters read again once the refresh is done (the weapons' car and part
  // terms: ammunition pools, heat contributors).
  void (*partParams)(CarPart& part) = nullptr;
  // The physics skills' rebuild at the end of every parts refresh, and their part of a damage with flag
  // bit 3 on the authoritative car.
  void (*physicsSkills)(Car& car, bool fullReset) = nullptr;
  void (*physicsSkillDamage)(Car& car) = nullptr;
  // A contact of the authoritative car with another entity: the skills that shove what the car rams
  // (the contact point and normal on the other, the normal pointing at the car; the speed between them).
  void (*physicsSkillRam)(Car& car, EngineEntity& other, const Vec3& point, const Vec3& normal, f32 relativeSpeed) = nullptr;
  // The viewer's voice line on another car that lost its running gear (31 friend, 32 enemy) or its
  // rotors (33, 34), with the car as its "target" (none: nobody speaks).
  void (*movementLossSentence)(Car& car, u32 sentence) = nullptr;
};
CarRefreshHooks& CarRefresh();

// What the wheel heights ask of the modules and parts (each optional; none: no alternate mode, no
// physics skill running, no hover suspension change).
struct CarWheelHeightHooks {
  bool (*hoverActive)(const Car& car, const EngineEntity& part) = nullptr;
  bool (*wheelAlternate)(const EngineEntity& part, u32 movementType) = nullptr;
  // A wheeling leg's mode counter (0 and 1 leg modes, 2 and 3 wheel modes); below 0 for a part that
  // is not of the wheeling-leg class. The running-gear pass reads it too.
  i32 (*wheelingLegMode)(const EngineEntity& part) = nullptr;
  bool (*physicsSkillActive)(const Car& car) = nullptr;
  void (*hoverSuspension)(Car& car, EngineEntity& part, const SuspensionPreset& settings) = nullptr;
  // A wheel part's own suspension for its current shape, taken over the definition's when a wheel unit
  // is made (false: the definition's).
  bool (*wheelSuspension)(const EngineEntity& part, SuspensionPreset* out) = nullptr;
};
CarWheelHeightHooks& CarWheelHeights();
// The lift push's share for a car with that many hopping wheels: min((6 / max(1, n))^2, 1).
f32 CarLiftPushFactor(u32 hoppingWheels);

// What the remote physics optimisation asks of the views and the spectator (each optional): the
// smallest squared distance from a point to a camera of a view drawn this frame (none: no view, so
// everything is far), the observed player's slot, whether the car's scene item was visible in the last
// drawn frame (none: visible), and the client's visible game layers.
struct CarPhysOptimizationHooks {
  f32 (*drawnViewDistanceSq)(const Vec3& point) = nullptr;
  i32 (*observedSlot)() = nullptr;
  bool (*sceneItemVisible)(const Car& car) = nullptr;
  u32 visibleLayerMask = 1;
};
CarPhysOptimizationHooks& CarPhysOptimization();

// Whether the player slot is played by a bot (the player table answers; without it none is).
bool IsBotSlot(i32 slot);

// What a car's death tells: whether a record is there, the killer's slot and three flags.
struct CarDeathRecord {
  bool present = false;
  i32 killerSlot = -1;
  bool flags[3] = {false, false, false};
};
void WriteCarDeathRecord(BitStream& out, const CarDeathRecord& record);
// A short stream leaves `out` not present (false).
bool ReadCarDeathRecord(BitStream& in, CarDeathRecord& out);

// Couples `slave` behind `master` now (the slave is moved so that its coupler lies on the master's);
// false, changing nothing, for a car coupled with itself, cars that are not friends, share no layer,
// lack a body, have no coupler pair or are already in one group. With `ownDamage` false the slave's
// damage goes to its master. Server only.
bool CoupleCars(Car& master, Car& slave, bool ownDamage);
// A joint joins both its cars' joint lists and their groups; its removal takes it out again and, when
// the slave outlives the joint, hands each side's slaves to the master still in its group.
void RegisterJointWithCars(EntityHandle joint);
void UnregisterJointFromCars(EntityHandle joint);
// After a joint without the slave-survives flag is gone: each of its cars whose master no longer lists
// it in its group ends (a suicide without explosion).
void EndCutOffSlaves(EntityHandle carA, EntityHandle carB);
// The dye of that name on the entity's dyeing component (none: left alone).
void ApplyDyeByName(const char* name, EngineEntity& entity);
// What the repair asks of the ropes, the stealth and skills, and the physics queries (each optional:
// no rope holds the car, a beam shows no rope, a part's place is always free).
struct CarRepairHooks {
  bool (*heldByHostileRope)(const Car& car) = nullptr;
  // A repair began: the innate stealth goes off, skill links are released, hopping wheels flip.
  void (*repairStarted)(Car& car) = nullptr;
  EntityHandle (*createRope)(Car& from, Car& to) = nullptr;
  void (*detachRope)(EntityHandle rope) = nullptr;
  // Something other than the car stands where the destroyed part's design places it.
  bool (*placementBlocked)(const Car& car, const CarPart& part) = nullptr;
};
CarRepairHooks& CarRepair();
// The use action's, the scripts' and the think pass's way into the repair (with the car's hooks).
void InstallCarRepairHooks();
// The script's "CheckCarPartsCollision" onto the check (with the car's hooks).
void InstallCarPartsCollisionCheck();
// What the design snapshot asks of the hero definitions, the cover component and the decals (each
// optional: no hero name, empty covers, no decals).
struct CarSnapshotDecal {
  u32 name = 0;  // interned decal name
  Vec3 first;
  Vec3 second;
  f32 value = 0.0f;
};
struct CarSnapshotHooks {
  const char* (*heroName)(const Car& car) = nullptr;
  const char* (*coverName)(const EngineEntity& part, u32 index) = nullptr;
  bool (*decalAt)(const Car& car, u32 index, CarSnapshotDecal* out) = nullptr;
};
CarSnapshotHooks& CarSnapshot();
// What FindNearestPart answers: the entity, the closest points on it and on the probe, the distance.
struct CarNearestPart {
  Vec3 pointOnPart;
  Vec3 pointOnProbe;
  EngineEntity* entity = nullptr;
  f32 distance = 3.4028235e38f;
  bool found = false;
};
struct CarRayHit {
  Vec3 point;
  Vec3 normal;
  EngineEntity* entity = nullptr;
  f32 distance = 0.0f;
  bool hit = false;
};
// Whether the segment touches one of the entity's hit shapes in the car's hit collision (a box test
// first, then the exact ray); an entity whose rotation is not of unit length is passed over (ERROR).
bool HitShapesIntersectSegment(const Car& car, const EngineEntity& entity, const Vec3& start, const Vec3& end);
// The car of an entity, null when it is none.
Car* AsCar(EngineEntity* entity);
// The car above an entity: the entity itself when it is a car, else its first car ancestor; null for
// none.
Car* GetOwnerCar(EngineEntity* entity);
// Quadrocopters and turrets are autonomous; a car when it is a slave car; anything else, null
// included, is not.
bool IsAutonomousUnit(EngineEntity* entity);
// The car a player slot controls, null when its entity is none or no car.
Car* GetPlayerCar(i32 slot);
// The player slot this client shows: -1 on a machine without a local player (a server views nobody),
// else the spectated player while one is spectated, else the local player's own.
i32 GetClientViewedSlot();
// The game material of a car or car part's first hit shape in its car's hit collision; -1 when none.
i32 GetEntityGameMaterial(EngineEntity* entity);
// Appends the car to its world's car update system once.
void RegisterCarForUpdate(Car* car);
// The script operations and hooks of in-battle equipping and the parts' sockets.
void InstallCarEquipping();
void RemoveCarEquipping();
// The mob scaling's script operation.
void InstallCarMobScale();
void RemoveCarMobScale();
// The adventure offer of a car: its script methods and its block of the car's network state.
void InstallCarAdventure();
void RemoveCarAdventure();

// Hits on a car's hit object resolve to the part whose shape was hit (the physics layer's hit-box owner
// table); installed with the car's hooks.
void InstallCarHitBoxOwners();
void RemoveCarHitBoxOwners();
// The car's answers to the game systems (is-car, every car of a world, the pre-step); the game logic
// installs them at its start and takes them away at its end.
void InstallCarHooks();
// The process-wide set-up switch that part spawning sets while it equips a car: the running-gear pass
// then places the parts as on a full pass (off).
void SetCarPartSetupSwitch(bool on);
bool CarPartSetupSwitch();
// The think pass's trace line, one per car and frame (off).
void SetCarThinkTrace(bool on);
void RemoveCarHooks();
// The presentation's think steps (sounds, rumble, rocket lights); InstallCarHooks runs them.
void InstallCarPresentationHooks();
void RemoveCarPresentationHooks();
// A client's horn from the server's notification (InstallCarPresentationHooks runs it).
void InstallCarSoundCueNotifications();
void RemoveCarSoundCueNotifications();
