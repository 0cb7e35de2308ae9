// The idle texture scroll of tracks (see TrackAnimComponent.h).
#include "Game/Car/TrackAnimComponent.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"

u32 TrackAnimComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind TrackAnimComponent::s_kind = TrackAnimComponentType::Describe("TrackAnimComponent");

f32 TrackAnimComponent::ClampSpeed(f32 value) {
  // The negated comparison also catches NaN, for which every ordered comparison is false. Zero and
  // negative speeds end up here too, so the scroll never runs backwards.
  if (!(value >= FLT_MIN)) return FLT_MIN;
  return value > FLT_MAX ? FLT_MAX : value;
}

void TrackAnimComponent::Update(f32 dt) {
  if (dt == 0.0f || !entity) return;
  MeshContainer* items = MeshesOf(*entity);
  if (!items) return;
  const f32 sum = phase + dt * speed;
  // The part after the point, with the sign of the sum; a sum past float range keeps the old phase.
  if (std::isfinite(sum)) phase = sum - std::trunc(sum);
  u32 word = 0;
  std::memcpy(&word, &phase, sizeof(word));
  items->SetItemCustomData(entity->m_sceneItem, kPhaseSlot, &word);
}

TrackAnimComponent* CreateTrackAnimFromDef(EngineEntity& entity) {
  const ScriptTable* def = entity.Def() ? entity.Def()->scriptTable : nullptr;
  if (!def || !def->IsValid() || !TrackAnimComponentType::StorageOf(&entity)) return nullptr;
  f32 idle = 0.0f, attack = 0.0f;
  def->GetFloat("idle_uv_speed", idle);
  def->GetFloat("attack_uv_speed", attack);
  f32 cooldown = idle;
  def->GetFloat("cooldown_uv_speed", cooldown);
  // The attack and cooldown speeds only decide whether the component exists; just the idle speed
  // is stored, and an idle speed of 0 becomes the smallest normal float.
  if (idle == 0.0f && attack == 0.0f && cooldown == 0.0f) return nullptr;
  TrackAnimComponent* c = TrackAnimComponentType::GetOrAdd(&entity);
  c->SetSpeed(idle);
  return c;
}
