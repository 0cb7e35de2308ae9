// `Breakable`: a level object (a tree, a fence) that hits destroy. Whoever observes a hit breaks it
// locally at once and tells the others: a client sends the destroy message (game message 172) to the
// server, the server breaks its copy and passes the hit on to every other client. A broken breakable
// is hidden and loses its physics but stays in the level; a gameplay reset restores it and counts the
// restoration, and that counter stamps destroy messages so that a late request for an earlier life is
// dropped.
//
// A message from a client is not trusted: the server takes the hit's player slot from the sender,
// accepts as rammer only the sender's own entity, drops hits whose point lies far from the breakable,
// more than kMaxDestroyRequestsPerSecond requests of one sender per second, the kind value 3 and
// non-finite values, and passes on the cleaned hit.
//
// Main thread only (game logic, message handlers and contact callbacks).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/EntityTransformRecord.h"

class BitStream;
class BitStreamDelta;
struct DamageInfo;
class EntityWorld;

constexpr u8 kMsgDestroyBreakable = 172;
// A hit point (or, for a collision, the rammer) farther than this from the breakable is refused.
constexpr f32 kMaxDestroyHitDistance = 64.0f;
constexpr u32 kMaxDestroyRequestsPerSecond = 16;
constexpr u32 kBreakableListReserve = 1000;
constexpr u32 kDeferredDestroyReserve = 50;

enum class BreakableHitKind : u32 { Impact = 0, Blast = 1, Collision = 2 };

struct BreakableHit {
  BreakableHitKind kind = BreakableHitKind::Impact;
  Vec3 position;  // impact point or blast centre
  Vec3 direction;
  f32 impulse = 0.0f;
  f32 blastValue1 = 0.0f;
  u32 blastValue2 = 0;
  f32 speed = 0.0f;
  i32 playerSlot = -1;
  Vec3 contactPoint;
  EngineEntity* rammer = nullptr;
};

// What the blow-effect player gets.
struct BlowEffectRequest {
  Vec3 position, direction;
  f32 values[4] = {0, 0, 0, 0};
  Vec3 velocity;
  bool suicideVariant = false;
  bool fromBreakable = true;
  bool bodyFlag = false;
};

// The decoded destroy message. `rammerId` -1: none.
struct DestroyBreakableMessage {
  i32 breakableId = -1;
  u32 restoreCounter = 0;
  u32 kind = 0;
  BreakableHit hit;
  i32 rammerId = -1;
};

enum class DestroyMessageRead : u8 { Ok, Truncated, BadKind, NonFinite };

// The message id and body; the rammer goes by its network id (none without one).
void WriteDestroyBreakableMessage(BitStream& out, u32 breakableNetworkId, u32 restoreCounter, const BreakableHit& hit);
// Reads the body after the id. Everything is read before it is judged; a short message, the kind 3
// or a non-finite value is refused.
DestroyMessageRead ReadDestroyBreakableMessage(BitStream& in, DestroyBreakableMessage& out);

// Destroy requests per sender slot within the current second.
class DestroyRequestLimiter {
 public:
  static constexpr u32 kSlots = 32;
  // False once `slot` passes the limit in the second that began with its first counted request.
  bool Take(i32 slot, f64 now);
  void Reset();

 private:
  struct Window {
    f64 start = -1.0;
    u32 count = 0;
  };
  Window m_windows[kSlots];
};

// The network side of one world's breakables (the game network owns it; none: single player).
class BreakableNetwork {
 public:
  virtual ~BreakableNetwork() = default;
  virtual bool IsAuthority() const = 0;
  virtual i32 LocalSlot() const = 0;
  virtual void SendToServer(const BitStream& message) = 0;
  virtual void SendToClients(const BitStream& message, i32 exceptSlot) = 0;
  virtual EngineEntity* FindByNetworkId(u32 networkId) = 0;
  // The entity a player slot controls, or null.
  virtual EngineEntity* EntityOfSlot(i32 slot) = 0;
  virtual f64 Now() const = 0;
  virtual bool CinematicPlaying() const { return false; }
  // The entity's replicated state changed.
  virtual void MarkDirty(EngineEntity& /*entity*/) {}

  DestroyRequestLimiter limiter;
};

// The local effects of a destruction (the fall object, the blow effect, sounds and rumble); the
// effect systems fill them in.
class BreakableEffects {
 public:
  virtual ~BreakableEffects() = default;
  virtual void SpawnFallObject(class Breakable& breakable, const Vec3& direction) = 0;
  virtual void PlayBlowEffect(class Breakable& breakable, const BlowEffectRequest& request) = 0;
  virtual void OnCollisionHit(class Breakable& /*breakable*/, const BreakableHit& /*hit*/) {}
};

// The replicated record as read, before it is applied.
struct BreakableStateRecord {
  u8 flag = 0;  // 1: the transform record follows
  EntityTransformRecord transform;
  bool transformAccepted = false;
  bool destroyed = false;
  u32 restoreCounter = 0;
};
// False when the stream failed (the record is lost); a refused transform is only not accepted.
bool ReadBreakableStateRecord(BitStreamDelta& stream, BreakableStateRecord& out);

// The impulse that takes from a rammer of mass m moving at v the fraction R / (m + R) of its speed
// along the unit direction n; zero for R = 0 or m = 0.
Vec3 ResistMassImpulse(const Vec3& n, const Vec3& velocity, f32 mass, f32 resistMass);

class Breakable : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  // Flag bit 16 of a breakable's body; bit 7 of the second flag word of one that does not block the way.
  static constexpr u32 kBodyBreakable = 1u << 16;
  static constexpr u32 kBodyNotObstacle = 1u << 7;

  Breakable();
  ~Breakable() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The definition's body, marked as a breakable's (and, unless the entity is an obstacle, as one that
  // does not block the way); a dynamic body leaves replication channel 0. A body the definition asks
  // for and does not get is an ERROR.
  void InitPhysics() override;
  // Takes from a ramming dynamic body the share resist_mass / (its mass + resist_mass) of its speed
  // along `direction`, as an impulse at `contactPoint`; nothing without resist_mass or such a body.
  void ApplyResistMass(EngineEntity* rammer, const Vec3& direction, const Vec3& contactPoint);
  // Reads the definition's breakable keys (spawn calls it).
  void ReadDefinition(const ScriptTable& def);
  // The blow effect entity removed, the work sound (channel 4) stopped, then the animated entity's.
  void Remove() override;
  static constexpr i32 kWorkSoundChannel = 4;

  // A damage that reached it: a blast (unless it resists blasts), a continuous collision, else an
  // impact at the damage's point; broken with the local player's slot.
  void OnDamage(const DamageInfo& damage);
  // The hit a damage stands for; false when it does not break the breakable.
  bool HitFromDamage(const DamageInfo& damage, BreakableHit& hit) const;

  // The one way to break it: sends the message (the server to every client but `sourceSlot`, a client
  // its own hit to the server), then the local effects, unless a cinematic plays and the hit is
  // another player's: then it disappears without effects once the cinematic ends.
  void Destroy(i32 sourceSlot, const BreakableHit& hit);
  // A weapon's blast reaching it: broken by a blast hit at `point` with the impulse along `direction`,
  // for the player of `sourceSlot` (-1: none). Nothing for one already broken or removed, or for
  // a blast that is no number.
  void ApplyBlast(i32 sourceSlot, const Vec3& point, f32 impulse, const Vec3& direction);
  // Reads a destroy message that arrived on `network`; `senderSlot` is the client's on the server, -1
  // on a client. False when the message was refused or did not apply.
  static bool OnDestroyMessage(BitStream& in, i32 senderSlot, BreakableNetwork& network);
  void SetDestroyed();
  void Restore();

  // The replicated record: a sticky flag and the transform record when it carries one (the breakable
  // travels, or its body is dynamic), then the destroyed flag and the restore counter.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // False for a failed read (nothing applied); a parent named by the transform is found through the
  // context's lookup.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  bool IsDestroyed() const { return m_destroyed; }
  u32 RestoreCounter() const { return m_restoreCounter; }
  bool m_transformTravels = false;  // the breakable moves (a dynamic body): its transform travels

  EntityHandle m_blowEffectEntity = kNoEntityHandle;  // "blow_effect_def", attached at "blow_fx"
  u32 m_resistanceLevel = 1;
  f32 m_suicideChance = 0.0f;
  bool m_blastResist = false;
  bool m_blockProjectiles = false;
  bool m_destroyed = false;
  u32 m_restoreCounter = 0;
  bool m_scalable = false;
  f32 m_resistMass = 0.0f;

  // The network of a world's breakables (null: none).
  static void SetNetwork(const EntityWorld* world, BreakableNetwork* network);
  static BreakableNetwork* NetworkOf(const EntityWorld* world);
  static void SetEffects(BreakableEffects* effects) { s_effects = effects; }
  static void ReserveLists();
  static void RestoreAll();
  static void ApplyDeferredDestroys();
  static const Vector<Breakable*>& All();
  static u32 DeferredCount();
  // Forgets the deferred list (a new level).
  static void ResetLists();

 private:
  void PlayLocalEffects(const BreakableHit& hit);
  // The definition's blow effect entity, made at the "blow_fx" bone and attached there.
  void SpawnBlowEffectEntity(const ScriptTable& def);
  // What breaking will need, kept loaded from the spawn on.
  void KeepBreakingAssets(const ScriptTable* def);
  BreakableNetwork* Network() const { return NetworkOf(World()); }
  static BreakableEffects* s_effects;
};
