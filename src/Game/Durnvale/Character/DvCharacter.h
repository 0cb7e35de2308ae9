// `DvCharacter`: the on-foot character, a player's avatar out of the car or an AI mob. It moves through a
// capsule character controller of the level's physics world, steered by its frame input
// (`DvCharacterControlState`) in the step callbacks that its world system runs around each physics step; its
// frame update keeps stamina, warming, regeneration and queued impulses, and chooses the animation
// activity. Only the authoritative side (no-authority flag clear) decides; a client copy shows
// replicated state.
//
// Main thread, except the physics pre- and post-steps, which may run for many characters at once on
// the task graph: a step writes only its own character and controller and reads of the others only
// what no step writes (positions, wanted velocities of the previous step, groups).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/DvCharacterParams.h"
#include "Game/Durnvale/Character/WarmingLook.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/RadarVision.h"

class BitStream;
class CharacterControllerInterface;
class CVar;
class DebugDrawView;
struct ContactEvent;
struct DamageInfo;
struct DvCharacterNetRecord;
class DvCharacterBehaviorController;
class DvCharacterWeapon;
struct RenderTexture;
struct AnimatedEntityProxyComponent;
struct JiggleGroupDesc;

// State flag of a character sitting in a car.
constexpr u8 kEntityInCar = 0x20;
struct EntityDef;
struct HealthComponent;
class ScriptTable;
struct PreservedAssetSet;

struct DvFlock;
struct DvFlockState;

// A push queued for the next frame update: from a remote call, the uncontrolled flight or a hit.
struct ImpulseRecord {
  Vec3 direction;
  Vec3 point;
  i32 bodyIndex = -1;  // -1: the root body
  i32 level = 0;       // compared with the definition's resistance level as unsigned values
  f32 scale = 0.0f;
};

// The character's action states: 0 free locomotion, then one action at a time; 6 requests none.
enum DvActionState : i32 {
  kActionFree = 0,
  kActionJump = 1,
  kActionFlying = 2,
  kActionLand = 3,
  kActionJetpack = 4,
  kActionDead = 5,
  kActionNone = 6,
};

// What a car that touches the character tells it, read by the car side of the contact.
struct CarHitInfo {
  EngineEntity* car = nullptr;
  Vec3 velocity;
  Vec3 forward{0.0f, 0.0f, -1.0f};
  f32 mass = 0.0f;
  RigidObject* body = nullptr;  // the car's rigid body, pushed back on a kind-0 contact when dynamic
};

// What a character asks of the systems of its level that are not built yet: the car side of a
// contact, the animation without a model of its own, the level's scripts, the push sound of its
// surface and the kill camera. Each may stay null (the neutral answer beside it).
struct DvCharacterHooks {
  // Whether the entity is a car and, when it is, its motion (false: no car reaction).
  bool (*carHit)(EngineEntity* other, CarHitInfo* out) = nullptr;
  // Whether the character's model has a sequence of the activity (true).
  bool (*hasActivity)(const EngineEntity* character, i32 activity) = nullptr;
  // Whether the activity played once has finished (null: at once, as without an animation).
  bool (*activityFinished)(const EngineEntity* character) = nullptr;
  // A character spawned on the authoritative side: the level's scripts hear of it (none).
  void (*spawned)(EngineEntity* character) = nullptr;
  // The character's surface material's collision sound at its centre, volume 0..1 (none).
  void (*pushSound)(EngineEntity* character, f32 volume) = nullptr;
  // The in-battle car editor's HUD panel of the character's world (GameplayCarEditorSystem::DrawHudPanel),
  // drawn with the HUD of a character whose input the editor owns (none).
  void (*carEditorPanel)(const EngineEntity* character, DebugDrawView& view) = nullptr;
  // The local player's kill camera on `subject`, following `killer` (may be null) (none).
  void (*killCamera)(EngineEntity* subject, EngineEntity* killer) = nullptr;
};
DvCharacterHooks& CharacterHooks();

// The tuning of every on-foot character from the global `DvCharacterSettings` table (speeds in m/s).
struct DvCharacterSettings {
  bool orientInCamDir = false;
  bool stopOnDamage = true;
  f32 onDamageSpeedCoef = 0.5f;
  f32 painAnimationChance = 0.33f;
  f32 suicideCountdownT = 1.0f;       // 0..10 s
  f32 suicideCountdownR = 0.834323f;  // 0.1..1
  // The local player's own character keeps the input it predicted instead of the server's copy.
  bool controlPrediction = false;
  CharacterCorrectionSettings correction;
  bool correctionDraw = false;
  f32 correctionNoControlsInterpolation = 0.1f;
  f32 deathRagdollDuration = 5.0f;
  f32 deathDissolveDuration = 0.5f;
  f32 fallStateDuration = 1.0f;
  f32 minPushSpeed = 30.0f * 0.2777778f;
  f32 maxPushSpeed = 150.0f * 0.2777778f;
  f32 minPushImpulse = 1.0f, maxPushImpulse = 60.0f;
  f32 pushImpulseCoef = 1.0f;
  f32 pushCarMass = -1.0f;
  f32 pushCharacterMass = 100.0f;
  f32 minPushSpeedCollisionSound = 5.0f;  // km/h
  f32 blowEffectChance = 1.0f;
  bool dismembermentEnable = true;
  f32 enterCarTimeout = 1.0f;  // s
  // Where a character gets out of a car, in the car's frame: beside its left flank, a little up.
  Vec3 exitCarOffset{-2.5f, 0.2f, 0.0f};
  // After getting out, the character may not get out of a car again before this many seconds.
  f32 reenterCarDelay = 1.0f;
  // Suppresses death ragdolls and their effects (no key of the table: kept over a load).
  bool noDeathRagdolls = false;

  // Resets the shared record to the defaults, then reads the global table's keys over them (each one
  // optional; a key of another type keeps its default); a missing table is logged.
  static void Load();
};
DvCharacterSettings& CharacterSettings();

class DvCharacter : public BaseEntity, public IAnimatedEntity {
 public:
  static ClassDescriptor s_class;
  // Seconds after the last sprinting frame (or a jump) before stamina recovers.
  static constexpr f32 kSprintRecoveryDelay = 2.0f;

  DvCharacter();
  ~DvCharacter() override;

  // ---- spawn, removal, hiding ----
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The class's precache: the base entity's, the effects of the definition, each listed weapon's by
  // its class, the jetpack effect and the ragdoll's death effect.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  void Remove() override;
  // The definition's jetpack entity attached to the character (authoritative side only); its death
  // starts the uncontrolled flight.
  void SpawnJetpack(const ScriptTable& definition);
  // The definition's `has_animation`, `IK` table and `has_jiggles`: the IK and jiggle records, and the
  // proxy record linking them (and the animation, once its model is set) when there is any of them.
  void CreateAnimationComponents(const ScriptTable& definition);
  // The definition's `skin_name` looked up in the model; a mesh item takes it. The skin index is the
  // one found, 0 when none was; without a name to look up, the item's own.
  void ApplyDefinitionSkin(const ScriptTable* definition);
  // The renderer's word for the items of on-foot characters.
  static constexpr u32 kCharacterSceneItemParam = 3;
  void OnJetpackDestroyed(f64 now);
  // Hides or shows the character and its children; shown, its weapons stay hidden until the frame's
  // weapon step draws the one in hand.
  void SetHiddenRecursive(bool hidden);

  // ---- behaviour ----
  // The tree `name` drives the character from now on (its AI think switched on, children included);
  // an empty name or null removes its tree (true). False on a replica, without behaviour trees, or
  // when the scheduler refuses the tree.
  bool SetBehavior(const char* name, const ScriptTable* parameters);
  // The controller of the character's tree, null without one.
  DvCharacterBehaviorController* BehaviorController() const;

  // ---- physics ----
  // The capsule controller in the body maker's world; false without a body maker (nothing to report)
  // or, with an ERROR, when none could be made.
  void InitPhysics() override;
  bool InitCharacterPhysics();
  void ReleasePhysics() override;
  // The hit objects of the model's collision data (its hit-group shapes, each on its bone) in the
  // world's hit world, the shapes shots and body-part damage find; nothing without either, or while
  // the character holds hit objects already. Shared with the jetpack entity, whose hit objects take the
  // material of its definition's "physics" table (`material` -1: each shape's own).
  static void BuildHitCollision(EngineEntity& entity, i32 material = -1);
  // Before and after each physics sub-step of `dt` seconds (the controller takes the walk displacement
  // once per sub-step); nothing without a controller.
  void OnPhysicsPreStep(f32 dt);
  void OnPhysicsPostStep(f32 dt);
  void OnCollision(const ContactEvent& event, u32 side, u32 otherSide) override;
  // The entity was placed or moved from outside the steps: the controller goes there and starts over.
  void OnTransformSet() override { PlaceController(); }
  void OnTransformMoved() override { PlaceController(); }
  // After the post-step, on the step's thread: the body record follows the controller, and the state
  // the neighbours' next flocking reads is published (also into `state`, the world's flocking block).
  void SyncBodyRecord();
  void PublishStepState(DvFlockState& state);
  // On the main thread: the entity takes the body's place (the scene, children and hit shapes follow).
  void TakeBodyPose(const Vec3& position, const Quat& rotation);
  // Both, from the body as it is now.
  void SyncFromController();
  // On a replica: this frame's share of the server's correction goes into the body, the controller
  // and the character's own transform (nothing without a correction record or a body).
  void ApplyPhysicsCorrection(f32 dt) override;
  // A car touched the character; `normal` is the direction the car pushes it, `kindZero` a contact
  // that begins.
  void OnCarHit(const CarHitInfo& car, const Vec3& normal, bool kindZero);
  f32 GetCurrentMaxSpeed() const;
  bool IsAiming() const;
  bool CanJump() const;
  // Kills the character with its own health (authoritative only).
  void Suicide();
  // Out of the scene box (the landscape's, else 8192 x 2048 x 8192 m about the origin, widened by
  // 15 m and 100 m more upwards) at a 5 s check: suicide.
  void CheckSceneBounds(f64 now);
  // The controller's gravity from the world's and the definition's, zero while the jetpack flies.
  void ApplyGravity();

  // ---- network state ----
  // The character's own record alone (it carries its own placement), see DvCharacterNetState.h.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The record of the character as it stands; a non-finite value goes out as zero (one ERROR).
  DvCharacterNetRecord CaptureNetRecord();
  // A replica takes an accepted record.
  void ApplyNetRecord(const DvCharacterNetRecord& record, const SnapshotContext& context);
  // The jetpack flag and its effect's persistence; the controller loses its gravity while it is set.
  void SetJetpackActive(bool active);
  // The player's sprint toggle: while it is on the character sprints as if the sprint key were held
  // (the same limits apply); a second toggle turns it off.
  void ToggleSprint() { m_sprintToggled = !m_sprintToggled; }

  // ---- death ----
  // The health component's death of the character (authoritative): the blow-away decision, "OnKilled"
  // here and to the clients, removal.
  void OnDeath(const DamageInfo& request, f64 now);
  // Every machine: the killed sound, hiding, the ragdoll (or the no-ragdoll effect), the kill camera.
  void OnKilled(bool ragdoll, u32 damageFlags, u32 killerNetworkId);
  void InvokeOnKilled(bool ragdoll, u32 damageFlags, u32 killerNetworkId);
  EngineEntity* SpawnDeathRagdoll();
  // Collision groups of a ragdoll's bodies: a car's kill, any other.
  static constexpr i32 kRagdollHitByCarGroup = 19;
  static constexpr i32 kRagdollGroup = 5;
  // The material-effect look a death ragdoll's item takes (with the ragdoll's burning texture).
  static constexpr u32 kRagdollFadeLook = 3;
  // The character's place and bone pose into the ragdoll when their models have as many bones (ERROR
  // and the ragdoll's own pose otherwise).
  void CopyPoseTo(EngineEntity& ragdoll) const;
  // The ragdoll's bodies go on with the character's motion and the impulses it had not yet taken.
  void PushRagdoll(EngineEntity& ragdoll);
  // The ragdoll manager's removal: the definition's "remove_effect", then removal.
  static void RemoveWithEffect(EngineEntity* entity);
  // While a suicide countdown runs: the beeps, faster and faster, and the final one.
  void UpdateSuicideBeeps(f64 now);
  void PlayPushSound(f32 speed, f64 now);
  // A push from outside (a shield keeping the character out): the collision push becomes `push` (m/s;
  // a value that is no number is refused), which the movement steps take and decay.
  void Push(const Vec3& push);
  bool IsLocalPlayerCharacter() const;

  // ---- remote calls: each handler runs on every machine, the invoke runs it here (unless remote
  // only) and sends it from the server to the clients in game message 164 ----
  void OnJump(const Vec3& velocity);
  void InvokeJump(const Vec3& velocity);
  // The authoritative jump request: false when refused (no jumping, no ground, busy, tired).
  bool Jump(f64 now);
  void OnPhysicsAddImpulse(const Vec3& point, const Vec3& direction, f32 scale, i32 level, i32 bodyIndex);
  void InvokePhysicsAddImpulse(const Vec3& point, const Vec3& direction, f32 scale, i32 level, i32 bodyIndex);
  void OnEnterCar();
  void InvokeEnterCar();
  // The authoritative request of a player's character to drive the car: a live, unlocked car without a
  // driver or player of its own becomes the player's, the character its driver, and "EnterCar" goes
  // out. False (nothing changed) when any of that does not hold.
  bool TryEnterCar(EngineEntity* car, f64 now);
  void OnExitCar(const Vec3& position);
  void InvokeExitCar(const Vec3& position);
  // The exit from a car (the car's control command 11): the transform beside the car where this
  // character would stand, and whether it may get out there now (its re-enter time has come and its
  // bounds there touch neither the ground nor a body). False leaves it in the car.
  bool FindCarExit(const class Car& car, f64 now, Transform& at) const;
  // Out of the car at `at`: its re-enter time, "ExitCar" to everyone, the slot's control.
  void LeaveCar(const Transform& at, f64 now, u32 slot);
  f64 ReenterCarTime() const { return m_reenterCarTime; }
  // The hit marker this character's player sees and hears (this character is the attacker), its sound
  // on the channel below.
  static constexpr i32 kHitMarkerSoundChannel = 52;
  void OnEnemyCharacterHit(bool head, const Vec3& position);
  // `player` below 32: that player alone (run here when it is the local one); 32 or more: here and all.
  void InvokeOnEnemyCharacterHit(u32 player, bool head, const Vec3& position);
  // Damage by body part: the damage computation's class step for a character target.
  void ApplyBodyPartDamage(const DamageInfo& request, DamageInfo& result);

  // ---- weapons: one weapon entity per slot type, the active one shown ----
  // From the definition's "weapons" list (a replica gets its list from the net state).
  void InitWeapons(const ScriptTable& definition);
  // A weapon of that definition attached at its "weapon_bone" ("weapon"); null, with an ERROR, when
  // none could be made.
  DvCharacterWeapon* SpawnWeapon(const char* name);
  // Slot index or -1; true when the active slot changed.
  bool SelectWeapon(i32 index);
  // The weapon into its slot (replacing what was there) and active; false when it could not be made.
  bool EquipWeapon(const char* name);
  DvCharacterWeapon* WeaponAt(i32 slot) const;
  // Whether the body faces where the character wants to aim, within 5 degrees.
  bool IsFacingTarget() const;
  // The frame's hand-over to the active weapon: its state record (the fire input passes only while
  // the body faces the target).
  void UpdateWeaponState();
  // The active weapon shown in the hand and the others put away (their sounds stopped on the
  // authoritative side, which keeps which one is drawn).
  void UpdateWeaponVisibility();
  // The model item's material effect shows the tint record at that intensity (a model that is no
  // mesh item shows nothing). A warming of 0 writes nothing, so the last look stays.
  void SetWarmingLook(const WarmingLookRecord& record, f32 intensity);
  // The weapon attached at its bone (the root without one) with unit scale.
  void HoldWeapon(DvCharacterWeapon& weapon);

  // ---- frame update ----
  void Update(f32 dt, f64 now);
  void QueueImpulse(const ImpulseRecord& impulse);
  void OnDamaged(const DamageInfo& request, f32 damage, f64 now);

  // ---- animation ----
  // The model's animation, for a definition with `has_animation` (otherwise nothing is made): the
  // activities play on it. Null drops it.
  void SetAnimationModel(const AnimModel* model);
  Game::EntityAnimationComponent* Animation() const { return m_animation; }
  const AnimPose* AnimationPose() const { return m_animationPose; }
  // The record linking the animation, IK and jiggles, null without one.
  AnimatedEntityProxyComponent* AnimationProxy() const;
  // The model's jiggle groups, for a character with a jiggles record (after SetAnimationModel).
  void SetJiggleGroups(const Vector<JiggleGroupDesc>& groups);
  // The frame's animation: the state, the IK chains that hold an attached character, the pose.
  void UpdateAnimation(f32 dt);
  void UpdateAnimationState();
  // A new render model: the animation starts over on its model.
  void OnRenderModelChanged() override;
  // The jiggles step first (once a frame), then the children follow.
  void UpdateChildTransforms(bool moved) override;
  // The locomotion activity for the character's state and horizontal speed `v`.
  i32 ChooseLocomotionActivity(f32 v) const;

  // ---- debugging ----
  // The entity's debug view, then, for the local player's character, the text block at the upper
  // left, and the wanted velocities as arrows.
  void DebugInfo(void* view) override;
  void DrawDebugInfo(DebugDrawView& view) const;
  // The arrow of `v` (nothing for 0.1 m/s or less), 0.3 of it long, from half a metre above the feet.
  void DrawDebugArrow(DebugDrawView& view, const Vec3& v, u32 argb) const;
  // The character HUD, for the local player's character or one attached under it: health and stamina
  // bars, the weapon slots, the usable object ahead with its progress.
  void DrawHud(DebugDrawView& view) const;
  // The HUD's texts at the usable object ahead: its two texts and, while this player uses it, the time
  // left.
  void DrawUsableObject(DebugDrawView& view) const;
  // The local player's entity is the character or one of its parents.
  bool IsUnderLocalPlayer() const;

  // ---- state, public for the systems and tests that read it ----
  bool IsDead() const { return (m_stateFlags & ENTITY_DEAD) != 0; }
  bool IsAuthoritative() const { return !IsReplica(); }
  // Owned by a player slot that is not a bot.
  bool IsPlayerControlled() const;
  CharacterControllerInterface* Controller() const { return m_controller; }
  // The feet position of the controller's capsule (the entity's own without one).
  Vec3 BodyPosition() const;
  Quat BodyRotation() const;
  f32 BodyYaw() const;

  const EntityDef* m_ragdollDef = nullptr;
  DvCharacterParams m_params;
  f64 m_regenResumeTime = 0.0;
  DvCharacterControlState m_control;
  CharacterControllerInterface* m_controller = nullptr;
  RigidObject* m_body = nullptr;
  f32 m_shapeOffset = 0.0f;              // height of the capsule's centre above the feet
  Vec3 m_controllerScale = Vec3::One();  // the entity's scale the capsule was made for
  // The entity's scale as the steps read it: copied before the pre-steps when it changed, so that the
  // steps never read the transform the main thread writes after every step.
  Vec3 m_stepScale = Vec3::One();
  // The characters of the world, set by its system (only when it changes, as the scale above).
  const DvFlock* m_neighbours = nullptr;
  i32 m_surfaceMaterial = -1;
  // What the pre-step writes, side by side and on lines of their own: the steps run on other threads
  // while the entity's sync after the post-steps and the frame update work on the rest of the
  // character on the main thread, and a line both write would travel between them on every step.
  char m_stepPad0[64] = {};
  Vec3 m_wantedVelocity;
  Vec3 m_rawWantedVelocity;
  Vec3 m_flockingSteering;
  f32 m_turnStep = 0.0f;
  f32 m_speedLimit = 0.0f;
  f32 m_horizontalSpeed = 0.0f;
  f32 m_facingYaw = 0.0f;
  Vec3 m_collisionPush;
  Vec3 m_dodge;
  f32 m_dodgeTime = 0.0f;
  // Additive speed modifier m: below 0 it scales the character's commanded speeds by 1 + m.
  f32 m_speedModifier = 0.0f;
  u32 m_flockRandom = 1;  // each character's own Lehmer state: steps on many threads share none
  f64 m_nextFlockingTime = 0.0;
  // What the post-step writes, on lines of their own too.
  char m_stepPad1[64] = {};
  Vec3 m_lastBodyPosition;
  Vec3 m_measuredVelocity;
  Vec3 m_prevMeasuredVelocity;
  bool m_onGroundLastStep = false;
  bool m_leftGround = false;
  // What the other characters' steps read of this one: written only by the post-step and by placing.
  Vec3 m_publishedPosition;
  Vec3 m_publishedVelocity;
  bool m_physicsJustPlaced = true;
  // The battle's figures of this character: the tree frames already counted, the ground it covered
  // and where it was last frame (none before its first authoritative update).
  u64 m_figureTreeFrames = 0;
  f32 m_figureDistance = 0.0f;
  Vec3 m_figureLastPosition;
  bool m_figurePlaced = false;
  bool m_figureTreeRan = false;
  char m_stepPad2[64] = {};
  f32 m_walkSpeedLimit = 4.0f;
  f32 m_sprintSpeedLimit = 33.0f;
  f32 m_jumpForceFactor = 1.0f;
  i32 m_actionState = kActionFree;
  i32 m_requestedActionState = kActionNone;
  f64 m_actionTime = 0.0;
  f32 m_collisionPushParam = 0.0f;
  i32 m_activeWeapon = -1;                        // the weapon slot in use, -1 none
  InlineVector<EntityHandle, 4> m_weaponHandles;  // per slot type, kNoEntityHandle for none
  f64 m_enterCarDeadline = 0.0;                   // game time by which the car entry should have completed
  f64 m_reenterCarTime = 0.0;                     // game time before which it does not get out of a car again
  f64 m_suicideCountdownEnd = 0.0;
  u32 m_killingDamageFlags = 0;
  i32 m_beepEvent = -1;
  f64 m_nextBeepTime = 0.0;
  f32 m_beepInterval = 0.0f;  // 0 before the first beep
  f64 m_nextPushSoundTime = 0.0;
  f32 m_warming = 0.0f;  // -1..1: heat above 0, frost below
  f64 m_nextSceneBoundsCheck = 0.0;
  // Where the last out-of-scene suicide happened, drawn in the debug view until that game time
  // (with Entity.Debug.SceneBounds on).
  Vec3 m_outOfSceneMarker;
  f64 m_outOfSceneMarkerUntil = 0.0;
  f32 m_flockCohesion = 0.0f;
  f32 m_flockSeparation = 0.0f;
  f32 m_flockAlignment = 0.0f;
  f32 m_flockPeriodMin = 0.7f;
  f32 m_flockPeriodMax = 1.3f;
  bool m_flockingEnabled = false;
  bool m_poseRebindRequested = false;
  bool m_jetpackActive = false;
  bool m_sprinting = false;
  bool m_sprintToggled = false;
  f32 m_stamina = 5.0f;
  f64 m_staminaRecoveryTime = 0.0;
  f32 m_smoothedTurnRate = 0.0f;
  f32 m_smoothedSpeed = 0.0f;
  Vec3 m_smoothedLookDirection{0.0f, 0.0f, -1.0f};
  Vec3 m_smoothedMoveDirection{0.0f, 0.0f, -1.0f};
  f32 m_movementYaw = 0.0f;  // blend values of the animation, degrees
  f32 m_lookYaw = 0.0f;
  f32 m_lookPitch = 0.0f;
  i32 m_activity = 0;  // the activity the animation plays, 0 none
  bool m_activityLoop = false;
  bool m_activityFinished = true;
  i32 m_deathEffectBone = 0;
  i32 m_jetpackEffectBone = 0;
  bool m_pushOutPending = false;
  f64 m_pushOutDeadline = 0.0;
  InlineVector<ImpulseRecord, 4> m_impulses;
  u32 m_jetpack = kNoEntityHandle;  // the jetpack entity
  // The running jetpack effect (kNoEntityHandle: none): a jump's puff stops after its time, the flight's
  // stays while the jetpack is active.
  EntityHandle m_jetpackEffect = kNoEntityHandle;
  f64 m_jetpackEffectStopTime = 0.0;
  bool m_jetpackEffectPersistent = false;
  RadarVisionList m_radarVision;
  // The texture the warming look's material effect samples; held from construction to destruction
  // (null without a texture manager).
  RenderTexture* m_noiseTexture = nullptr;
  i32 m_skinIndex = 0;
  EntityHandle m_highlighted = kNoEntityHandle;  // the usable object last highlighted for the local player
  bool m_jumped = false;
  bool m_nonFiniteLogged = false;
  bool m_hasAnimation = false;            // the definition's `has_animation`
  bool m_syncingFromBody = false;
  u32 m_placements = 0;  // counts the placements from outside the steps (main thread)

  // The view the player's camera gives the character on foot, taken every frame from its slot's
  // character view record unless the view is locked (`kViewLocked` in the view flags).
  static constexpr u32 kViewLocked = 1u << 4;
  Matrix4 viewTransform = Matrix4::Identity();
  u32 viewFlags = 0;

 private:
  void ReadPhysicsState(const DvCharacterNetRecord& record);
  f32 FiniteValue(f32 v, const char* what) { return Finite(Vec3(v, 0.0f, 0.0f), what).x; }
  void UpdateFlocking(f64 now);
  void UpdateMovement(f32 dt);
  Vec3 ApplyExternalVelocities(f32 dt);
  f32 UpdateFacingYaw(const Vec3& displacement) const;
  void Turn(f32 dt, const Vec3& displacement);
  void UpdateCapsule();
  void PlaceController();
  bool UpdatePushOut(f64 now);
  // The AI hand-over: the tree fills the frame input while the character and the AI layer think;
  // true when the character left the scene and died.
  bool UpdateBehavior(f64 now);
  // Adds the frame's walk to the battle's figures.
  void UpdateFigures();
  void UpdateStamina(f32 dt, f64 now);
  void UpdateJetpackEffect(f64 now);
  // The usable object the local player's character looks at is highlighted (a car is not).
  void UpdateLookTargetHighlight();
  // The definition's "jetpack_effect" attached at the jetpack effect bone (the root without one).
  void StartJetpackEffect();
  void ApplyImpulses();
  void UpdateRegeneration(f32 dt, f64 now);
  void EnterActionState(i32 state);
  void PlayActivity(i32 activity, bool loop);
  // A vector about to reach the controller or the body: a non-finite one becomes zero, with one ERROR
  // per character.
  Vec3 Finite(const Vec3& v, const char* what);
  void UpdateInteractionUser();
  bool ActivityFinished() const;
  bool HasActivity(i32 activity) const;
  // The proxy record takes the animation (and the IK reads its bones) on every model.
  void LinkAnimationRecords();
  Game::EntityAnimationComponent* m_animation = nullptr;
  AnimPose* m_animationPose = nullptr;
  const AnimModel* m_animationModel = nullptr;
  static void OnJetpackDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void OnHealthDied(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void OnHealthDamaged(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
};

// A text key of the entity's definition: null when the entity has no valid definition table, the key
// is absent or its text is empty.
const char* DefinitionText(const EngineEntity* entity, const char* key);

// The character of an entity, null when it is none.
DvCharacter* AsCharacter(EngineEntity* entity);

// The application's debug pass: with the character HUD option on ("Character.Debug.Hud" 1), the local
// player's entity (null: none), when it is a character, and the characters attached under it draw
// their HUD (the only characters whose HUD shows anything).
extern CVar Character_Debug_Hud;
void DrawCharacterHuds(EngineEntity* playerEntity, DebugDrawView& view);

// One line of the character HUD: " [######    ] 55% " for a fraction of 0.55 (ten cells, the hash count
// rounded; the fraction is held to 0..1, a value that is not a number counts as 0). Returns `out`.
const char* FormatCharacterHudLine(f32 fraction, char* out, u32 size);

// The damage computation's class step for characters (body parts), ahead of what was installed for the
// other classes; a second call changes nothing.
void InstallCharacterDamageStep();
// The cars' command 11 reaches the character riding in them (CarCharacterExit).
void InstallCharacterCarExit();

// The characters' classes and their world system; a second call changes nothing.
void RegisterDvCharacterClasses();
