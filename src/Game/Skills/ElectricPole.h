// Electric poles: deployed units that chain themselves into a fence. Each pole links to at most two
// poles of the same owner (link A: the pole its beam runs to; link B: the pole whose beam runs to it),
// never closing a loop; along a live link everything hostile inside the damage boxes is hurt once per
// tick and takes the beam's spells. States: 1 preview, 2 deployed (charging), 3 active, 4 disabled by
// an aura of type 32 (back to the previous state when it ends).
//
// Network state: u8 state, VarUInt link B id + 1, VarUInt link A id + 1 (0 for none or a handle link).
// Main thread only; the state pass and the links run in the world-system pass of the game logic.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"

class BitStream;
class BitStreamDelta;
class EntityWorld;
class ScriptTable;
struct SnapshotContext;
struct SpellDef;

struct ElectricPoleDamageBox {
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 size{1.0f, 1.0f, 1.0f};
};

struct ElectricPoleComponent {
  enum State : u8 { kCreated = 0, kPreview = 1, kDeployed = 2, kActive = 3, kDisabled = 4 };
  static constexpr u32 kDamageFlags = 0x420u;
  static constexpr u32 kQueryMask = 0x20000003u;
  static constexpr u32 kDisablingAura = 32;
  static constexpr u32 kBeamSlots = 8;  // bones "electric_connection_01" to "_08"

  EngineEntity* entity = nullptr;
  EntityHandle owner = kNoEntityHandle;
  Game::EntityReference linkA = Game::kNoEntityReference;
  Game::EntityReference linkB = Game::kNoEntityReference;
  bool dirty = false;
  u8 state = kCreated;
  u8 previousState = kCreated;
  f32 beamDamage = 0.0f;
  f32 damageTick = 1.0f;
  f32 beamRange = 1.0f;
  const SpellDef* beamSpell = nullptr;
  const SpellDef* secondarySpell = nullptr;
  u32 workSound = 0;
  u32 damageRumbleSound = 0;
  f32 previewPoleThickness = 1.0f;
  f32 previewLineThickness = 1.0f;
  f32 previewOpacity = 1.0f;
  InlineVector<ElectricPoleDamageBox, 8> damageBoxes;
  u32 damageFlags = kDamageFlags;
  f32 damageMultiplier = 1.0f;
  f32 rangeMultiplier = 1.0f;
  f32 chargeTime = 0.0f;
  f64 activeAt = 0.0;
  f64 nextDamageTick = 0.0;
  u32 deployEffect = 0;                      // "deploy_effect", played once when the pole is placed
  u32 workEffectName = 0;                    // "work_effect", kept while the pole is active
  EntityHandle workEffect = kNoEntityHandle;
  u32 beamEffectName = 0;                    // "electric_pole_beam_effect", one beam per bone pair
  EntityHandle beams[kBeamSlots] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                    kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  i32 workSoundCue = -1;

  // Adds the record to the pole and reads its definition keys (boxes only where the game is
  // authoritative; a definition without boxes gets one unit box).
  static ElectricPoleComponent* Create(EngineEntity& pole, const ScriptTable* def, bool authoritative);
  static ElectricPoleComponent* GetComponent(const EngineEntity* entity);

  // A state equal to the current one is ignored.
  void SetState(u8 newState);
  // The multipliers from the owner car's damage factor, the bonus sums and the perks' sums.
  void ComputeMultipliers(f32 baseDamage, f32 damageSum, f32 rangeSum);
  ElectricPoleComponent* GetLinkA() const;
  ElectricPoleComponent* GetLinkB() const;
  f32 Range() const { return beamRange * rangeMultiplier; }

  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream);

  // The authoritative removal: the chain closes over the gap when the two neighbours may connect.
  void OnRemoved(bool authoritative);
  // The active pole's work effect: made once while the pole lives (its parameter 0 the hostility for
  // the local player), gone once the pole dies or is disabled.
  void UpdateWorkEffect();
  void RemoveWorkEffect();
  // Along a live link (both poles active) one beam per connection bone the two poles share, its ends
  // on the two bones and its parameter 0 the hostility; without one, or for a dying pole, none.
  void UpdateBeams();
  void RemoveBeams();
  // The work sound plays at the middle of a live link and stops without one.
  void UpdateWorkSound();
  void StopWorkSound();
  // Whether this pole and its link A pole are both active and alive.
  bool LinkLive() const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ElectricPoleComponentType = ComponentType<ElectricPoleComponent, ComponentStorageKind::Pooled, 64>;

// What poles ask of subsystems above them (each optional; the answer without it beside it).
struct ElectricPoleServices {
  // The line of sight between two poles is clear (true).
  bool (*visible)(const EngineEntity& from, const EngineEntity& to) = nullptr;
  // The time left on the pole's automatic suicide (negative: none).
  f32 (*lifeLeft)(const EngineEntity& pole) = nullptr;
  // The hostility value of the pole for the local player (0).
  f32 (*hostility)(const EngineEntity& pole) = nullptr;
  // The scene renderer's overlay line of a width, for the placement preview (none: nothing drawn;
  // the renderer has no such line yet).
  void (*overlayLine)(const Vec3& from, const Vec3& to, f32 thickness, u32 argb) = nullptr;
};
ElectricPoleServices& GetElectricPoleServices();

// The poles' pass of the game logic's world systems (after the magnets).
class ElectricPoleSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  ElectricPoleSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override;

 private:
  EntityWorld* m_world = nullptr;
};

class SnapshotManager;
namespace ElectricPoles {
void Register();
// The poles' state and links ride in the entities' component record (each level's start).
void Replicate(SnapshotManager& snapshots);
// The pole records this process read as a network client.
u32 ReplicaReads();
// One frame of every pole of the world: the state pass, then the link recomputation.
void Update(EntityWorld& world, bool authoritative);
// The damage tick of one active pole (authoritative): the entities in its boxes, the hit player mask.
u32 DamageTick(ElectricPoleComponent& pole);
// Whether `self` may link to `other` (alive, same owner, friends, in range, visible, no loop).
bool MayConnect(const ElectricPoleComponent& self, const ElectricPoleComponent& other);
void Connect(ElectricPoleComponent& self, ElectricPoleComponent& target);
void Disconnect(ElectricPoleComponent& self);
// The placement preview of the local player's poles, each rendered frame: a post as tall as the
// pole's box and the lines to its links, in the HUD aim colour at the preview's opacity. The number
// of lines drawn.
u32 DrawPreviews(EntityWorld& world);
}  // namespace ElectricPoles
