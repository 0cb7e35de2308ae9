/*
 * Turns a hit on a surface into effect entities, a sound and a decal. Play finds the material's
 * impact table and hands it to PlayImpact, which decides whether effects can be seen, runs
 * PlayHitKind for the three kinds, then passes on the sound and, through PlayDecal, the decal.
 * PlayParticle is a separate path with a single effect and its own orientation. The HitFrame
 * functions build rotations whose up axis is y. The two installed function pointers are the only
 * state, and either may be null.
 */
#include "Game/Entity/MaterialEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Base/Log.h"
#include "Core/Math/Box.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/GameMaterials.h"

namespace {

MaterialEffects::SoundPlayer s_sound = nullptr;
MaterialEffects::DecalPlacer s_decal = nullptr;

constexpr f32 kNearCameraSq = 900.0f;  // 30 m
constexpr f32 kSightRadius = 5.0f;
constexpr f32 kPi = 3.14159265358979323846f;

// Indexed by HitKind, so the order has to follow the enum.
const char* const kKindKeys[3] = {"hit_effect", "ricochet_effect", "penetration_effect"};

bool BoolOr(const ScriptTable& t, const char* key, bool fallback) {
  bool v = fallback;
  return t.GetBool(key, v) ? v : fallback;
}

// The normalised vector, zero when it is too short to have a direction.
Vec3 SafeNormal(const Vec3& v) {
  const f32 sq = v.LengthSq();
  return sq > 1e-12f ? v * (1.0f / std::sqrt(sq)) : Vec3();
}

// A side axis perpendicular to the unit `d`.
Vec3 SideAxis(const Vec3& d) {
  // The cross product of (1, 1, 1) and d, which vanishes when d lies along that diagonal; the
  // second form is also perpendicular to d and takes over there. For d = (0, 1, 0) it gives (-1,
  // 0, 1), then scaled to length 1.
  Vec3 x(d.z - d.y, d.x - d.z, d.y - d.x);
  if (x.LengthSq() < 1e-5f) x = Vec3(d.z, 0.0f, -d.x);
  return SafeNormal(x);
}

// The third axis is the cross product, so x and y must be unit vectors at right angles for the
// result to be a rotation.
Quat FromAxes(const Vec3& x, const Vec3& y) { return Quat::FromRows(x, y, Cross(x, y)); }

bool SwitchOn(const char* name) {
  const CVar* v = CVar::Find(StringView(name));
  if (!v) return true;
  return v->Type() == CVAR_FLOAT ? v->Float() != 0.0f : v->Int() != 0;
}

Scene* SceneOf(const EntityWorld& world) { return world.GetScene(); }

// The effect name id of a hit-kind table, 0 for none.
u32 EffectName(const ScriptTable& kind, bool perk) {
  const char* name = nullptr;
  if (perk) {
    const ScriptValueType t = kind.GetFieldType("perk_effect");
    if ((t == ScriptValueType::String || t == ScriptValueType::Number) && kind.GetString("perk_effect", name))
      return NameTable::Intern(StringView(name));
  }
  if (kind.GetString("effect", name)) return NameTable::Intern(StringView(name));
  return 0;
}

// The text under `perkKey` when the hit has the perk flag and the key is present, else under `key`.
const char* PerkText(const ScriptTable& t, bool perk, const char* perkKey, const char* key) {
  const char* text = nullptr;
  // A perk text that is present wins even when empty, so an empty "perk_sound" silences the hit
  // instead of falling back to "sound".
  if (perk && t.GetString(perkKey, text)) return text;
  return t.GetString(key, text) ? text : nullptr;
}

}  // namespace

Quat HitFrameFromNormal(const Vec3& n) {
  // (n.y, -n.x, 0) is perpendicular to n but shrinks to nothing when n points along z, where the x
  // axis serves instead. For n = (0, 1, 0) it gives (1, 0, 0).
  Vec3 x(1.0f, 0.0f, 0.0f);
  if (std::fabs(n.x) > 1e-5f || std::fabs(n.y) > 1e-5f) x = SafeNormal(Vec3(n.y, -n.x, 0.0f));
  return FromAxes(x, n);
}

Quat HitFrameFromReflection(const Vec3& n, const Vec3& d) {
  if (d.LengthSq() == 0.0f) return HitFrameFromNormal(n);
  // Mirrors d at the surface: n = (0, 1, 0) and d = (0.6, -0.8, 0) have the dot product -0.8, so
  // the up axis becomes (0.6, 0.8, 0).
  return HitFrameFromNormal(SafeNormal(d - n * (2.0f * Dot(d, n))));
}

Quat HitFrameFromDirection(const Vec3& d) {
  CORE_CHECK(std::fabs(d.LengthSq() - 1.0f) < 0.02f);
  return FromAxes(SideAxis(d), d);
}

namespace MaterialEffects {

void SetSoundPlayer(SoundPlayer player) { s_sound = player; }
void SetDecalPlacer(DecalPlacer placer) { s_decal = placer; }

bool HitInSight(const EntityWorld& world, const Vec3& point) {
  Scene* scene = SceneOf(world);
  if (!scene) return false;
  // Distances are compared squared, 30 * 30 = 900. A near camera counts even when it looks away
  // from the point.
  if (scene->GetMinDistanceSqToActiveViews(point) < kNearCameraSq) return true;
  const Vec3 r(kSightRadius, kSightRadius, kSightRadius);
  return scene->IsBoxVisibleInActiveViews(point - r, point + r);
}

void Play(const GameMaterialManager& materials, u32 materialIndex, const MaterialHit& hit, const char* impactType) {
  CORE_CHECK(materialIndex < materials.Count());
  const GameMaterial& material = materials.At(materialIndex);
  ScriptTable impact;
  if (!materials.TableAt(materialIndex).GetTable(impactType, impact)) {
    StaticString512_t text;
    const char* target = hit.entity ? hit.entity->Describe(text) : "unknown";
    CORE_LOG(LOG_ERROR, "Material 'Materials.%s' has no effect '%s'. targetEntity '%s'",
             NameTable::GetText(material.name), impactType, target);
    return;
  }
  const Vec4 colour(material.effects_color[0], material.effects_color[1], material.effects_color[2],
                    material.effects_color[3]);
  PlayImpact(hit, impact, colour);
}

void PlayImpact(const MaterialHit& hit, const ScriptTable& impact, const Vec4& effectsColour) {
  CORE_CHECK(hit.world && hit.position.IsValid());
  // A live entity other than the level's own answers through its scene item, and counts as visible
  // when it has none. In the other cases the hit point itself is tested.
  bool visible;
  // The level's own entity (the designated one of the container) spans the map: its item says nothing.
  const bool levelEntity = hit.entity && hit.world->HasContainer() && hit.entity == hit.world->Container().Designated();
  if (!hit.entity || hit.entity->IsRemoved() || levelEntity)
    visible = HitInSight(*hit.world, hit.position);
  else
    visible = hit.entity->m_sceneItem == kNoSceneItem || hit.entity->IsVisible();
  bool showEffects = visible;
  if (!visible) {
    // An entity out of view may still be hit close to a camera, so the distance to the hit point
    // gets a second say.
    Scene* scene = SceneOf(*hit.world);
    showEffects = scene && scene->GetMinDistanceSqToActiveViews(hit.position) < kNearCameraSq;
  }
  if (showEffects)
    for (u32 kind = kHit; kind <= kPenetration; ++kind)
      PlayHitKind(static_cast<HitKind>(kind), hit, impact, effectsColour);

  // Sound and decal stand outside the visibility test, so a hit that no view sees still reaches
  // both players.
  if (const char* cue = PerkText(impact, hit.perk, "perk_sound", "sound"); cue && *cue && s_sound) {
    const MaterialSound sound{hit.world,
                              hit.layer,
                              NameTable::Intern(StringView(cue)),
                              hit.position,
                              BoolOr(impact, "combine_sounds", false),
                              hit.entity ? hit.entity->Handle() : kNoEntityHandle};
    s_sound(sound);
  }
  PlayDecal(hit, impact);
}

EffectEntity* PlayHitKind(HitKind kind, const MaterialHit& hit, const ScriptTable& impact, const Vec4& effectsColour) {
  CORE_CHECK(kind <= kPenetration);
  ScriptTable table;
  if (!impact.GetTable(kKindKeys[kind], table)) return nullptr;
  const u32 effect = EffectName(table, hit.perk);
  const bool bind = hit.bone != -1 && hit.entity && BoolOr(table, "bind_effect", false);
  if (bind && hit.entity->IsRemoved()) return nullptr;
  // A penetration is oriented by its direction alone, so without one it has no frame. The tests
  // come before Create so that a kind with nothing to show leaves no entity behind.
  if (kind == kPenetration && hit.direction.LengthSq() == 0.0f) return nullptr;
  if (effect == 0) return nullptr;

  EffectEntity* fx = EffectEntity::Create(*hit.world, hit.layer, Transform::Identity());
  if (!fx) return nullptr;
  fx->SetEffect(effect);
  // A hit's effect plays once and goes; kept, every hit would leave an entity behind.
  fx->Start(true);
  fx->SetColor(hit.colour);
  fx->SetUserParam(0, effectsColour.x);
  fx->SetUserParam(1, effectsColour.y);
  fx->SetUserParam(2, effectsColour.z);

  Quat rotation = kind == kHit        ? HitFrameFromNormal(hit.normal)
                  : kind == kRicochet ? HitFrameFromReflection(hit.normal, hit.direction)
                                      : HitFrameFromDirection(hit.direction);
  // With "rand_rot" off no number is drawn from SharedRandom. A draw of 0.75 gives a half angle of
  // 45 degrees, a turn of 90; multiplied on the right, it leaves the up axis where it was.
  if (BoolOr(table, "rand_rot", true)) {
    // Half the angle of a turn uniform in [-180°, 180°) about the frame's own up axis.
    const f32 half = SharedRandom::NextFloat() * kPi - kPi * 0.5f;
    rotation = (rotation * Quat(0.0f, std::sin(half), 0.0f, std::cos(half))).Normalized();
  }
  Transform transform;
  transform.SetPositionAndRotation(hit.position, rotation);

  if (bind) {
    // The world placement is expressed relative to the bone, so the effect starts at the hit point
    // and then follows the bone.
    const Transform bone = Transform::FromRigidMatrix(hit.entity->BoneWorldMatrix(hit.bone));
    hit.entity->AttachChild(fx, hit.bone);
    fx->SetLocalTransform(Transform::MultiplyInverse(transform, bone));
  } else {
    // Stays zero for a penetration, and for a hit without an entity or on a removed one.
    Vec3 velocity;
    if (hit.entity && kind != kPenetration && !hit.entity->IsRemoved())
      velocity = hit.entity->GetPointVelocity(hit.position);
    fx->SetEmitterParams(Vec4(velocity, 0.0f));
    fx->SetTransform(transform);
  }
  return fx;
}

void PlayDecal(const MaterialHit& hit, const ScriptTable& impact) {
  if (!SwitchOn("Game.ImpactDecals") || !s_decal) return;
  ScriptTable decal;
  if (!(hit.perk && impact.GetTable("perk_decal", decal)) && !impact.GetTable("decal", decal)) return;
  // The table is a local passed by address, so the placer may use it only during the call.
  s_decal(MaterialDecal{hit.world, hit.layer, &decal, hit.position, hit.normal, hit.entity});
}

EffectEntity* PlayParticle(const GameMaterialManager& materials, u32 materialIndex, EntityWorld& world, u32 layer,
                           const Vec3& position, const Vec3& normal, const Vec3& velocity, const char* impactType) {
  CORE_CHECK(materialIndex < materials.Count() && position.IsValid());
  CORE_CHECK(std::fabs(normal.LengthSq() - 1.0f) < 0.02f);
  ScriptTable impact;
  const char* name = nullptr;
  if (!materials.TableAt(materialIndex).GetTable(impactType, impact) || !impact.GetString("particle_effect", name) ||
      !*name)
    return nullptr;
  if (!HitInSight(world, position)) return nullptr;
  EffectEntity* fx = EffectEntity::Create(world, layer, Transform::Identity());
  if (!fx) return nullptr;
  fx->SetEffect(NameTable::Intern(StringView(name)));
  fx->Start(true);

  Vec3 side;
  const f32 speedSq = velocity.LengthSq();
  const Vec3 along = speedSq >= 0.01f ? velocity * (1.0f / std::sqrt(speedSq)) : Vec3();
  // Below 0.1 m/s, or with the velocity nearly along the normal, the cross product gives no
  // reliable direction and SideAxis picks one. Otherwise the frame's third axis follows the
  // velocity along the surface: normal (0, 1, 0) and velocity along (0, 0, 1) give side (1, 0, 0)
  // and third axis (0, 0, 1).
  if (speedSq >= 0.01f && std::fabs(std::fabs(Dot(along, normal)) - 1.0f) >= 0.01f)
    side = SafeNormal(Cross(normal, along));
  else
    side = SideAxis(normal);
  Transform transform;
  transform.SetPositionAndRotation(position, FromAxes(side, normal));
  fx->SetTransform(transform);

  if (std::strcmp(impactType, "wheel_rocket_hit") == 0) {
    const f32* c = materials.At(materialIndex).effects_color;
    for (u32 i = 0; i < 3; ++i) fx->SetUserParam(i, c[i]);
  } else {
    // 40 m/s gives 0.5; from 80 m/s on the value stays 1.
    fx->SetUserParam(1, std::clamp(std::sqrt(speedSq) / 80.0f, 0.0f, 1.0f));
  }
  return fx;
}

}  // namespace MaterialEffects
