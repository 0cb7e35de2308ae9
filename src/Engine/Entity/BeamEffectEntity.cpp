/*
 * Draws a beam through one item of the scene's beam container and keeps that item's ends in step
 * with the entities they hang on. SetEffect and the load callback both lead to CreateSceneItem,
 * which replaces the item and gives it ends, parameters and kill request. Before an item exists,
 * SetParam and KillWhenFinished write to the load component instead. The entity is removed by
 * UpdateEndpoints, by Think after a kill request, or by KillWhenFinished when there is nothing to
 * wait for.
 */
#include "Engine/Entity/BeamEffectEntity.h"

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/Scene.h"

DURN_RTTI_CLASS(BeamEffectEntity, EngineEntity);

BeamEffectEntity::BeamEffectEntity() {
  m_sceneFlags = static_cast<u8>(m_sceneFlags & ~ENTITY_SCENE_ACCEPTS_COLLISION);
  // Think has work only after a kill request; CreateSceneItem and KillWhenFinished switch it on
  // then.
  SetThinkEnabled(false);
}

BeamEffectEntity::~BeamEffectEntity() {
  if (ParticleBeamContainer* c = Items()) c->RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
}

ParticleBeamContainer* EntityBeamItems(const EngineEntity& entity) {
  Scene* scene = entity.GetScene();
  // The kind is checked first, since a handle of another kind means nothing to the beam container.
  if (!scene || SceneItemKind(entity.m_sceneItem) != SCENE_KIND_PARTICLE_BEAMS) return nullptr;
  ParticleBeamContainer& c = scene->ParticleBeams();
  return c.IsValidHandle(entity.m_sceneItem) ? &c : nullptr;
}

// The entity must be in a scene, and an earlier item must already be removed, because its handle
// is overwritten here.
SceneItemHandle AddEntityBeamItem(EngineEntity& entity, ParticleEffect* shown) {
  ParticleBeamContainer& c = entity.GetScene()->ParticleBeams();
  ParticleBeamItemDesc desc;
  desc.userFlags = entity.m_extraLayerMask | entity.m_layerMask;
  desc.lodClass = static_cast<u32>(entity.m_fadeGroup ? entity.m_fadeGroup : entity.m_defaultFadeGroup);
  const SceneItemHandle h = c.AllocateOrGrow();
  CORE_CHECK(h != kNoSceneItem);
  c.AddItem(h, desc, shown);
  entity.m_sceneItem = h;
  return h;
}

ParticleBeamContainer* BeamEffectEntity::Items() const { return EntityBeamItems(*this); }

void BeamEffectEntity::SetEffect(u32 effectId) {
  const EffectLoadState state;
  // A non-null result can be shown now and carries a reference that is given back below; otherwise
  // creation is left to OnParticleEffectLoaded.
  if (ParticleEffect* effect = RequestEntityEffect(this, effectId, state)) {
    CreateSceneItem(effect, state);
    ParticlesLibrary::Get()->Release(effect);
  }
}

void BeamEffectEntity::OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) {
  CreateSceneItem(effect, EffectLoadState::FromParams(params));
}

void BeamEffectEntity::CreateSceneItem(ParticleEffect* effect, const EffectLoadState& state) {
  Scene* scene = GetScene();
  if (!scene) return;
  ParticleBeamContainer& c = scene->ParticleBeams();
  // The old item goes first, so when no effect can be shown the entity is left without an item.
  if (Items()) c.RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  ParticleEffect* e = ShownEffect(effect);
  if (!e) return;
  // The shown effect may differ from the argument, so it is held by its own reference while the
  // item is set up.
  if (lib) lib->AddRef(e);
  const SceneItemHandle h = AddEntityBeamItem(*this, e);
  PushEndpoints();
  if (m_sceneFlags & ENTITY_SCENE_HIDDEN) c.SetHidden(h, true);
  for (u32 i = 0; i < 4; ++i) c.SetParam(h, i, state.params[i]);
  m_killWhenFinished = state.killAfterPlay;
  SetThinkEnabled(m_killWhenFinished);
  if (lib) lib->Release(e);
}

// Without a living entity the offset comes back unchanged, as a world point; `found` lets
// UpdateEndpoints tell that case apart.
Vec4 BeamEffectEntity::EndPoint(const Vec4& offset, EntityHandle entity, i32 bone, EngineEntity** found) const {
  EngineEntity* e = entity != kNoEntityHandle ? EntityIdTable::Get(entity) : nullptr;
  if (found) *found = e;
  if (!e) return offset;
  const Vec3 p = e->BoneWorldMatrix(bone).TransformPoint(Vec3(offset.x, offset.y, offset.z));
  return Vec4(p.x, p.y, p.z, 0.0f);
}

void BeamEffectEntity::PushEndpoints() {
  ParticleBeamContainer* c = Items();
  if (!c) return;
  c->SetEndpoints(m_sceneItem, EndPoint(m_startOffset, m_startEntity, m_startBone, nullptr),
                  EndPoint(m_endOffset, m_endEntity, m_endBone, nullptr));
}

void BeamEffectEntity::GetEndpoints(Vec4& start, Vec4& end) const {
  if (ParticleBeamContainer* c = Items()) {
    c->GetEndpoints(m_sceneItem, start, end);
    return;
  }
  start = EndPoint(m_startOffset, m_startEntity, m_startBone, nullptr);
  end = EndPoint(m_endOffset, m_endEntity, m_endBone, nullptr);
}

void BeamEffectEntity::UpdateEndpoints() {
  // m_endTime starts at 0, so an owner must set it before the first update or the beam is removed
  // at once.
  if (g_FrameTimer.gameTime >= m_endTime) {
    Remove();
    return;
  }
  ParticleBeamContainer* c = Items();
  if (!c) return;
  if (!c->IsPlaying(m_sceneItem)) {
    Remove();
    return;
  }
  Vec4 ends[2];
  // Starting from the drawn ends keeps an end that neither branch below touches, such as one whose
  // entity has gone, where it was.
  c->GetEndpoints(m_sceneItem, ends[0], ends[1]);
  const Vec4* offsets[2] = {&m_startOffset, &m_endOffset};
  const EntityHandle entities[2] = {m_startEntity, m_endEntity};
  const i32 bones[2] = {m_startBone, m_endBone};
  bool moved = false;
  f32 distance = 0.0f;
  for (u32 i = 0; i < 2; ++i) {
    EngineEntity* e = nullptr;
    const Vec4 point = EndPoint(*offsets[i], entities[i], bones[i], &e);
    if (e) {
      const f32 d = e->GetViewDistance();
      // The larger distance wins: ends with 50 and 80 give the item 80. If the result is 0, the
      // item keeps its own distance.
      if (d > distance) distance = d;
      // An end on an entity that answers the parent query stays where it was drawn.
      if (!e->ParentQuery(0, 0, 0)) {
        ends[i] = point;
        moved = true;
      }
    } else if (entities[i] == kNoEntityHandle && !(ends[i] == *offsets[i])) {
      // A detached end goes back to its stored point.
      ends[i] = *offsets[i];
      moved = true;
    }
  }
  if (distance != 0.0f && distance != c->GetMaxViewDistance(m_sceneItem)) c->SetMaxViewDistance(m_sceneItem, distance);
  if (moved) c->SetEndpoints(m_sceneItem, ends[0], ends[1]);
}

void BeamEffectEntity::SetParam(u32 index, f32 value) {
  if (index >= 4) return;
  if (ParticleBeamContainer* c = Items()) {
    c->SetParam(m_sceneItem, index, value);
    return;
  }
  if (ParticleEffectLoadComponent* r = FindEngineComponent<ParticleEffectLoadComponent>(this)) {
    EffectLoadState s = EffectLoadState::FromParams(r->params);
    // The whole state is decoded and written back, so the other parameters and the kill request
    // survive.
    s.params[index] = value;
    s.ToParams(r->params);
  }
}

void BeamEffectEntity::KillWhenFinished() {
  if (Items()) {
    m_killWhenFinished = true;
    SetThinkEnabled(true);
    return;
  }
  if (ParticleEffectLoadComponent* r = FindEngineComponent<ParticleEffectLoadComponent>(this)) {
    EffectLoadState s = EffectLoadState::FromParams(r->params);
    // CreateSceneItem takes this flag over when the load completes, and switches Think on.
    s.killAfterPlay = true;
    s.ToParams(r->params);
    return;
  }
  // Neither an item nor a load: a beam that could never finish would live for ever.
  Remove();
}

void BeamEffectEntity::Think() {
  if (!m_killWhenFinished) return;
  ParticleBeamContainer* c = Items();
  if (!c || !c->IsPlaying(m_sceneItem)) Remove();
}

BeamEffectEntity* BeamEffectEntity::Create(EntityWorld& world, u32 layerMask) {
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView("BeamEffectEntity"))) : nullptr;
  if (!def) return nullptr;
  return static_cast<BeamEffectEntity*>(world.Container().CreateEntity(
      def, BeamEffectEntity::s_class, Guid(), 0, layerMask, nullptr, Transform::Identity(), 0, nullptr, false));
}

BeamEffectEntity* BeamEffectEntity::Between(u32 effectId, EntityWorld& world, u32 layerMask, const Vec4& startWorld,
                                            const Vec4& endWorld, i32 fadeGroup) {
  if (!effectId) return nullptr;
  BeamEffectEntity* e = Create(world, layerMask);
  if (!e) return nullptr;
  // An item made at once still has the default ends, which the PushEndpoints below corrects.
  // During a load that call does nothing, and CreateSceneItem pushes the stored ends later.
  e->SetEffect(effectId);
  e->m_startEntity = e->m_endEntity = kNoEntityHandle;
  e->m_startBone = e->m_endBone = 0;
  e->m_startOffset = startWorld;
  e->m_endOffset = endWorld;
  e->m_endTime = 3.4028234663852886e38;  // never
  e->PushEndpoints();
  e->SetFadeGroup(fadeGroup);
  return e;
}

void BeamEffectEntity::Spawn(u32 effectId, EntityWorld& world, u32 layerMask, const Vec4& startWorld,
                             const Vec4& endWorld, i32 fadeGroup) {
  // No pointer is returned, because KillWhenFinished may remove the entity right here when it has
  // neither an item nor a load.
  if (BeamEffectEntity* e = Between(effectId, world, layerMask, startWorld, endWorld, fadeGroup)) e->KillWhenFinished();
}
