// A car part made of sub-part entities (a multi-part): the sub-parts in order and which of them are
// disabled. The car's running gear makes a leg of every enabled sub-part of a leg kind; a change of
// the sub-parts' state marks the owning part's hit shapes for a rebuild. Main thread only.
//
// A part whose definition lists "subparts" spawns up to eight of them (`TryInitMultiPart`), each
// attached at the owner's bone "subpart_01".."subpart_08". The damage the owner takes is shared out
// among its intact sub-parts, nearest to the hit first, each up to the owner's maximum health times
// "subpart_destroy_damage_threshold"; a sub-part at its limit is repaired after a timeout when the
// definition says so, else removed. Positions are fixed: a removed sub-part leaves its slot empty
// (no handle) and its mask bit set rather than moving the last one into it, so bit i of the replicated
// mask names the same sub-part on every peer (each spawns its own sub-parts from the definition; a
// replica drops its copy when the bit of a sub-part that is not repaired arrives).
//
// A sub-part's definition may give a "suspend decor": a model hung on the sub-part that shows, with a
// fade, while the sub-part is destroyed, and fades out and hides once it is intact again.
#pragma once
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
class ScriptTable;
struct DamageInfo;
struct PreservedAssetSet;
struct RenderTexture;

struct MultiPartComponent {
  static constexpr u32 kMaxSubParts = 16;
  static constexpr u32 kMaxDefSubParts = 8;  // sub-parts a definition may list (and the mask covers)
  static constexpr f32 kMinRepairTimeout = 0.1f;

  EngineEntity* entity = nullptr;  // the owning part
  EntityHandle subParts[kMaxSubParts] = {};
  u32 subPartCount = 0;
  u8 disabledMask = 0;  // bit i: sub-part i is disabled (waiting for repair, or gone); replicated

  // From the owner's definition (InitFromDef).
  f32 destroyThreshold = 0.0f;  // share of the owner's maximum health one sub-part absorbs, [0, 1]
  f32 autoRepairTimeout = 1.0f;
  bool repairable = false;
  i32 wheelType = 10;  // movement kind of the first sub-part whose definition was found; 10 none
  f32 subDamage[kMaxDefSubParts] = {};
  f64 repairTime[kMaxDefSubParts] = {};  // game time of the pending repair; 0 none
  bool listening = false;                 // the owner's health hands its damage to SpreadDamage

  // The suspend decor of each definition slot.
  struct Decor {
    u32 model = 0;  // NameTable id; 0 no decor
    u32 bone = 0;   // NameTable id of the sub-part model's bone; 0 none
    Vec3 colour;    // the fade's colour and its limits; zero without "suspend_decor_effect"
    f32 borderWidth = 0.0f;
    u16 intensity = 0;
    f32 duration = 0.0f;
    bool hidden = true;
    f64 timer = 0.0;  // game time a running fade-out ends and the decor hides; 0 none
    EntityHandle entity = kNoEntityHandle;
  };
  Decor decors[kMaxDefSubParts];

  // False, changing nothing, when the list is full.
  bool AddSubPart(EntityHandle subPart);
  bool IsSubPartDisabled(u32 index) const {
    return index < subPartCount && index < 8 && ((disabledMask >> index) & 1u);
  }
  // A new state of the sub-parts (locally or from replicated state): the owner's hit shapes follow and
  // its car is queued for an update.
  void SetDisabledMask(u8 mask);

  // Reads the damage and repair keys and spawns the listed sub-parts; false (ERROR) when the list gave
  // none, and the caller removes the component.
  bool InitFromDef(const ScriptTable& def);
  // The live sub-part in slot `index`, null for an empty slot.
  EngineEntity* SubPartEntity(u32 index) const;
  // The intact live sub-part nearest to `point` (clamped into each one's local box); a random one when
  // the point is zero; -1 when none is left.
  i32 PickSubPartForDamage(const Vec3& point) const;
  // Takes up to the sub-part's remaining limit from `amount` and returns what it took; at the limit
  // the sub-part is destroyed (marked for repair, or removed and its slot emptied).
  f32 ApplySubPartDamage(u32 index, f32 amount);
  // The owner took `amount`: shared out until it is used up or no sub-part is left (not at all while
  // KeepsDamageToItself).
  void SpreadDamage(const DamageInfo& request, f32 amount);
  // A multi-part of a movement kind that its car lists as suspended, or while the car flags a movement
  // part.
  bool KeepsDamageToItself() const;
  // Only for repairable sub-parts: a pending repair is not pushed back by a second call.
  void SetSubPartDestroyed(u32 index, bool destroyed);
  // Hears the owner's damage once its health component exists.
  void ListenToOwnerHealth();
  // Store pass: repairs where the owner is decided, then the sub-parts' collapse and stand-up.
  void Update(f32 dt);
  // The decor of slot `index` on its sub-part, hidden; none while the rules run a mode other than 0
  // or 3, or when the slot has no decor model or no live sub-part.
  void SpawnSuspendDecor(u32 index);
  // Each frame, every side: a destroyed sub-part's decor shows with the fade, an intact one's fades
  // out and hides after the fade's duration.
  void UpdateSuspendDecors();
  // The car's highlight on the part passed to each live sub-part and its decor drawn with an animated
  // model: with data, the effect flag, the four words and (when given) the texture; without, the flag
  // cleared.
  void SetHighlight(const u32* data, RenderTexture* texture) const;
  // What a preview of the multi-part loads: each listed sub-part definition's own resources and its
  // decor model.
  static void CollectPreviewResources(PreservedAssetSet& set, const ScriptTable& def);
  // Store hook: the sub-parts go with the component (not while the whole container is emptied).
  void Cleanup();

  // The mask as one u8 against its baseline; a different value read replaces the mask.
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using MultiPartComponentType = ComponentType<MultiPartComponent, ComponentStorageKind::Inline, 32, true, true>;

// The part spawn's entry: a definition with "subparts" gets the component (not on a sub-part of a
// multi-part: they do not nest). Null when the definition has none or set-up failed.
MultiPartComponent* TryInitMultiPart(EngineEntity& entity, const ScriptTable& def);
