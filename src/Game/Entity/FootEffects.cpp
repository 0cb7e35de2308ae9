/*
 * Creates and drives up to four effects on an owner's bones, one per direction of motion. Create
 * resolves a script key to an effect id and hands it to CreateEffect, which attaches the effects
 * and fills the record; Update then plays or stops them and feeds them intensities taken from the
 * foot's velocity, until Release removes them. The record holds handles instead of pointers, so an
 * owner or effect that no longer exists is skipped.
 */
#include "Game/Entity/FootEffects.h"

#include <algorithm>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"

namespace {

// Indexed by direction of motion, in the order of the directions in Intensities: moving forward
// drives the bone ending in "_b".
const char* const kSuffixes[FootEffects::kDirections] = {"_b", "_fr", "_ex", "_in"};
// Full intensity at about 33 units per second; the factor is the float one step below 0.03.
constexpr f32 kIntensityPerSpeed = 0.029999997f;

// A bone of the owner's model, looked up in the model itself: a part's bones are known from its model
// before its mesh item is drawn (the running gear finds its bones the same way).
i32 ModelBone(const EngineEntity& owner, const char* name) {
  if (!owner.m_renderModel) return -1;
  return owner.m_renderModel->FindBone(NameTable::Intern(StringView(name)));
}

EngineEntity* Live(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}

}  // namespace

void FootEffects::BoneName(u32 i, const char* boneInfix, char* out, u32 capacity) {
  CORE_CHECK(i < kDirections && capacity > 0);
  if (boneInfix && *boneInfix)
    std::snprintf(out, capacity, "fx_%s%s", boneInfix, kSuffixes[i]);
  else
    std::snprintf(out, capacity, "fx%s", kSuffixes[i]);
}

void FootEffects::Create(FootEffects& record, const char* key, const char* boneInfix, EngineEntity* owner) {
  if (!owner || !key || !*key) return;
  const EntityDef* def = owner->Def();
  const char* effect = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->GetString(key, effect) || !effect || !*effect) return;
  CreateEffect(record, NameTable::Intern(StringView(effect)), boneInfix, owner);
}

void FootEffects::CreateEffect(FootEffects& record, u32 effectId, const char* boneInfix, EngineEntity* owner) {
  if (!owner || effectId == 0 || !owner->World()) return;
  bool any = false;
  for (u32 i = 0; i < kDirections; ++i) {
    char bone[128];
    BoneName(i, boneInfix, bone, sizeof bone);
    const i32 index = ModelBone(*owner, bone);
    // A model may have just some of the four bones; the directions without one keep an empty
    // handle, which Update and Release pass over.
    if (index < 0) continue;
    EffectEntity* fx = EffectEntity::Create(*owner->World(), owner->m_layerMask, owner->GetTransform());
    if (!fx) continue;
    fx->SetEffect(effectId);
    fx->Play();
    owner->AttachChild(fx, index);
    fx->Stop();  // started on demand by Update
    record.effects[i] = fx->Handle();
    any = record.created = true;
  }
  if (!any) return;
  record.entity = owner->Handle();
  // A missing foot bone gives -1, which becomes bone 0 so that Update has an index to ask for.
  const i32 foot = ModelBone(*owner, "foot");
  record.footBone = foot > 0 ? foot : 0;
}

// Projects the velocity on each direction, so opposite directions are not active together. Moving
// forward at 20 units per second gives about 0.6 for forward and 0 for backward; a diagonal motion
// drives two neighbours at once. Mirroring swaps the signs of the last two.
void FootEffects::Intensities(const Quat& rotation, const Vec3& velocity, bool mirrored, f32 out[kDirections]) {
  const Vec3 forward = rotation.Rotate(WorldAxes::Forward);
  const Vec3 side = Cross(forward, rotation.Rotate(WorldAxes::Up));
  const f32 s = mirrored ? -1.0f : 1.0f;
  const Vec3 dirs[kDirections] = {forward, forward * -1.0f, side * -s, side * s};
  for (u32 i = 0; i < kDirections; ++i) out[i] = std::clamp(Dot(dirs[i], velocity) * kIntensityPerSpeed, 0.0f, 1.0f);
}

void FootEffects::Update(FootEffects& record, bool enabled) {
  if (!record.created) return;
  EngineEntity* owner = Live(record.entity);
  if (!owner) return;
  // The velocity is taken at the foot's position, not at the owner's origin, and the bone is read
  // again on each call because the part may move.
  const Vec3 foot = owner->BoneWorldMatrix(record.footBone).Translation();
  f32 u[kDirections];
  Intensities(owner->GetTransform().rotation, owner->GetPointVelocity(foot), record.mirrored, u);
  for (u32 i = 0; i < kDirections; ++i) {
    EffectEntity* fx = EffectEntity::FromHandle(record.effects[i]);
    if (!fx) continue;
    if (enabled && !fx->IsPlaying()) fx->Play();
    if (!enabled && fx->IsPlaying()) fx->Stop();
    if (!fx->IsPlaying()) continue;
    fx->SetUserParam(0, u[i]);
    fx->SetUserParam(1, 1.0f - u[i]);
  }
}

void FootEffects::Stop(FootEffects& record) {
  for (EntityHandle h : record.effects)
    if (EffectEntity* fx = EffectEntity::FromHandle(h)) fx->Stop();
}

void FootEffects::Release(FootEffects& record) {
  for (EntityHandle& h : record.effects) {
    if (EngineEntity* fx = Live(h)) fx->Remove();
    // Clearing the handles and the created flag makes a second Release do nothing and turns later
    // Updates away at once.
    h = kNoEntityHandle;
  }
  record.created = false;
}
