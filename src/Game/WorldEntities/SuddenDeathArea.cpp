#include "Game/WorldEntities/SuddenDeathArea.h"

#include <algorithm>
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/ViewEffects.h"

DURN_RTTI_CLASS(SuddenDeathArea, BaseEntity);

namespace sudden_death_area {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kRows[] = {
    {"speed", kLoaded, nullptr, "m_speed", DURN_FIELD(SuddenDeathArea, m_speed), PropertyKind::Float},
    {"damage", kLoaded, nullptr, "m_damage", DURN_FIELD(SuddenDeathArea, m_damage), PropertyKind::Float},
    {"storm_area_effect", kLoaded, nullptr, "m_stormAreaEffect", DURN_FIELD(SuddenDeathArea, m_stormAreaEffect),
     PropertyKind::String},
    {"env_mutator", kLoaded, nullptr, "m_envMutator", DURN_FIELD(SuddenDeathArea, m_envMutator), PropertyKind::String},
    {"remap_texture", kLoaded, nullptr, "m_remapTexture", DURN_FIELD(SuddenDeathArea, m_remapTexture),
     PropertyKind::String},
    {"remap_lerp_dist", kLoaded, nullptr, "m_remapLerpDist", DURN_FIELD(SuddenDeathArea, m_remapLerpDist),
     PropertyKind::Float},
    {"storm_sound_offset", kLoaded, nullptr, "m_stormSoundOffset", DURN_FIELD(SuddenDeathArea, m_stormSoundOffset),
     PropertyKind::Float},
    {"storm_effect_interval", kLoaded, nullptr, "m_stormEffectInterval",
     DURN_FIELD(SuddenDeathArea, m_stormEffectInterval), PropertyKind::Float},
    {"storm_effect_count", kLoaded, nullptr, "m_stormEffectCount", DURN_FIELD(SuddenDeathArea, m_stormEffectCount),
     PropertyKind::Int},
    {"fx_only_landscape", kLoaded, nullptr, "m_fxOnlyLandscape", DURN_FIELD(SuddenDeathArea, m_fxOnlyLandscape),
     PropertyKind::Bool},
};

u32 Id(const String& name) { return name.Empty() ? 0 : NameTable::Intern(StringView(name.c_str())); }

const ScriptMethodDesc kMethods[] = {
    {"SetSpeed", [](ScriptMethodArgs& a) {
       if (auto* s = static_cast<SuddenDeathArea*>(a.GetObject(0, SuddenDeathArea::s_class))) s->m_speed = a.GetFloat(1);
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&SuddenDeathArea::s_class, kMethods);

Vector<SuddenDeathAreaView>& ViewScratch() {
  static Vector<SuddenDeathAreaView> views;
  return views;
}
}  // namespace sudden_death_area

using namespace sudden_death_area;

// ---- the shared tick ----

void SuddenDeathTick::Add(EngineEntity* entity, f32 damage) {
  const i32 slot = GetEntityPlayerIndex(entity);
  // A player's entity is the one its slot controls now; a left-behind car of the slot is no player.
  if (slot >= 0 && Gameplay().playerEntity && Gameplay().playerEntity(slot) == entity)
    m_players.PushBack(Hit{entity, damage, HealthComponent::GetHealth(entity)});
  else
    m_others.PushBack(Hit{entity, damage, 0.0f});
}

EngineEntity* SuddenDeathTick::SpareLucky() {
  if (m_players.Size() < 2) return nullptr;
  for (const Hit& h : m_players)
    if (h.damage < h.health) return nullptr;
  u32 best = 0;
  for (u32 i = 1; i < m_players.Size(); ++i)
    if (m_players[i].health - m_players[i].damage >= m_players[best].health - m_players[best].damage) best = i;
  EngineEntity* lucky = m_players[best].entity;
  const StringView name = lucky->GetName();
  CORE_LOG(LOG_INFO, "SuddenDeathArea. All players will be dead. Choose lucky: '%.*s'.", static_cast<int>(name.len),
           name.ptr);
  m_players.EraseAt(best);
  return lucky;
}

void SuddenDeathTick::Apply(BaseEntity& area, const Vec3& direction, void (*after)(BaseEntity&, EngineEntity&)) {
  auto deal = [&](const Hit& h) {
    DamageInfo info(&area, &area, h.damage, SuddenDeathArea::kDamageFlags);
    info.direction = direction;
    info.position = Vec3();
    HealthComponent::ApplyDamageToEntity(h.entity, info);
    if (after) after(area, *h.entity);
  };
  for (const Hit& h : m_players) deal(h);
  for (const Hit& h : m_others) deal(h);
}

bool SuddenDeathTick::MovementAllowed(const BaseEntity& area) {
  (void)area;  // the entity's activation switch belongs to the entity core and is not kept yet
  return !s_rulesAllowMovement || s_rulesAllowMovement();
}

// ---- the front ----

const PropertyTable SuddenDeathArea::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

SuddenDeathArea::SuddenDeathArea() {
  List::Add(this);
  SetThinkEnabled(true);
}

SuddenDeathArea::~SuddenDeathArea() { List::Remove(this); }

const Vector<SuddenDeathArea*>& SuddenDeathArea::All() { return List::All(); }

void SuddenDeathArea::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  Id(m_stormAreaEffect);
  Id(m_envMutator);
  Id(m_remapTexture);
  m_localBoundsMin = Vec3(-1000.0f, -50.0f, -1.0f);
  m_localBoundsMax = Vec3(1000.0f, 50.0f, 1.0f);
  if (m_stormEffectCount > static_cast<i32>(kMaxEffects) || m_stormEffectCount < 0) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s. `storm_effect_count` must be less than %d", static_cast<int>(name.len), name.ptr,
             static_cast<int>(kMaxEffects));
    m_stormEffectCount = m_stormEffectCount < 0 ? 0 : static_cast<i32>(kMaxEffects);
  }
  // Warm the tick's lists so the first ticks of a battle do not grow them.
  m_tick.Clear();
  SetThinkEnabled(true);
}

Vec3 SuddenDeathArea::Forward() const { return GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }

Vec3 SuddenDeathArea::HorizontalForward() const {
  const Vec3 f = Forward();
  const f32 sq = f.x * f.x + f.z * f.z;
  if (sq <= 1e-12f) return Vec3();
  const f32 inv = 1.0f / std::sqrt(sq);
  return Vec3(f.x * inv, 0.0f, f.z * inv);
}

f32 SuddenDeathArea::EffectOffset(u32 i) const {
  const f32 k = static_cast<f32>((i + 1) / 2);
  return k * ((i & 1u) ? -1.0f : 1.0f) * m_stormEffectInterval;
}

void SuddenDeathArea::Advance(f32 dt) {
  const Vec3 d = HorizontalForward();
  Transform t = GetTransform();
  // An upright front has no horizontal facing: it stays, and keeps the rotation it has.
  if (d.LengthSq() == 0.0f) return;
  t.position = t.position + d * (m_speed * dt);
  t.rotation = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), std::atan2(-d.x, -d.z));
  t.scale = Vec3(1.0f, 1.0f, 1.0f);
  SetTransform(t);
}

void SuddenDeathArea::DamageTick(f64 now) {
  if (now < nextDamageTime) return;
  nextDamageTime = now + kTickSeconds;
  m_tick.Clear();
  const auto* storage = AggroTargetComponentType::StorageOf(this);
  if (!storage) return;
  const Vec3 p = GetTransform().position;
  const Vec3 f = Forward();
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    if (!e || e->IsRemoved() || !e->IsA(BaseEntity::s_class) || (e->m_layerMask & m_layerMask) == 0) continue;
    const f32 s = Dot(e->GetTransform().position - p, f);
    if (s >= 0.0f) continue;
    m_tick.Add(e, -s * m_damage);
  }
  m_tick.SpareLucky();
  m_tick.Apply(*this, f);
}

void SuddenDeathArea::Think() {
  const bool allowed = SuddenDeathTick::MovementAllowed(*this);
  if (!allowed) return;
  Advance(g_FrameTimer.gameDelta);
  if (!IsReplica()) DamageTick(g_FrameTimer.gameTime);
}

void SuddenDeathArea::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  stream.WriteFloat(m_speed);
}

bool SuddenDeathArea::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const f32 speed = stream.ReadFloat();
  if (stream.failed || !std::isfinite(speed)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: sudden-death front record refused (cut short or not a number), speed kept",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  m_speed = speed;
  return true;
}

u32 SuddenDeathArea::Views(const EntityWorld* world, const SuddenDeathAreaView** out) {
  Vector<SuddenDeathAreaView>& views = ViewScratch();
  views.Clear();
  for (const SuddenDeathArea* a : List::All()) {
    if (a->IsRemoved() || (world && a->World() != world)) continue;
    SuddenDeathAreaView v;
    v.position = a->GetTransform().position;
    v.rotation = a->GetTransform().rotation;
    v.modeBits = a->m_layerMask;
    v.remapTexture = Id(a->m_remapTexture);
    v.remapDistance = a->m_remapLerpDist;
    v.stormEffect = Id(a->m_stormAreaEffect);
    v.envMutator = Id(a->m_envMutator);
    views.PushBack(v);
  }
  *out = views.Data();
  return views.Size();
}
