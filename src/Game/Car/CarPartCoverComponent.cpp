// A part's cover (see CarPartCoverComponent.h).
#include "Game/Car/CarPartCoverComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/GameEntity/AnimatedEntity.h"

u32 CarPartCoverComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CarPartCoverComponent::s_kind = CarPartCoverComponentType::Describe("CarPartCoverComponent");

namespace carpartcover {
constexpr f32 kRadToDeg = 57.295776f;
constexpr f32 kHeadlightPropellerShare = 0.2f;

const EntityDefTable* Defs() { return EntityDefTable::Get(); }
// Null comes back for a negative index, for one past the end of the table and while there is no
// table, so an index of -1 (none) can be passed in without a test.
const EntityDef* DefAt(i32 index) {
  const EntityDefTable* defs = Defs();
  return defs && index >= 0 && static_cast<u32>(index) < defs->Count() ? defs->At(static_cast<u32>(index)) : nullptr;
}
const ScriptTable* TableOf(const EntityDef* def) {
  return def && def->scriptTable && def->scriptTable->IsValid() ? def->scriptTable : nullptr;
}
// Gives -1 both for a missing bone and for an entity that has no render model yet, so the same
// call can succeed later.
i32 Bone(const EngineEntity& e, const char* name) {
  return e.m_renderModel ? e.m_renderModel->FindBone(NameTable::Intern(StringView(name))) : -1;
}
bool Animated(const EngineEntity& e) { return e.IsA(AnimatedEntity::s_class); }

// With both flags the x axis is mirrored first and the half turn about y follows: a point (1, 0,
// 2) goes to (-1, 0, 2) and then to (1, 0, -2).
Transform MirrorPose(bool scaled, bool turned) {
  Transform t;
  if (scaled) t.scale = Vec3(-1.0f, 1.0f, 1.0f);
  if (turned) t.rotation = Quat(0.0f, 1.0f, 0.0f, 0.0f);
  return t;
}

// The "wheel_type" text's movement type: the hover kinds by their names, the rest as "type" reads.
EWheelType FitType(StringView text) {
  if (text == StringView("Hover")) return kWheelHover;
  if (text == StringView("HoverPlatform")) return kWheelHoverPlatform;
  return WheelTypeFromName(text);
}
}  // namespace carpartcover

using namespace carpartcover;

// Null gives 0, which is also the index of a real definition, so a caller that means "none" has to
// test for null first, as SetCoverItem and SetCoverDye do.
u32 CarPartCoverComponent::DefIndex(const EntityDef* def) { return def ? def->index : 0u; }

void CarPartCoverComponent::Attached() { FindCoverBone(); }

// Runs at attach and again at the start of SetCover and SetCoverDyeIndex, so a bone missed at
// first is picked up later. A found index is kept until Reset sets it back to -1.
void CarPartCoverComponent::FindCoverBone() {
  // Only an animated model names the bone the cover hangs at; a model that loads in the background
  // may come after the component.
  if (coverBone < 0 && entity && Animated(*entity)) coverBone = Bone(*entity, "decor");
}

void CarPartCoverComponent::Cleanup() {
  Reset();
  effects.Free();
}

// A place counts as free while its call is null. Duplicates are not looked for: the same pair
// added twice takes both places and is called twice per change.
bool CarPartCoverComponent::AddChangeListener(EntityHandle handle, ChangeListener call) {
  for (Listener& l : listeners)
    if (!l.call) {
      l = Listener{handle, call};
      return true;
    }
  return false;
}

void CarPartCoverComponent::Changed() {
  for (const Listener& l : listeners)
    if (l.call && entity) l.call(l.handle, *entity);
}

// The handle is resolved at each use because the cover can be removed elsewhere; an entity already
// marked as removed counts as no cover.
EngineEntity* CarPartCoverComponent::GetCoverEntity() const {
  EngineEntity* e = EntityIdTable::Get(coverEntity);
  return e && !e->IsRemoved() ? e : nullptr;
}

const char* CarPartCoverComponent::GetCoverDyeName() const {
  const EntityDef* dye = coverDye >= 0 ? DefAt(coverDye) : nullptr;
  return dye ? NameTable::GetText(dye->nameId) : "";
}

// An item without a valid "wheel_type" list fits nothing, and a part of kind kWheelNone takes no
// cover. One matching text in the list is enough.
bool CarPartCoverComponent::CanCoverFitPart(const EntityDef* item) const {
  const CarPart* part = entity ? AsCarPart(entity) : nullptr;
  if (!item || !part || part->kind == kWheelNone) return false;
  const ScriptTable* t = TableOf(item);
  ScriptTable types;
  if (!t || !t->GetTable("wheel_type", types) || !types.IsValid()) return false;
  const i32 n = types.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* text = nullptr;
    if (types.GetStringAt(i, text) && text && FitType(StringView(text)) == part->kind) return true;
  }
  return false;
}

void CarPartCoverComponent::SetCoverItem(const EntityDef* item, bool staticModel) {
  // A static model is for parts without a network id, such as a part shown only locally.
  CORE_CHECK(!(staticModel && entity && entity->NetworkId() != kNoNetworkId));
  // An item that does not fit becomes -1, so the call takes off the present cover instead of
  // leaving it on.
  SetCover(item && CanCoverFitPart(item) ? static_cast<i32>(DefIndex(item)) : -1, staticModel);
}

// The handles are forgotten at once while the effect entities get one second to fade, so later
// parameter changes no longer reach the fading ones.
void CarPartCoverComponent::StopEffects() {
  for (EntityHandle h : effects)
    if (EffectEntity* fx = EffectEntity::FromHandle(h)) fx->StopAndKill(1.0f);
  effects.Clear();
}

// Swaps the cover in a fixed order: dye and spin are reset, the old entity and effects go, then
// the new entity, its lights and its limits are set up. The item is not tested against the part
// here; SetCoverItem does that.
void CarPartCoverComponent::SetCover(i32 itemIndex, bool staticModel) {
  // 1-3.
  FindCoverBone();
  if (coverBone < 0 || !entity) return;
  // Has to come before coverItem changes: SetCoverDyeIndex ignores calls while there is no cover
  // item, so after a change to -1 the old dye index would stay. It also means that a dye must be
  // set after the cover, even when the item is the same.
  SetCoverDyeIndex(-1);
  spinSpeed = spinAngle = 0.0f;
  // The same item keeps its entity and effects. As coverItem is stored before the definition is
  // looked up, repeating an index without a definition also ends here, and the error is logged
  // once instead of at each call.
  if (itemIndex == coverItem) return;
  // 4, 5.
  coverItem = itemIndex;
  StopEffects();
  if (EngineEntity* old = GetCoverEntity()) old->Remove();
  coverEntity = kNoEntityHandle;
  if (itemIndex < 0) return;
  // 6. The item's definition; a missing one leaves the cover item set but shows nothing.
  const EntityDef* item = DefAt(itemIndex);
  if (!item) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "CarPartCoverComponent: cover item %d of '%s' names no definition; no cover is shown",
             itemIndex, entity->Describe(text));
    return;
  }
  // The cover entity gets no network id of its own; the item and dye indices in the part's slots
  // stand for it. A static cover is a plain BaseEntity, so the animated branches below skip it and
  // it does not spin.
  EngineEntity* cover =
      Car::SpawnEntityByDefName(StringView(staticModel ? "BaseEntity" : "AnimatedEntity"), entity->World(),
                                entity->m_layerMask, Transform(), ENTITY_CREATE_NO_NETWORK_ID, BaseEntity::s_class);
  if (!cover) return;
  entity->AttachChild(cover, static_cast<u32>(coverBone));
  // 7. Its model and a random starting angle in [-180, 180).
  if (item->model) {
    cover->SetModel(item->model, SkinRequest{}, false);
    // The factor is 360 / 2^32: a raw value of 0 gives -180 and 2147483648 gives about 0. The sum
    // is done in f64 because f32 cannot hold every 32-bit integer.
    spinAngle = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * 8.381903e-8 - 180.0);
    if (Animated(*cover)) static_cast<AnimatedEntity*>(cover)->StartActivity(1, true);
  }
  // 8.
  coverEntity = cover->Handle();
  if (!entity->IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::PartCover);
  // A new entity starts unmirrored; the flags of the old cover must not carry over into the pose
  // that ApplySpin sets next.
  mirrorScaled = mirrorTurned = 0;
  ApplySpin();
  // 9. Headlights at the cover's numbered "fx" bones, else one at "fx".
  const ScriptTable* t = TableOf(item);
  const char* headlights = nullptr;
  if (t && t->GetString("headlights_effect", headlights) && headlights && *headlights) {
    const u32 effect = NameTable::Intern(StringView(headlights));
    bool any = false;
    if (Animated(*cover)) {
      char name[16];
      for (u32 j = 1;; ++j) {
        // Numbers below 10 get a leading zero: "fx_09" is followed by "fx_10". The first missing
        // number ends the search, so bones after a gap get no light.
        std::snprintf(name, sizeof(name), j < 10 ? "fx_0%u" : "fx_%u", j);
        const i32 bone = Bone(*cover, name);
        if (bone < 0) break;
        // The call stands on the left of the || on purpose: with any first, the short circuit
        // would skip every light after the first success.
        any = CreateCoverEffect(effect, *cover, bone) || any;
      }
    }
    // Reached by a static cover, by a model without "fx_01" and when no numbered light could be
    // made. Without an "fx" bone the light hangs at bone 0.
    if (!any) {
      const i32 fx = Bone(*cover, "fx");
      CreateCoverEffect(effect, *cover, fx >= 0 ? fx : 0);
    }
  }
  // 10.
  f32 maxSpin = kDefaultMaxSpin;
  bool mirroredLights = false, inherit = false;
  if (t) {
    t->GetFloat("cover_max_rotation_speed", maxSpin);
    t->GetBool("headlights_mirrored_effect", mirroredLights);
    t->GetBool("cover_inherit_mirroring", inherit);
  }
  // An item can set its limit from 100 to 5000: 9000 becomes 5000 and 0 becomes 100. A value that
  // is not finite falls back to 3000, so the limit stays above zero for the division in
  // UpdateRotation.
  maxSpinSpeed = std::isfinite(maxSpin) ? std::clamp(maxSpin, kMinMaxSpin, kMaxMaxSpin) : kDefaultMaxSpin;
  headlightsMirrored = mirroredLights ? 1 : 0;
  inheritMirroring = inherit ? 1 : 0;
  // 11.
  Changed();
}

// Needs a non-null entity, which SetCover has checked. The effect is left attached and stopped,
// and its handle goes into effects so that SetEffectParam and StopEffects can reach it.
bool CarPartCoverComponent::CreateCoverEffect(u32 effectName, EngineEntity& cover, i32 bone) {
  if (!effectName || !entity->World()) return false;
  EffectEntity* fx = EffectEntity::Create(*entity->World(), entity->m_layerMask, Transform());
  if (!fx) return false;
  fx->SetEffect(effectName);
  fx->Play();
  fx->SetKillAfterPlay(false, 0.0f);
  cover.AttachChild(fx, static_cast<u32>(bone));
  fx->Stop();
  // The light's size from the part's height and radius (a rotor's a fifth of it).
  f32 radius = 0.0f;
  if (const ScriptTable* t = TableOf(entity->Def())) t->GetFloat("radius", radius);
  // With a height scale of 1 a radius of 0.8 gives 0.8, or 0.16 for a propeller; a radius of 1.5
  // is cut to 1. Without a "radius" key the size is 0.
  f32 size = entity->GetTransform().scale.y * radius;
  const CarPart* part = AsCarPart(entity);
  if (part && (part->kind == kWheelPropeller || part->kind == kWheelTailPropeller)) size *= kHeadlightPropellerShare;
  fx->SetUserParam(kParamSize, std::isfinite(size) ? std::clamp(size, 0.0f, 1.0f) : 0.0f);
  // The part's effects update switches the headlights with the car's.
  PartsEffectsLogicComponent::GetOrCreate(*entity);
  effects.PushBack(fx->Handle());
  if (!entity->IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::PartCover);
  return true;
}

// A dye is dropped, not remembered, when the part has no cover bone or no cover item. An unchanged
// dye returns early too, so listeners hear of real changes only.
void CarPartCoverComponent::SetCoverDyeIndex(i32 index) {
  FindCoverBone();
  if (coverBone < 0 || coverItem < 0 || index == coverDye) return;
  coverDye = index;
  // The part's dye again: the dyeing colours the cover with the cover's dye.
  if (DyeingComponent* dyeing = entity ? DyeingComponentType::Get(entity) : nullptr)
    if (dyeing->definition != DyeingComponent::kNoDefinition) dyeing->SetDye(DefAt(static_cast<i32>(dyeing->definition)));
  Changed();
}

void CarPartCoverComponent::SetEffectParam(u32 index, f32 value) {
  for (EntityHandle h : effects)
    if (EffectEntity* fx = EffectEntity::FromHandle(h)) fx->SetUserParam(index, value);
}

void CarPartCoverComponent::ApplySpin() {
  EngineEntity* cover = GetCoverEntity();
  if (!cover || !Animated(*cover)) return;
  // The spin turns the cover about its axle (x) within its mirrored pose.
  Transform t = MirrorPose(mirrorScaled != 0, mirrorTurned != 0);
  // The spin stands to the right of the half turn. Swapped, a turned cover would spin the opposite
  // way, as half a turn about y reverses the x axis.
  t.rotation = t.rotation * Quat::FromAxisAngle(Vec3(1, 0, 0), spinAngle * (1.0f / kRadToDeg));
  cover->SetLocalTransform(t);
}

void CarPartCoverComponent::UpdateRotation(f32 omega, bool flip, f32 dt) {
  // A value that is not finite would stay in spinSpeed and spinAngle for all later frames.
  if (!std::isfinite(omega) || !std::isfinite(dt)) return;
  // 1. Up by at most 180 degrees a second each second, down by at most 60.
  const f32 target = omega * kRadToDeg;
  // From rest, 10 radians per second is a target of about 573 degrees per second; a frame of 0.1 s
  // adds 18, and on the way back to 0 it takes off 6. The limits go by sign, so gaining backward
  // speed uses the slower one. dt must not be negative, or the clamp bounds would cross.
  spinSpeed += std::clamp(target - spinSpeed, -kSpinFall * dt, kSpinRise * dt);
  // 2.
  if (maxSpinSpeed > 0.0f) {
    spinSpeed = std::clamp(spinSpeed, -maxSpinSpeed, maxSpinSpeed);
    // The share runs from 0 to 1 whichever way the wheel turns: 1500 of 3000 gives 0.5.
    SetEffectParam(kParamSpinShare, std::fabs(spinSpeed / maxSpinSpeed));
  }
  // 3-5.
  f32 step = spinSpeed * dt;
  // Only this frame's step is reversed; spinSpeed keeps the wheel's own sign, so a change of flip
  // does not disturb the ramp.
  if (flip && !inheritMirroring) step = -step;
  f32 a = spinAngle + step;
  // Brings the angle into [0, 360), and the next line into (-180, 180]: 170 plus a step of 30 is
  // 200 and becomes -160, while -190 becomes 170.
  a = a - 360.0f * std::floor(a / 360.0f);
  if (a > 180.0f) a -= 360.0f;
  spinAngle = a;
  SetEffectParam(kParamBackwards, step < 0.0f ? 1.0f : 0.0f);
  // 6.
  ApplySpin();
}

// The pose flags are stored only while a cover entity exists, so this has to be called after the
// cover is set. UpdateRotation then reuses them each frame through ApplySpin.
void CarPartCoverComponent::SetMirroring(bool negativeScale, bool turnedAround) {
  if (EngineEntity* cover = GetCoverEntity()) {
    // Without inheritance both flags follow the negative scale. With it, a part that is turned
    // around but not negatively scaled gets a mirrored cover without the half turn.
    mirrorScaled = (inheritMirroring ? turnedAround : negativeScale) ? 1 : 0;
    mirrorTurned = negativeScale ? 1 : 0;
    if (Animated(*cover)) ApplySpin();
    else cover->SetLocalTransform(MirrorPose(mirrorScaled != 0, mirrorTurned != 0));
  }
  // The lights count as mirrored when exactly one of the two states holds; both together cancel
  // out.
  if (headlightsMirrored) SetEffectParam(kParamMirrored, negativeScale == turnedAround ? 0.0f : 1.0f);
}

// The entity is looked up before its handle is cleared, or it could not be removed. Forgetting the
// bone makes the next SetCover search the model again.
void CarPartCoverComponent::Reset() {
  coverItem = -1;
  if (EngineEntity* cover = GetCoverEntity()) cover->Remove();
  coverEntity = kNoEntityHandle;
  coverBone = -1;
  spinSpeed = spinAngle = 0.0f;
  StopEffects();
}

// ---- installation ----

namespace carpartcover {
CarPartCoverComponent* Cover(const EngineEntity& part) { return CarPartCoverComponentType::Get(&part); }

// A networked part's cover changed: its set-up channel goes out again.
void MarkForSync(EntityHandle, EngineEntity& owner) {
  if (owner.NetworkId() != kNoNetworkId && !owner.IsReplica()) owner.RequestNetSync(~0u);
}

// Slot 0 is the item and slot 1 the dye, the same numbering that SetCoverSlot reads.
void CoverSlots(const CarPart& part, i32 out[2]) {
  const CarPartCoverComponent* c = Cover(part);
  out[0] = c ? c->coverItem : -1;
  out[1] = c ? c->coverDye : -1;
}
// A received slot: an index past the definitions is no cover (and no dye).
void SetCoverSlot(CarPart& part, u32 which, i32 slot) {
  CarPartCoverComponent* c = Cover(part);
  if (!c) return;
  const i32 index = DefAt(slot) ? slot : -1;
  // Slot 0 has to be applied before slot 1, because SetCover clears the dye.
  if (which == 0) c->SetCover(index, false);
  else c->SetCoverDyeIndex(index);
}
void CoverAttached(CarPart& part, bool mirrored, bool turnedAround) {
  if (CarPartCoverComponent* c = Cover(part)) c->SetMirroring(mirrored, turnedAround);
}
void WheelWork(CarPart& part, f32 speed, bool inward) {
  if (CarPartCoverComponent* c = Cover(part)) c->UpdateRotation(speed, inward, g_FrameTimer.gameDelta);
}
const char* CoverName(const EngineEntity& part, u32 index) {
  const CarPartCoverComponent* c = Cover(part);
  if (!c) return "";
  const EntityDef* def = DefAt(index == 0 ? c->coverItem : c->coverDye);
  return def ? NameTable::GetText(def->nameId) : "";
}
// A name of 0 or one without a definition leaves def null, which clears the dye.
void SetCoverDyeByName(CarPart& part, u32 name) {
  CarPartCoverComponent* c = Cover(part);
  const EntityDef* def = name && Defs() ? Defs()->Find(name) : nullptr;
  if (c) c->SetCoverDye(def);
}
bool s_installed = false;
}  // namespace carpartcover

void InstallCarPartCovers() {
  if (s_installed) return;
  s_installed = true;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  net.coverSlots = &CoverSlots;
  net.setCoverSlot = &SetCoverSlot;
  net.coverAttached = &CoverAttached;
  CarPresentation().wheelWork = &WheelWork;
  CarSnapshot().coverName = &CoverName;
  CarScriptServices().setCoverDye = &SetCoverDyeByName;
}

void RemoveCarPartCovers() {
  if (!s_installed) return;
  s_installed = false;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  if (net.coverSlots == &CoverSlots) net.coverSlots = nullptr;
  if (net.setCoverSlot == &SetCoverSlot) net.setCoverSlot = nullptr;
  if (net.coverAttached == &CoverAttached) net.coverAttached = nullptr;
  if (CarPresentation().wheelWork == &WheelWork) CarPresentation().wheelWork = nullptr;
  if (CarSnapshot().coverName == &CoverName) CarSnapshot().coverName = nullptr;
  if (CarScriptServices().setCoverDye == &SetCoverDyeByName) CarScriptServices().setCoverDye = nullptr;
}

// The part's own cover record, made at its spawn with the listener that resends a networked part.
void CreatePartCover(CarPart& part) {
  if (!CarPartCoverComponentType::StorageOf(&part)) return;
  CarPartCoverComponent* c = CarPartCoverComponentType::GetOrAdd(&part);
  // The test keeps a repeated call from filling the second place with the same listener and asking
  // for two syncs per change.
  if (c && !c->listeners[0].call) c->AddChangeListener(part.Handle(), &MarkForSync);
}
