// `SkillTestCheckpoint`: a point of the skill-test track (start, checkpoint or finish). It keeps, for
// every player slot, the state it shows that player (0 inactive, 1 ready: the next target, 2 done),
// sees the player's car pass its trigger box, plays its done sound and effect and shows its ready
// effect while the local player's state is 1. A start point offers its use prompt (start or stop the
// run). The per-player run bookkeeping is the track's (`SkillTestTrackService`, the interface of `SkillTestTrackGameplay`); every state change
// goes through `SetPlayerState`. Each client receives only its own slot's state; an observer (no
// slot) every slot's. Main thread only; every checkpoint is in the class list from construction.
#pragma once
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

struct EntityDef;
struct PreservedAssetSet;
struct RigidObject;

class alignas(16) SkillTestCheckpoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  enum EType : i32 { kStart = 0, kCheckpoint = 1, kFinish = 2, kInvalid = 3 };
  enum State : u8 { kInactive = 0, kReady = 1, kDone = 2 };
  static constexpr u32 kSlots = 32;
  static constexpr i32 kDoneSoundChannel = 4;
  static constexpr i32 kTriggerCollisionGroup = 4;
  static constexpr u32 kStateColours[3] = {0x3FFF0000u, 0x3F00FF00u, 0x3F0000FFu};
  static constexpr u32 kOtherStateColour = 0x3F202020u;
  // What the teleport test's overlap meets: landscape and physics bodies.
  static constexpr u32 kTeleportOverlapFilter = 65799u;

  SkillTestCheckpoint();
  ~SkillTestCheckpoint() override;

  // The base drawing, then the trigger box in the colour of the local player's state.
  void DebugInfo(void* view) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base bodies, then the trigger box (when the definition gives one): static, no contact response.
  void InitPhysics() override;
  void ReleasePhysics() override;
  // A body's first contact with the box is a touch.
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;
  void OnTriggerEnter(EngineEntity* other) override { OnTouchBegin(other); }
  // The pass detection (authority, active track, a player's own car whose state here is 1).
  void OnTouchBegin(EngineEntity* entity);
  // The ready effect plays exactly while the local player's state is 1.
  void Think() override;
  void Remove() override;
  // The base record, the receiving slot (32 for none) as 32 bits, then that slot's state or, for 32,
  // every slot's, 8 bits each.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A slot above 31 applies every state aloud; a slot's own state comes silently on its first update
  // (what was passed before is not replayed), aloud after. States above 2 refuse the record.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // Unchanged states do nothing; a start point's use prompt follows (0 no use, 1 start title, 2 stop
  // title); a state that turns 2 aloud plays the done sound and effect. A slot of 32 or more traps.
  void SetPlayerState(u32 slot, u8 state, bool silent);
  // Every checkpoint of the process gives `slot` the state of its type.
  static void SetPlayerStates(u32 slot, u8 start, u8 checkpoint, u8 finish);
  // The track's view of the live checkpoints (SkillTestCheckpointOps), set at class registration.
  static void InstallTrackOps();
  // Where a car is put to start: the teleport bone's place plus the offset, with the car's bottom and
  // its middle along z on the point.
  Transform GetTeleportTransform(const EngineEntity& car) const;
  // Nothing of landscape or physics (besides the car) overlaps the car's box at the teleport place.
  bool IsTeleportAreaFree(const EngineEntity& car) const;

  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  EType Type() const { return m_type; }
  u8 PlayerState(u32 slot) const { return slot < kSlots ? m_states[slot] : 0; }
  bool HasTriggerBox() const { return m_boxMin.x <= m_boxMax.x && m_boxMin.y <= m_boxMax.y && m_boxMin.z <= m_boxMax.z; }
  const Vec3& BoxMin() const { return m_boxMin; }
  const Vec3& BoxMax() const { return m_boxMax; }
  RigidObject* TriggerBody() const { return m_trigger; }
  EntityHandle ReadyEffect() const { return m_readyEffect; }
  i32 LastReceivedSlot() const { return m_lastReceivedSlot; }
  const String& StartTitle() const { return m_startTitle; }
  const String& StopTitle() const { return m_stopTitle; }

  i32 m_listIndex = -1;
  using List = UnorderedObjectList<SkillTestCheckpoint, &SkillTestCheckpoint::m_listIndex>;

 private:
  static void OnUsed(void* context, EngineEntity& owner, EntityHandle user);
  void PlayDoneEffect();

  EType m_type = kInvalid;
  Vec3 m_teleportOffset;
  i32 m_lastReceivedSlot = -1;
  u8 m_states[kSlots] = {};
  Vec3 m_boxMin{1.0f, 1.0f, 1.0f};  // invalid (min above max) until spawn sets it
  Vec3 m_boxMax{-1.0f, -1.0f, -1.0f};
  String m_startTitle;
  String m_stopTitle;
  i32 m_teleportBone = 0;
  i32 m_doneEffectBone = 0;
  EntityHandle m_readyEffect = kNoEntityHandle;
  RigidObject* m_trigger = nullptr;
};
