/*
 * Gives one entity several sub-part entities that wear down, give way and recover separately.
 * TryInitMultiPart adds the component, and InitFromDef spawns the sub-parts into slots whose index
 * also selects the mask bit, damage, repair time and decor. Damage to the owner arrives through
 * its health listener, and SpreadDamage shares it out and records destroyed sub-parts in
 * disabledMask. The side that is not a replica decides the mask and the repairs, while replicas
 * take the mask from ReadNetState. On both, Update turns the mask into activities and decor
 * visibility. Slots are emptied but never closed up, which keeps the indices valid.
 */
#include "Game/Car/MultiPartComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/FadeInEffect.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"

u32 MultiPartComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind MultiPartComponent::s_kind = MultiPartComponentType::Describe("MultiPartComponent");

namespace {
constexpr EActivity kActivityRelax = 22;
constexpr EActivity kActivityStandUp = 74;

// Used for log text, so a missing entity or definition gives an empty string instead of null.
const char* DefNameOf(const EngineEntity* e) {
  return e && e->Def() ? NameTable::GetText(e->Def()->nameId) : "";
}

// The multi-part whose sub-parts are being created: a sub-part spawns before it is attached, so its
// parent cannot tell yet.
const EngineEntity* s_spawningFor = nullptr;

// A handle can still resolve to an entity already flagged as removed, so both cases are tested
// before a sub-part is touched.
bool Live(const EngineEntity* e) { return e && !e->IsRemoved(); }

// The owner's hit shapes are rebuilt and its car refreshed.
void MarkOwnerChanged(EngineEntity* owner) {
  // Stops quietly where a link is missing: an owner that is no car part changes nothing, and a
  // part outside a car only gets its hit shapes marked.
  if (CarPart* part = AsCarPart(owner)) {
    part->hitShapesDirty = true;
    if (Car* car = part->FindParentCar()) {
      if (CarUpdateSystem* cars = car->World() ? car->World()->FindSystem<CarUpdateSystem>() : nullptr)
        cars->QueueUpdate(car->Handle());
    }
  }
}

// The sync is asked for on the owner, since the sub-parts are created without network ids. An
// owner without an id has nothing to send.
void MarkNetChanged(EngineEntity* owner) {
  if (owner && owner->NetworkId() != kNoNetworkId) owner->RequestNetSync(1u);  // channel 0, the battle state
}

// Decors hang only where no mode runs or in the two modes that show them (the rules' mode number).
bool DecorsAllowed() {
  const u32 mode = CarMobScaleServices::Get().GameMode();
  return mode == 0 || mode == 3;
}

// The decor's model and fade from the sub-part definition; the fade fields stay zero without
// "suspend_decor_effect".
void ReadDecor(const ScriptTable& def, MultiPartComponent::Decor& out) {
  const char* model = nullptr;
  // Without a model the decor stays as it was reset, and model 0 is what later tells
  // SpawnSuspendDecor to create nothing.
  if (!def.GetString("suspend_decor_model", model) || !model || !*model) return;
  out.model = NameTable::Intern(model);
  const char* bone = nullptr;
  if (def.GetString("suspend_decor_bone", bone) && bone && *bone) out.bone = NameTable::Intern(bone);
  ScriptTable effect;
  if (!def.GetTable("suspend_decor_effect", effect)) return;
  const char* colour = "0xFF0000FF";
  effect.GetString("color", colour);
  f32 rgba[4];
  ParseColorFloat4(rgba, StringView(colour ? colour : ""));  // white when it does not parse
  out.colour = Vec3(rgba[0], rgba[1], rgba[2]);
  f32 border = 0.01f;
  // The default is assigned again because a value that was read but is not finite would otherwise
  // reach the clamp.
  if (!effect.GetFloat("border_width", border) || !std::isfinite(border)) border = 0.01f;
  // The width is kept just below 1: a definition that says 1.5 ends up with 0.99999.
  out.borderWidth = std::clamp(border, 0.0f, 0.99999f);
  i64 intensity = 1;
  if (!effect.GetInt("intensity", intensity)) intensity = 1;
  // Clamped before the narrowing to 16 bits, which would otherwise wrap: 70000 becomes 65535, not
  // 4464.
  out.intensity = static_cast<u16>(std::clamp<i64>(intensity, 0, 65535));
  f32 duration = 0.1f;
  if (!effect.GetFloat("duration", duration) || !std::isfinite(duration)) duration = 0.1f;
  out.duration = std::max(duration, 0.0f);
}

// A sub-part's removal listener: its slot empties at once (the slot keeps its place, see the header)
// and the owner's car rebuilds without it. Removals made by the component itself empty the slot
// first, so they find nothing here; a replica's sub-parts follow the mask instead.
void OnSubPartRemoved(EngineEntity* sub) {
  // The component is found through the parent, so this relies on the sub-part still being attached
  // when its callbacks run.
  EngineEntity* owner = sub ? sub->Parent() : nullptr;
  MultiPartComponent* multi = owner ? MultiPartComponentType::Get(owner) : nullptr;
  if (!multi || owner->IsReplica()) return;
  for (u32 i = 0; i < multi->subPartCount; ++i) {
    if (multi->subParts[i] != sub->Handle()) continue;
    // The mask is left alone, so a sub-part removed from outside counts as absent, not as
    // destroyed. Its repair time may remain, but Update skips slots without a live entity.
    multi->subParts[i] = kNoEntityHandle;
    MarkOwnerChanged(owner);
    return;
  }
}

// The listener is a plain function that looks the component up again, so Cleanup can remove it by
// the same pointer and an owner without the component is ignored.
void OnOwnerDamaged(EngineEntity* damaged, const DamageInfo& request, f32 amount) {
  if (MultiPartComponent* multi = MultiPartComponentType::Get(damaged)) multi->SpreadDamage(request, amount);
}
}  // namespace

// Stores only the handle: no bone, decor or removal listener is set up here, so Update's sweep is
// what notices when such a sub-part goes. Returns false when the slots are full. Slots from
// kMaxDefSubParts on take no damage and have no mask bit.
bool MultiPartComponent::AddSubPart(EntityHandle subPart) {
  if (subPartCount == kMaxSubParts) return false;
  subParts[subPartCount++] = subPart;
  return true;
}

void MultiPartComponent::SetDisabledMask(u8 mask) {
  // An unchanged mask must not cost a rebuild of the hit shapes and a car update.
  if (mask == disabledMask) return;
  // Only newly set bits count: going from binary 001 to 011 gives 010, so just the second sub-part
  // is removed below.
  const u8 added = static_cast<u8>(mask & ~disabledMask);
  disabledMask = mask;
  // Sub-parts that are not repaired are gone for good where the mask was decided: so here.
  if (!repairable && entity && entity->IsReplica()) {
    for (u32 i = 0; i < subPartCount && i < kMaxDefSubParts; ++i) {
      if (!((added >> i) & 1u)) continue;
      EngineEntity* sub = SubPartEntity(i);
      // The handle is fetched first and the slot emptied before the removal, so nothing that runs
      // during Remove still finds the sub-part in its slot.
      subParts[i] = kNoEntityHandle;
      if (Live(sub)) sub->Remove();
    }
  }
  MarkOwnerChanged(entity);
}

// Gives null for an index out of range and for an emptied slot, so callers can loop over the slots
// without checking for gaps. The result may still be flagged as removed, hence the separate Live
// tests.
EngineEntity* MultiPartComponent::SubPartEntity(u32 index) const {
  if (index >= subPartCount || subParts[index] == kNoEntityHandle) return nullptr;
  return EntityIdTable::Get(subParts[index]);
}

// Works in two passes: the first reads the list into subDefs and decors, the second spawns. Needs
// entity to be set already. Fails only when the list yields no slot; a sub-part that cannot be
// found or spawned still takes an empty slot.
bool MultiPartComponent::InitFromDef(const ScriptTable& def) {
  f32 threshold = 0.0f;
  // The threshold is a share of the owner's maximum health, so it is held to 0..1. A missing or
  // non-finite value leaves the member as it was.
  if (def.GetFloat("subpart_destroy_damage_threshold", threshold) && std::isfinite(threshold))
    destroyThreshold = std::clamp(threshold, 0.0f, 1.0f);
  def.GetBool("subpart_repairable_after_destroy", repairable);
  f32 timeout = 1.0f;
  if (!def.GetFloat("subpart_auto_repair_timeout", timeout) || !std::isfinite(timeout)) timeout = 1.0f;
  autoRepairTimeout = timeout <= kMinRepairTimeout ? kMinRepairTimeout : timeout;

  ScriptTable list;
  def.GetTable("subparts", list);
  // A missing list counts as length 0 and ends in the error exit below.
  const i32 listed = list.IsTable() ? list.Length() : 0;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* subDefs[kMaxDefSubParts] = {};
  u32 count = 0;
  // The position in the list and the slot differ once an entry is skipped: for a table, a number
  // and a table, the slots are 0 and 1 and the bones subpart_01 and subpart_02. Entries past
  // kMaxDefSubParts are ignored.
  for (i32 i = 0; i < listed && i < static_cast<i32>(kMaxDefSubParts); ++i) {
    ScriptTable entry;
    if (!list.GetTableAt(i, entry)) continue;  // a non-table entry adds no slot
    const char* name = nullptr;
    entry.GetString("def", name);
    const EntityDef* d = name && defs ? defs->Find(NameTable::Intern(name)) : nullptr;
    // The wheel type comes from the first sub-part definition with a script table, as later ones
    // are consulted only while the value is still 10. A definition without a "type" sets
    // kWheelNone, which also ends the search.
    if (d && wheelType == 10 && d->scriptTable) {
      const char* type = nullptr;
      wheelType = d->scriptTable->GetString("type", type) && type ? WheelTypeFromName(StringView(type)) : kWheelNone;
    }
    decors[count] = Decor();
    if (d && d->scriptTable && d->scriptTable->IsTable()) ReadDecor(*d->scriptTable, decors[count]);
    // A null definition is stored too, so that an unknown name keeps its slot and the later
    // sub-parts keep their mask bits.
    subDefs[count++] = d;
  }
  if (count == 0) {
    CORE_LOG(LOG_ERROR, "MultiPartComponent::Init: No sub parts defined for def %s.", DefNameOf(entity));
    return false;
  }
  // Comes after the empty-list exit, so a component that TryInitMultiPart drops again leaves no
  // listener behind on the owner's health.
  ListenToOwnerHealth();
  char slot[16];
  for (u32 i = 0; i < count; ++i) {
    EntityHandle handle = kNoEntityHandle;
    const EntityDef* d = subDefs[i];
    EntityWorld* world = entity->World();
    if (d && world && world->HasContainer()) {
      // Each end spawns the sub-parts from the definition; only the mask travels.
      const u32 flags = ENTITY_CREATE_NO_NETWORK_ID;
      s_spawningFor = entity;
      EngineEntity* sub = world->Container().CreateEntity(d, AnimatedEntity::s_class, Guid(), 0, 3, nullptr,
                                                           Transform(), flags, nullptr, false);
      // Must be cleared straight after the creation: while it is set, TryInitMultiPart refuses any
      // entity as a nested multi-part.
      s_spawningFor = nullptr;
      if (!sub) {
        CORE_LOG(LOG_ERROR, "MultiPartComponent::SpawnSubParts: Failed to spawn sub part from def '%s' for a multi part '%s'",
                  NameTable::GetText(d->nameId), DefNameOf(entity));
      } else {
        // Bone names count from 1 while slots count from 0, so slot 0 hangs on subpart_01.
        std::snprintf(slot, sizeof(slot), "subpart_0%u", i + 1);
        entity->AttachChildToBone(sub, NameTable::Intern(slot));
        AnimatedEntity* animated = static_cast<AnimatedEntity*>(sub);
        if (animated->HasSequenceForActivity(kActivityIdle)) animated->StartActivity(kActivityIdle, true);
        // Only a BaseEntity has the removal callbacks; for others the sweep in Update empties the
        // slot.
        if (sub->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(sub)->m_destroyCallbacks.AddPlain(&OnSubPartRemoved);
        handle = sub->Handle();
      }
    }
    // A failed spawn stores kNoEntityHandle but still uses up the slot, so both ends agree on
    // which bit means which sub-part. The decor is spawned afterwards because it looks its
    // sub-part up through this slot.
    subParts[subPartCount++] = handle;
    SpawnSuspendDecor(subPartCount - 1);
  }
  return true;
}

// The decor is created hidden, together with its sub-part, and UpdateSuspendDecors shows it once
// the mask bit is set. The state is reset before the early exits, so a slot without a decor also
// starts out hidden with no timer running.
void MultiPartComponent::SpawnSuspendDecor(u32 index) {
  if (index >= subPartCount || index >= kMaxDefSubParts) return;
  Decor& decor = decors[index];
  decor.hidden = true;
  decor.timer = 0.0;
  EngineEntity* sub = SubPartEntity(index);
  if (!DecorsAllowed() || decor.model == 0 || !Live(sub)) return;
  const RenderModel* model = sub->m_renderModel;
  const i32 bone = model && model->BoneCount() > 0 && decor.bone ? model->FindBone(decor.bone) : -1;
  // A missing bone is reported but does not stop the spawn.
  if (bone < 0)
    CORE_LOG(LOG_ERROR,
             "MultiPartComponent::SpawnSubParts: Failed to find bone '%s' on model '%s' of sub part '%s' for a multi part '%s'",
             decor.bone ? NameTable::GetText(decor.bone) : "", model ? NameTable::GetText(model->name) : "",
             DefNameOf(sub), DefNameOf(entity));
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* plain = defs ? defs->Find(NameTable::Intern("BaseEntity")) : nullptr;
  EntityWorld* world = entity->World();
  EngineEntity* made = plain && world && world->HasContainer()
                           ? world->Container().CreateEntity(plain, BaseEntity::s_class, Guid(), 0, sub->m_layerMask,
                                                             nullptr, Transform(), ENTITY_CREATE_NO_NETWORK_ID,
                                                             nullptr, false)
                           : nullptr;
  if (!made) {
    CORE_LOG(LOG_ERROR,
             "MultiPartComponent::SpawnSubParts: Failed to spawn suspend decor model '%s' on a sub part '%s' for a multi part '%s'",
             NameTable::GetText(decor.model), DefNameOf(sub), DefNameOf(entity));
    return;
  }
  made->SetModelNow(decor.model, SkinRequest{});
  made->SetHidden(true);
  sub->AttachChild(made, bone < 0 ? 0 : bone);  // no bone: at the sub-part's root
  decor.entity = made->Handle();
}

// Each decor is in one of three states: hidden, shown with timer 0, or fading out with the timer
// holding the end time. With a duration of 0.5, a sub-part repaired at 20.0 sets the timer to
// 20.5, and the first update at or after that hides the decor. A duration of 0 hides it in the
// same update.
void MultiPartComponent::UpdateSuspendDecors() {
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < subPartCount && i < kMaxDefSubParts; ++i) {
    Decor& decor = decors[i];
    EngineEntity* shown = decor.entity == kNoEntityHandle ? nullptr : EntityIdTable::Get(decor.entity);
    if (!Live(SubPartEntity(i)) || !Live(shown)) continue;
    const bool destroyed = (disabledMask >> i) & 1u;
    if (destroyed && decor.hidden) {
      decor.hidden = false;
      shown->SetHidden(false);
      FadeInEffect::Start(*shown, decor.duration, 1, decor.colour, decor.intensity, decor.borderWidth);
      decor.timer = 0.0;
    } else if (!destroyed && !decor.hidden && decor.timer == 0.0) {
      FadeInEffect::Start(*shown, decor.duration, 2, decor.colour, decor.intensity, decor.borderWidth);
      decor.timer = now + decor.duration;
    }
    if (!decor.hidden && decor.timer != 0.0 && decor.timer <= now) {
      decor.hidden = true;
      shown->SetHidden(true);
      decor.timer = 0.0;
    }
    // Brings the entity back in line with the decor's state if its hidden flag was changed
    // elsewhere.
    if (((shown->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != decor.hidden) shown->SetHidden(decor.hidden);
  }
}

void MultiPartComponent::SetHighlight(const u32* data, RenderTexture* texture) const {
  for (u32 i = 0; i < subPartCount; ++i) {
    EngineEntity* sub = SubPartEntity(i);
    if (!Live(sub)) continue;
    WriteAnimatedItemOverlay(sub, data, texture);
    if (i < kMaxDefSubParts && decors[i].entity != kNoEntityHandle)
      WriteAnimatedItemOverlay(EntityIdTable::Get(decors[i].entity), data, texture);
  }
}

// Walks the same list as InitFromDef, with the same limit, but spawns nothing: it gathers what the
// sub-parts and their decors would load. Entries without a known definition are passed over.
void MultiPartComponent::CollectPreviewResources(PreservedAssetSet& set, const ScriptTable& def) {
  ScriptTable list;
  if (!def.IsTable() || !def.GetTable("subparts", list)) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  const i32 n = std::min<i32>(list.Length(), static_cast<i32>(kMaxDefSubParts));
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    const char* name = nullptr;
    if (!list.GetTableAt(i, entry) || !entry.GetString("def", name) || !name || !*name || !defs) continue;
    const EntityDef* d = defs->Find(NameTable::Intern(name));
    if (!d) continue;
    PrecacheHandlerTable::Precache(set, *d, nullptr);
    const char* decor = nullptr;
    if (d->scriptTable && d->scriptTable->IsTable() && d->scriptTable->GetString("suspend_decor_model", decor) &&
        decor && *decor)
      set.AddModel(NameTable::Intern(decor));
  }
}

// Returns the slot of the nearest sub-part that is present and not disabled, or -1 when none is
// left. An all-zero hit means the place is unknown, and a random candidate is taken.
i32 MultiPartComponent::PickSubPartForDamage(const Vec3& hit) const {
  i32 candidates[kMaxDefSubParts];
  u32 count = 0;
  for (u32 i = 0; i < subPartCount && i < kMaxDefSubParts; ++i)
    if (SubPartEntity(i) && !((disabledMask >> i) & 1u)) candidates[count++] = static_cast<i32>(i);
  if (count == 0) return -1;
  if (hit.x != 0.0f || hit.y != 0.0f || hit.z != 0.0f) {
    i32 best = -1;
    f32 bestDistance = 0.0f;
    for (u32 c = 0; c < count; ++c) {
      const EngineEntity* sub = SubPartEntity(static_cast<u32>(candidates[c]));
      const Transform& t = sub->GetTransform();
      const Matrix4 world = Matrix4::Compose(t.scale, t.rotation, t.position);
      Vec3 local = Matrix4::Inverse(world).TransformPoint(hit);
      // Clamping the hit to the local bounds gives the nearest point of the box, which is measured
      // back in world space so that scale counts. For bounds of -1..1, scale 2 and a sub-part at
      // the origin without rotation, a hit at x = 5 is 2.5 locally, clamps to 1, returns to 2 and
      // gives a squared distance of 9.
      local.x = std::clamp(local.x, sub->m_localBoundsMin.x, sub->m_localBoundsMax.x);
      local.y = std::clamp(local.y, sub->m_localBoundsMin.y, sub->m_localBoundsMax.y);
      local.z = std::clamp(local.z, sub->m_localBoundsMin.z, sub->m_localBoundsMax.z);
      const Vec3 d = world.TransformPoint(local) - hit;
      const f32 distance = d.x * d.x + d.y * d.y + d.z * d.z;
      // On equal distances the lower slot wins, for instance when the hit lies inside two boxes.
      if (best < 0 || distance < bestDistance) {
        best = candidates[c];
        bestDistance = distance;
      }
    }
    if (best >= 0) return best;
  }
  return candidates[(SharedRandom::Step() - 1u) % count];
}

// Takes at most what the sub-part can still bear and returns that amount, so the caller can pass
// on the remainder. With 1000 maximum health and a threshold of 0.3 the limit is 300: a sub-part
// already at 250 that is hit for 100 takes 50, gives way and leaves 50.
f32 MultiPartComponent::ApplySubPartDamage(u32 index, f32 amount) {
  if (index >= subPartCount || index >= kMaxDefSubParts) return 0.0f;
  const f32 limit = HealthComponent::GetMaxHealth(entity) * destroyThreshold;
  const f32 taken = std::max(0.0f, std::min(amount, limit - subDamage[index]));
  // Counted once when the sub-part gives way, not again for hits while it waits for its repair.
  if (subDamage[index] < limit && subDamage[index] + taken >= limit) CarPartsTally::CountAct(CarPartsTally::Kind::MultiPart);
  subDamage[index] += taken;
  if (subDamage[index] >= limit) {
    if (!repairable) {
      // The slot stays, empty and marked: later slots keep their positions and mask bits, and the
      // peers drop their own copy of this sub-part when the mask arrives.
      EngineEntity* sub = SubPartEntity(index);
      subParts[index] = kNoEntityHandle;
      subDamage[index] = 0.0f;
      // The set bit takes this slot out of PickSubPartForDamage, so the next pass of the same hit
      // goes to another sub-part.
      disabledMask = static_cast<u8>(disabledMask | (1u << index));
      if (Live(sub)) sub->Remove();
      MarkNetChanged(entity);
    } else {
      // The collected damage is kept here, because Update heals the owner by that amount when the
      // repair is due.
      SetSubPartDestroyed(index, true);
    }
    MarkOwnerChanged(entity);
  }
  return taken;
}

// A moving multi-part hanging in the air (suspended, or while the car flags a movement part) keeps the
// hit to itself: its sub-parts are not worn down while they carry nothing.
bool MultiPartComponent::KeepsDamageToItself() const {
  // Applies only to multi-parts with a wheel type; others pass their damage on to the sub-parts
  // even while the car is in the air.
  if (wheelType == kWheelNone) return false;
  CarPart* part = AsCarPart(entity);
  Car* car = part ? part->FindParentCar() : nullptr;
  if (!car) return false;
  if (part->NetworkId() != kNoNetworkId)
    for (CarNetId id : car->m_netSetup.suspendedWheels)
      if (id == static_cast<CarNetId>(part->NetworkId())) return true;
  return car->AnyMovementPartFlagged();
}

void MultiPartComponent::SpreadDamage(const DamageInfo& request, f32 amount) {
  // Replicas do not work out damage themselves; they follow the mask they receive.
  if (entity && entity->IsReplica()) return;
  if (KeepsDamageToItself()) return;
  Vec3 point = request.position;
  if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f) point = request.direction;
  f32 rest = amount;
  // Every pass destroys the chosen sub-part or uses up the rest.
  for (u32 pass = 0; rest > 0.0f && pass <= kMaxDefSubParts; ++pass) {
    const i32 i = PickSubPartForDamage(point);
    // No usable sub-part is left, so the remainder is dropped here.
    if (i < 0) break;
    rest -= ApplySubPartDamage(static_cast<u32>(i), rest);
  }
}

// Changes the mask and the repair clock together, for repairable multi-parts only. It does not
// touch the hit shapes, so both callers in this file call MarkOwnerChanged afterwards.
void MultiPartComponent::SetSubPartDestroyed(u32 index, bool destroyed) {
  if (!repairable || index >= kMaxDefSubParts) return;
  const f64 now = g_FrameTimer.gameTime;
  if (destroyed) {
    disabledMask = static_cast<u8>(disabledMask | (1u << index));
    // A repair that is already pending is not postponed: with a timeout of 10, destruction at 100
    // sets 110, and a second call at 105 leaves it there. A time of 0 means no repair is pending.
    if (repairTime[index] <= now) repairTime[index] = now + autoRepairTimeout;
  } else {
    disabledMask = static_cast<u8>(disabledMask & ~(1u << index));
    repairTime[index] = 0.0;
  }
  MarkNetChanged(entity);
}

void MultiPartComponent::ListenToOwnerHealth() {
  // Called from the set-up and again on each update, so the flag prevents the same listener from
  // being added twice.
  if (listening) return;
  if (HealthComponent* health = HealthComponentType::Get(entity)) {
    health->damagedListeners.Add(&OnOwnerDamaged);
    listening = true;
  }
}

void MultiPartComponent::Update(f32) {
  if (!entity) return;
  ListenToOwnerHealth();  // an owner whose health came after the spawn
  const f64 now = g_FrameTimer.gameTime;
  // Only the deciding side sweeps slots and runs repairs; a replica sees a repair as a cleared
  // mask bit.
  if (!entity->IsReplica()) {
    // A sub-part that went without its removal listener (one added from outside, or not a game
    // entity) leaves its slot empty here, and the car rebuilds without it.
    for (u32 i = 0; i < subPartCount; ++i) {
      if (subParts[i] == kNoEntityHandle || Live(SubPartEntity(i))) continue;
      subParts[i] = kNoEntityHandle;
      MarkOwnerChanged(entity);
    }
    for (u32 i = 0; i < subPartCount && i < kMaxDefSubParts; ++i) {
      // A sub-part that is gone is not repaired, even if its time has come.
      if (!Live(SubPartEntity(i)) || repairTime[i] == 0.0 || repairTime[i] > now) continue;
      HealInfo heal;
      heal.healer = entity;
      // The owner gets back what this sub-part had absorbed, so the amount must be read before it
      // is zeroed below: a sub-part worn down by 300 heals the owner by 300.
      heal.amount = subDamage[i];
      heal.flags = 1;
      HealthComponent::HealEntity(entity, heal);
      subDamage[i] = 0.0f;
      // This also clears the repair time; left standing, it would make the repair run again on the
      // next update.
      if (repairable) SetSubPartDestroyed(i, false);
      MarkOwnerChanged(entity);
    }
  }
  for (u32 i = 0; i < subPartCount && i < kMaxDefSubParts; ++i) {
    EngineEntity* sub = SubPartEntity(i);
    if (!Live(sub) || !sub->IsA(AnimatedEntity::s_class)) continue;
    AnimatedEntity* animated = static_cast<AnimatedEntity*>(sub);
    const EActivity current = animated->CurrentActivity();
    const bool finished = current == kActivityNone || animated->IsActivityFinished();
    const bool destroyed = (disabledMask >> i) & 1u;
    EActivity next = kActivityNone;
    // Destruction leads from idle or standing up to relax; a repair leads to standing up and, once
    // that has finished, to idle. A sub-part that is not destroyed and has no activity yet also
    // enters through standing up.
    if (destroyed && (current == kActivityIdle || current == kActivityStandUp)) next = kActivityRelax;
    else if (!destroyed && current == kActivityStandUp && finished) next = kActivityIdle;
    else if (!destroyed && current != kActivityIdle && current != kActivityStandUp) next = kActivityStandUp;
    // A model without the sequence is left alone (rather than restarted every frame).
    if (next == kActivityNone || !animated->HasSequenceForActivity(next)) continue;
    animated->StartActivity(next, next == kActivityIdle);
    static const u32 kPoses[3] = {NameTable::Intern("LegX"), NameTable::Intern("LegY"), NameTable::Intern("LegZ")};
    // The leg poses are zeroed only when an activity starts, so values set during the previous one
    // do not carry over into it.
    for (u32 pose : kPoses) animated->SetPoseParameter(pose, 0.0f);
  }
  UpdateSuspendDecors();
}

// Detaches from the owner's health and removes the sub-parts. The listener goes only if it was
// added, and clearing the flag makes a second call harmless.
void MultiPartComponent::Cleanup() {
  if (HealthComponent* health = listening && entity ? HealthComponentType::Get(entity) : nullptr)
    health->damagedListeners.Remove(&OnOwnerDamaged);
  listening = false;
  EntityWorld* world = entity ? entity->World() : nullptr;
  // With the world gone or its container being cleared, the slots are only emptied and no removal
  // is requested from here.
  const bool clearing = !world || !world->HasContainer() || world->Container().IsClearing();
  for (u32 i = 0; i < subPartCount; ++i) {
    EngineEntity* sub = SubPartEntity(i);
    // Emptied before the removal, so OnSubPartRemoved finds no match and does not queue a car
    // update during the teardown.
    subParts[i] = kNoEntityHandle;
    if (!clearing && Live(sub)) sub->Remove();
  }
}

// The mask is the whole network state, one byte, and must be read back by ReadNetState in the same
// form.
void MultiPartComponent::WriteNetState(BitStreamDelta& stream) const { stream.WriteU8(disabledMask); }

bool MultiPartComponent::ReadNetState(BitStreamDelta& stream) {
  const u8 mask = stream.ReadU8();
  // A failed read must not reach SetDisabledMask, since on a replica newly set bits can remove
  // sub-parts for good.
  if (stream.failed) return false;
  SetDisabledMask(mask);
  return true;
}

// Returns null both for a definition without "subparts" and after an error; only the errors are
// logged.
MultiPartComponent* TryInitMultiPart(EngineEntity& entity, const ScriptTable& def) {
  if (!def.IsTable() || !def.HasKey("subparts")) return nullptr;
  // Two tests are needed to catch nesting: the first while a sub-part is being created and has no
  // parent yet, the second once it is attached.
  if (s_spawningFor || (entity.Parent() && MultiPartComponentType::Get(entity.Parent()))) {
    CORE_LOG(LOG_ERROR, "MultiPartComponent::TryInit: Sub part '%s' cannot be a multi part!", DefNameOf(&entity));
    return nullptr;
  }
  MultiPartComponent* multi =
      MultiPartComponentType::StorageOf(&entity) ? MultiPartComponentType::GetOrAdd(&entity) : nullptr;
  if (!multi) {
    CORE_LOG(LOG_ERROR, "MultiPartComponent::TryInit: Failed to init MultiPartComponent for '%s'!", DefNameOf(&entity));
    return nullptr;
  }
  if (!multi->InitFromDef(def)) {
    // A component whose set-up failed is taken off again, so looking it up on the entity finds a
    // multi-part only when it has slots.
    MultiPartComponentType::Remove(&entity);
    return nullptr;
  }
  // The car's running gear, hit shapes and compound then take the sub-parts in place of the part.
  if (CarPart* part = AsCarPart(&entity)) part->multiPart = true;
  return MultiPartComponentType::Get(&entity);
}
