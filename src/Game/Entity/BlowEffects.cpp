/*
 * Turns a blow into sound, effect, light, dust and flying pieces, driven by the keys of the
 * definition's script table. `Play` reads the blow's keys once, runs the single effects, then has
 * `SpawnPieces` walk the parts list; each part is read into a plain struct, created as an entity
 * and given its physics and launch speed. `Precache` goes through the same readers ahead of time
 * to collect assets. The installed services, the per-frame count of destructions and the count of
 * spawned pieces are shared state without locking, so calls must not overlap between threads.
 */
#include "Game/Entity/BlowEffects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LevelDust.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/EntityMeshItem.h"

CVar Game_BrokenPartsForceFadeGroup("Game.BrokenPartsForceFadeGroup", "-1", -1, 4);
CVar Game_BrokenParts_DrawAdditionalForce("Game.BrokenParts.DrawAdditionalForce", "0", 0, 1);
CVar Game_BrokenParts_MaxBreakableAngularVelocity("Game.BrokenParts.MaxBreakableAngularVelocity", CVAR_FLOAT, "25");

namespace {
// A copy of what `SetServices` was given. Each service may be absent, so every use tests its
// pointer first and falls back to doing nothing or to a neutral value.
BlowEffectServices s_services;
// Needed because frame 0 is a real frame number: without it, a first destruction there would be
// taken for a later one of the same frame.
bool s_countedAny = false;
u32 s_lastFrame = 0;
u32 s_frameCount = 0;
// A piece's definition may blow up into pieces of its own: precaching follows that chain this deep.
constexpr u32 kMaxPrecacheDepth = 8;
// Number of `Precache` calls now running inside each other. It lives outside the function because
// the nesting passes through the precache handlers, which carry no depth argument.
u32 s_precacheDepth = 0;

const Vec3 kWorldUp(0.0f, 1.0f, 0.0f);
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;
constexpr u32 kPassiveDebrisLayer = 5;

// The key's text, null when absent or empty.
const char* Text(const ScriptTable& t, const char* key) {
  const char* v = nullptr;
  return t.GetString(key, v) && v && v[0] ? v : nullptr;
}
u32 NameOf(const char* text) { return text ? NameTable::Intern(StringView(text)) : 0u; }
bool BoolOr(const ScriptTable& t, const char* key, bool fallback) {
  bool v = fallback;
  return t.GetBool(key, v) ? v : fallback;
}
// A finite number, or the fallback (absent keys included).
bool Number(const ScriptTable& t, const char* key, f32& out) {
  f32 v = 0.0f;
  if (!t.GetFloat(key, v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// What a blow reads of its definition's table, for one of its two variants. The precache runs the same
// read, so no key is read for the first time when something is destroyed mid-battle.
struct BlowKeys {
  const char* sound = nullptr;
  const char* effect = nullptr;
  const char* light = nullptr;
  const char* model = nullptr;
  const char* dust = nullptr;
  bool inheritDust = false;
};
// Only sound, effect and light have a variant for suicide; model, dust and `inherit_dust` are
// shared by both.
BlowKeys ReadBlow(const ScriptTable& t, bool suicide) {
  BlowKeys k;
  k.sound = Text(t, suicide ? "suicide_sound" : "death_sound");
  k.effect = Text(t, suicide ? "suicide_effect" : "death_effect");
  k.light = Text(t, suicide ? "suicide_light" : "death_light");
  k.model = Text(t, "model");
  k.dust = Text(t, "dust_effect");
  k.inheritDust = BoolOr(t, "inherit_dust", false);
  return k;
}

// A number or a flag a piece's table may leave out (its fallback depends on the blow).
struct OptNumber {
  bool has = false;
  f32 v = 0.0f;
};
struct OptFlag {
  bool has = false;
  bool v = false;
};
// An absent or non-finite number leaves `has` false and `v` at 0. The fallback is picked later by
// `Or`, once the kind of blow is known.
OptNumber ReadNumber(const ScriptTable& t, const char* key) {
  OptNumber n;
  n.has = Number(t, key, n.v);
  return n;
}
OptFlag ReadFlag(const ScriptTable& t, const char* key) {
  OptFlag f;
  f.has = t.GetBool(key, f.v);
  return f;
}
// A given value wins even when it is 0: a piece with "speed" 0 starts at 0 and not at the usual
// 10.
f32 Or(const OptNumber& n, f32 fallback) { return n.has ? n.v : fallback; }
bool Or(const OptFlag& f, bool fallback) { return f.has ? f.v : fallback; }

// Declared early because `ReadPiece` uses it before its definition.
Quat PieceRotation(const ScriptTable& e);

// What one piece of a blow's parts list reads of its table.
struct PieceKeys {
  const char* def = nullptr;
  const char* model = nullptr;
  const char* effect = nullptr;
  const char* skin = nullptr;
  const char* material = nullptr;
  // Three states each: on, off, or left to a default that depends on the piece or the blow.
  OptFlag physics, nearFade;
  bool hasPos = false;
  Vec3 pos;
  Quat rot;
  bool hasLight = false;
  Vec3 lightOffset;
  const char* lightDef = nullptr;
  OptNumber ttl, mass, damping, angDamping, speed, speedDeviation, speedInherit, angle, angSpeedDeviation;
  bool dissolveBurnHeavy = false;
  bool fadeDithering = false;
  bool passiveDebris = false;
  bool debris = true;
};
// Shared by `SpawnPieces` and `Precache`, so a key added here is read in both places.
PieceKeys ReadPiece(const ScriptTable& e) {
  PieceKeys k;
  k.def = Text(e, "def");
  k.model = Text(e, "model");
  k.effect = Text(e, "effect");
  k.skin = Text(e, "skin");
  k.material = Text(e, "material");
  k.physics = ReadFlag(e, "physics");
  k.nearFade = ReadFlag(e, "near_fade");
  // The position means something only when `hasPos` is true; otherwise `SpawnPiece` uses the
  // centre of the destroyed entity's bounds.
  k.hasPos = e.GetVec3("pos", k.pos);
  k.rot = PieceRotation(e);
  ScriptTable light;
  if (e.GetTable("point_light", light)) {
    k.hasLight = true;
    // Zeroed before the read, so a light without "offset" sits at the piece's origin. The presence
    // of the table alone makes `hasLight` true.
    k.lightOffset = Vec3(0.0f, 0.0f, 0.0f);
    light.GetVec3("offset", k.lightOffset);
    k.lightDef = Text(light, "def");
  }
  k.ttl = ReadNumber(e, "ttl");
  k.mass = ReadNumber(e, "mass");
  k.damping = ReadNumber(e, "damping");
  k.angDamping = ReadNumber(e, "ang_damping");
  k.speed = ReadNumber(e, "speed");
  k.speedDeviation = ReadNumber(e, "speed_deviation");
  k.speedInherit = ReadNumber(e, "speed_inherit");
  k.angle = ReadNumber(e, "angle");
  k.angSpeedDeviation = ReadNumber(e, "ang_speed_deviation");
  k.dissolveBurnHeavy = BoolOr(e, "dissolve_burn_heavy", false);
  k.fadeDithering = BoolOr(e, "fade_dithering", false);
  k.passiveDebris = BoolOr(e, "passive_debris", false);
  k.debris = BoolOr(e, "debris", true);
  return k;
}

// A missing or disabled sound system and an empty name all give `kNoCueInstance`, so callers have
// one value to test.
i32 StartCue(const char* name, const Vec3& position) {
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled() || !name || !name[0]) return kNoCueInstance;
  return sound->StartCue(NameTable::Intern(StringView(name)), position);
}
void SetCueParamIfPresent(i32 cue, const char* param, f32 value) {
  SoundSystem* sound = SoundSystem::Get();
  const u32 id = NameTable::Intern(StringView(param));
  // Not every cue defines every parameter, so the cue is asked first and the value is dropped if
  // it has none of that name.
  if (cue != kNoCueInstance && sound && sound->HasParam(cue, id)) sound->SetParamValue(cue, id, value);
}

// The local player hears a cue of its own, the name with "_p" added, and gets the zoom value.
// Everyone else hears the plain cue, dampened by what lies between. The in-air parameter goes to
// both.
void PlaySound(const BlowEffectPlay& play, const char* cueName) {
  if (!cueName) return;
  const Vec3& position = play.transform.position;
  i32 cue = kNoCueInstance;
  if (play.localPlayer) {
    char name[513];
    // Bounded by the buffer: cue names of up to 510 characters keep the whole suffix, longer ones
    // are cut and not written past the end.
    std::snprintf(name, sizeof(name), "%s_p", cueName);
    cue = StartCue(name, position);
    // The sound system needs no null test here, since `StartCue` returns a real instance only when
    // there is one.
    if (cue != kNoCueInstance) SoundSystem::Get()->SetParamValue(cue, NameTable::Intern(StringView("zoom")), play.zoom);
  } else {
    cue = StartCue(cueName, position);
    if (cue != kNoCueInstance && play.world) {
      // Without the service the value is 0, and it is still sent to the cue.
      const f32 obstruction = s_services.obstruction ? s_services.obstruction(*play.world, position, play.layer) : 0.0f;
      SetCueParamIfPresent(cue, "obstruction", obstruction);
      const f32 occlusion = s_services.occlusion ? s_services.occlusion(*play.world, position, play.layer) : 0.0f;
      SetCueParamIfPresent(cue, "occlusion", occlusion);
    }
  }
  SetCueParamIfPresent(cue, "is_in_the_air", play.params.inAir ? 1.0f : 0.0f);
}

// The model-space matrix of the model's bone (its bind pose).
Matrix4 BoneModelMatrix(const RenderModel& model, i32 bone) {
  // The cast turns a negative bone into a huge number, so this one comparison catches both ends of
  // the range and gives the identity.
  if (static_cast<u32>(bone) >= model.inverseBind.Size()) return Matrix4::Identity();
  // The model stores the inverse of the bind pose, so inverting it once more gives the bone's
  // place in the model.
  return Matrix4::Inverse(model.inverseBind[static_cast<u32>(bone)]);
}

void PlayEffect(const BlowEffectPlay& play, const char* effect, const char* modelName) {
  if (!effect) return;
  // Used as it is when there is no model, when the model cannot be had, or when it has no
  // "death_fx" bone.
  Matrix4 matrix = play.transform.ToMatrixWithScale();
  if (modelName) {
    ModelManager* models = ModelManager::Get();
    if (RenderModel* model = models ? models->GetModel(NameOf(modelName), true) : nullptr) {
      const i32 bone = model->FindBone(NameTable::Intern(StringView("death_fx")));
      // The bone's matrix stands on the left, so it applies first and the entity's transform then
      // carries it into the world. Swapping the two would move the bone offset into world axes.
      if (bone >= 0) matrix = BoneModelMatrix(*model, bone) * matrix;
      // Gives back the reference taken by `GetModel`; the model is needed only to look up the
      // bone.
      models->Release(model);
    }
  }
  const u32 id = NameOf(effect);
  if (!id) return;
  // The effect plays once and goes: kept, every destruction would leave an entity behind.
  if (EffectEntity* fx = EffectEntity::SpawnWithParams(id, *play.world, play.layer, matrix,
                                                       Vec4(play.params.velocity, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f),
                                                       1.0f, 1.0f, 1.0f, 1.0f, static_cast<i32>(play.fadeGroup)))
    fx->SetEmitting(true, 0.0f);  // gone once played
}

void PlayLight(const BlowEffectPlay& play, const char* light) {
  if (light)
    SpawnPointLight(*play.world, play.layer, play.transform, NameOf(light));
}

void PlayDust(const BlowEffectPlay& play, const char* dust, bool inheritDust) {
  // Dust rises only from a breakable whose blow asks for it. With `inheritDust` this effect is
  // skipped, and `SpawnPiece` does not start dust on the pieces either.
  if (!play.params.breakable || !play.params.dust || inheritDust) return;
  const LevelDustSettings& level = LevelDust::Get();
  if (!dust || !level.enabled || !level.material) return;
  EffectEntity* fx = EffectEntity::Spawn(NameOf(dust), *play.world, play.layer, true);
  if (!fx) return;
  fx->SetTransform(play.transform);
  // The extents are half sizes, so each parameter is a tenth of the full size: a box 10 wide has
  // extent 5 and gives 1.
  const Vec3 size = play.extents * 0.2f;
  fx->SetUserParam(0, size.x);
  fx->SetUserParam(1, size.y);
  fx->SetUserParam(2, size.z);
  // A dust material the materials do not know leaves the effect's own colour.
  const GameMaterialManager* materials = s_services.materials;
  const i32 m = materials ? materials->FindByName(StringView(NameTable::GetText(level.material))) : -1;
  if (m >= 0) {
    const f32* c = materials->At(static_cast<u32>(m)).effects_color;
    fx->SetColor(Vec4(c[0], c[1], c[2], c[3]));
  }
}

// "rot" wins over "ypr" when both are present. A quaternion of almost no length cannot be
// normalized and becomes the identity.
Quat PieceRotation(const ScriptTable& e) {
  Quat rot;
  if (e.GetQuat("rot", rot)) return rot.LengthSq() <= 1e-12f ? Quat::Identity() : rot.Normalized();
  Vec3 ypr(0.0f, 0.0f, 0.0f);
  e.GetVec3("ypr", ypr);
  // The vector is in degrees, with pitch in x, yaw in y and roll in z; the call wants radians with
  // yaw first. A y of 90 becomes a yaw of about 1.571.
  return Quat::FromYawPitchRollRadians(ypr.y * kDegToRad, ypr.x * kDegToRad, ypr.z * kDegToRad);
}

// The world box of the entity's local bounds.
void WorldBox(const EngineEntity& e, Vec3& lo, Vec3& hi) {
  const Transform& t = e.GetTransform();
  const Vec3& a = e.m_localBoundsMin;
  const Vec3& b = e.m_localBoundsMax;
  for (u32 i = 0; i < 8; ++i) {
    // The three bits of `i` choose the low or high bound on each axis: 5, binary 101, takes high
    // x, low y and high z. All eight corners are needed because a rotation can make any of them
    // the outermost.
    const Vec3 corner((i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z);
    const Vec3 w = t.TransformPoint(corner);
    if (i == 0) {
      // The first corner seeds both ends; starting from zero would stretch the box to the world
      // origin.
      lo = hi = w;
      continue;
    }
    lo = Vec3(std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z));
    hi = Vec3(std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z));
  }
}

// Finds or makes the piece's body, then sets its mass, material and damping, then its motion. The
// order matters: the launch replaces the velocity, so the explosion's push has to come after it,
// and the push needs the final mass.
void PiecePhysics(BaseEntity& piece, const PieceKeys& e, bool physical, bool hasModel, u32 debrisLayer,
                  const BlowEffectParams& params) {
  const bool passive = e.passiveDebris;
  const bool debris = e.debris;
  // Passive debris wins over debris when both are set. A piece that is neither keeps the body
  // maker's default group.
  const i32 group = passive  ? static_cast<i32>(kPassiveDebrisLayer)
                    : debris ? static_cast<i32>(debrisLayer)
                             : PhysicsBodyMaker::kMakerCollisionGroup;
  RigidObjectComponent* rigid = piece.HasComponent(RigidObjectComponent::s_typeId) ? piece.GetRigidObject() : nullptr;
  // A body is made only for a physical piece that has none yet. One that came with the piece's
  // definition is kept, even when the piece is not marked physical, and at most changes its group.
  if ((!rigid || !rigid->mainBody) && physical) {
    // Collision models come with the model service; until then every piece is a small box.
    piece.m_localBoundsMin = Vec3(-0.2f, -0.2f, -0.2f);
    piece.m_localBoundsMax = Vec3(0.2f, 0.2f, 0.2f);
    piece.CreateSolidBody(SolidKind::Box, ENTITY_PHYSICS_DYNAMIC, group);
    rigid = piece.HasComponent(RigidObjectComponent::s_typeId) ? piece.GetRigidObject() : nullptr;
  } else if (rigid && rigid->mainBody && group != PhysicsBodyMaker::kMakerCollisionGroup) {
    rigid->mainBody->SetCollisionGroup(static_cast<u32>(group));
  }
  RigidObject* body = rigid ? rigid->mainBody : nullptr;
  // A piece without a body cannot be thrown and stays where it was placed.
  if (!body) return;
  if (passive || debris) body->debris = 1;
  if (passive) body->secondaryFlags |= kSecondaryPassiveDebris;
  body->secondaryFlags |= kSecondaryThrownPiece;

  // A moving piece turns ten times slower than its shape would; "mass" replaces the mass.
  const f32 mass = e.mass.has && e.mass.v > 0.0f ? e.mass.v : body->GetMass();
  // A body that reports `FLT_MAX` as its mass is left as it is. The inertia is read before
  // `SetMass`, so it derives from the body's earlier mass even when "mass" replaces that.
  if (mass < FLT_MAX) {
    const Vec3 inertia = body->GetLocalInertia() * 10.0f;
    body->SetMass(mass, &inertia);
  }
  if (const char* material = e.material) {
    const GameMaterialManager* materials = s_services.materials;
    const i32 m = materials ? materials->FindByName(StringView(material)) : -1;
    const Material* contact = m >= 0 ? materials->At(static_cast<u32>(m)).physicsMaterial : nullptr;
    if (contact && body->CollisionObject())
      Physics::SetObjectMaterial(body->CollisionObject(), contact);
    else if (m < 0)
      CORE_LOG(LOG_WARNING, "BlowEffects: piece material '%s' is unknown", material);
  }
  if (e.damping.has)
    body->SetLinearDamping(e.damping.v);
  else if (params.breakable)
    body->SetLinearDamping(0.0f);
  if (e.angDamping.has) body->SetAngularDamping(e.angDamping.v);

  // By default a piece flies off at 10, give or take 2, within 45 degrees of up. A breakable's
  // pieces get no speed of their own and only take half of the blow's velocity.
  const f32 speed = Or(e.speed, params.breakable ? 0.0f : 10.0f);
  const f32 deviation = Or(e.speedDeviation, params.breakable ? 0.0f : 2.0f);
  const f32 inherit = Or(e.speedInherit, 0.5f);
  const f32 angle = Or(e.angle, 45.0f);
  // Drawn in separate statements because the order in which call arguments are evaluated is not
  // fixed, and each draw advances the shared generator.
  const f32 u1 = SharedRandom::NextFloat();
  const f32 u2 = SharedRandom::NextFloat();
  const f32 u3 = SharedRandom::NextFloat();
  piece.SetLinearVelocity(BlowEffects::LaunchVelocity(speed, deviation, angle, inherit, params.velocity, u1, u2, u3));

  if (e.angSpeedDeviation.has) {
    const f32 spin = e.angSpeedDeviation.v;
    // A given deviation of 0 or less leaves the spin alone and also blocks the default of 3 below.
    if (spin > 0.0f) piece.SetAngularVelocity(BlowEffects::RandomVec3(-spin, spin));
  } else if (!params.breakable) {
    piece.SetAngularVelocity(BlowEffects::RandomVec3(-3.0f, 3.0f));
  }

  if (hasModel) {
    Vec3 lo, hi;
    // Taken after the bounds may have been set for the small box above, so the push acts on the
    // box that belongs to the body.
    WorldBox(piece, lo, hi);
    const BlowEffects::ExplosionPush push = BlowEffects::PushOnBox(params, lo, hi);
    if (push.impulse.LengthSq() > 0.0f) {
      // A directed push acts at its own point and can make the piece spin; a radial one acts at
      // the centre of mass.
      piece.AddForceAtPos(push.impulse, push.atPoint ? push.point : piece.GetPhysicsCMassPos(), 1);
      if (s_services.debugDraw && Game_BrokenParts_DrawAdditionalForce.Int() != 0)
        BlowEffects::DrawPush(*s_services.debugDraw, params, push, lo, hi);
    }
  }

  if (params.breakable) {
    const f32 cap = Game_BrokenParts_MaxBreakableAngularVelocity.Float();
    const Vec3 w = piece.GetAngularVelocity();
    // Done last so that it also limits the spin gained from the push. The axis is kept: a spin of
    // 50 against a cap of 25 is halved. A negative cap turns the limit off.
    if (cap >= 0.0f && w.LengthSq() > cap * cap) piece.SetAngularVelocity(w * (cap / w.Length()));
  }
}

u64 s_piecesSpawned = 0;

// Makes one piece and dresses it: model, skin and fading first, then effect and light, and motion
// last. Nothing is returned, and a piece that cannot be created is skipped without a message.
void SpawnPiece(const BlowEffectPlay& play, const PieceKeys& e, bool physical, u32 debrisLayer, bool inheritDust) {
  const char* defText = e.def;
  const char* modelText = e.model;
  const char* effectText = e.effect;
  ModelManager* models = ModelManager::Get();
  // Holds one reference for the length of this function, so both the early return and the end must
  // release it.
  RenderModel* model = modelText && models ? models->GetModel(NameOf(modelText), true) : nullptr;
  // The table's definition comes first. Without one, the model decides: if it has the piece
  // activity, the piece must be an entity that can animate.
  const char* defName = defText ? defText
                        : model && s_services.hasActivity && s_services.hasActivity(*model, BlowEffects::kPieceActivity)
                            ? "AnimatedEntity"
                            : "BaseEntity";
  const Vec3 position = e.hasPos ? e.pos : play.centre;
  Transform local;
  local.Set(position, e.rot, Vec3::One());
  // The piece's place is given relative to the destroyed entity, so it follows that entity's
  // position and rotation.
  const Transform world = Transform::Multiply(local, play.transform);

  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameOf(defName)) : nullptr;
  EngineEntity* piece = def ? play.world->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, play.layer,
                                                                   nullptr, world, 0, nullptr, false)
                            : nullptr;
  if (!piece) {
    if (model) models->Release(model);
    return;
  }
  ++s_piecesSpawned;
  BaseEntity* base = piece->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(piece) : nullptr;
  if (base && model) {
    // Only the pieces of a breakable that raises dust are dusty; the item takes the flag when made.
    if (!play.params.dust) piece->m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_DUST);
    piece->SetRenderModel(model, 0, true);
    const char* skin = e.skin;
    // The piece's own skin wins over the destroyed entity's. If the model does not know that skin,
    // the entity's is not tried instead.
    if (skin)
      BlowEffects::SetPieceSkin(*piece, NameOf(skin));
    else if (play.skin)
      BlowEffects::SetPieceSkin(*piece, play.skin);
    piece->SetFadeGroup(BlowEffects::kDebrisFadeGroup);
    // A dusty piece starts its dust now, unless the blow table leaves the dust to the entity it came from.
    if (MeshItem* item = play.params.dust && !inheritDust ? MeshItemOf(*piece) : nullptr)
      if (item->dust) item->dustStartTime = g_FrameTimer.gameTime;
    const bool nearFade = Or(e.nearFade, play.nearFade || play.params.breakable);
    // Called only when the state really changes.
    if (nearFade != ((piece->m_sceneFlags & ENTITY_SCENE_NEAR_FADE) != 0)) piece->SetNearFade(nearFade);
  }
  if (effectText) EffectEntity::Spawn(NameOf(effectText), *play.world, play.layer, false, piece, 0);
  if (e.hasLight) {
    Transform at;
    at.Set(e.lightOffset, Quat::Identity(), Vec3::One());
    if (EngineEntity* l = CreatePointLightEntity(NameOf(e.lightDef), *play.world, play.layer, at)) {
      // The light may come with a parent already, so it is released from that first. Its local
      // transform is set after attaching, because only then does it count from the piece.
      if (EngineEntity* former = l->Parent()) former->DetachChild(l);
      if (piece->AttachChild(l, 0)) l->SetLocalTransform(at);
    }
  }
  // Without "ttl" the value is -1 and the piece gets no timed fade. The heavy burn is the
  // exception: it starts whatever the value and receives it unclamped.
  const f32 ttl = Or(e.ttl, -1.0f);
  if (s_services.fadeOut) {
    if (e.dissolveBurnHeavy) {
      s_services.fadeOut(*piece, BlowEffects::kFadeDissolveBurnHeavy, ttl);
    } else if (ttl > 0.0f) {
      const bool dither = play.params.breakable || e.fadeDithering;
      s_services.fadeOut(*piece, dither ? BlowEffects::kFadeDithering : BlowEffects::kFadeDissolveDefault,
                         std::clamp(ttl, BlowEffects::kMinPieceTtl, BlowEffects::kMaxPieceTtl));
    }
  }
  // The steps above can end in the piece being removed, and a removed one must get neither
  // animation nor physics.
  if (!piece->IsRemoved()) {
    const i32 forced = Game_BrokenPartsForceFadeGroup.Int();
    // Overrides the debris fade group set earlier. The default of -1 falls outside the range and
    // changes nothing.
    if (forced >= 0 && forced <= 4) piece->SetFadeGroup(forced);
    // The piece's own animation decides, whichever definition made it.
    if (model && s_services.startActivity) s_services.startActivity(*piece, BlowEffects::kPieceActivity);
    if (base) PiecePhysics(*base, e, physical, model != nullptr, debrisLayer, play.params);
  }
  // Drops this function's own reference, whether or not the piece took the model.
  if (model) models->Release(model);
}

}  // namespace

namespace BlowEffects {

void SetServices(const BlowEffectServices& services) { s_services = services; }
u64 PiecesSpawned() { return s_piecesSpawned; }
const BlowEffectServices& Services() { return s_services; }

// From quality 0 to 3 and up, the limit on physical pieces is 0, 8, 32, 32, the layer 5, 5, 6, 7,
// and the budget of destructions per frame 0, 0, 4, 8. Values outside that range act like the
// nearest end.
DebrisLimits DebrisLimitsFor(i32 q) {
  DebrisLimits l;
  l.limit = q < 1 ? 0u : q == 1 ? 8u : 32u;
  l.layer = q >= 3 ? 7u : q == 2 ? 6u : 5u;
  l.budget = q >= 3 ? 8u : q == 2 ? 4u : 0u;
  return l;
}

// Returns which destruction of the frame this is, starting at 1. A different frame number, higher
// or lower, starts again.
u32 CountDestruction(u32 frame) {
  if (s_countedAny && frame == s_lastFrame) return ++s_frameCount;
  s_countedAny = true;
  s_lastFrame = frame;
  s_frameCount = 1;
  return 1;
}

// The next count starts at 1 even within the same frame.
void ResetDestructionCount() {
  s_countedAny = false;
  s_frameCount = 0;
}

Vec3 LaunchVelocity(f32 speed, f32 deviation, f32 angleDeg, f32 inherit, const Vec3& velocity, f32 u1, f32 u2, f32 u3) {
  // Spreads the speed evenly around its middle: with speed 10 and deviation 2, a `u1` of 0 gives
  // 8, 0.5 gives 10 and 1 gives 12.
  const f32 s = speed + (2.0f * deviation * u1 - deviation);
  const f32 pitch = angleDeg * u2;
  const f32 yaw = 360.0f * u3 - 180.0f;
  // Tips the up vector by the pitch and turns it by the yaw. An angle of 45 thus fills a cone
  // around up, and an angle of 0 sends every piece straight up.
  const Vec3 direction = Quat::FromYawPitchRoll(yaw, pitch, 0.0f).Rotate(kWorldUp);
  // A velocity that is not valid is left out, so it cannot spoil the piece's own speed.
  Vec3 v = direction * s + (velocity.IsValid() ? velocity * inherit : Vec3());
  const f32 sq = v.LengthSq();
  // Compares squares, so the root is taken only when the speed is too high. Scaling the whole
  // vector keeps its direction.
  if (sq > kMaxLaunchSpeed * kMaxLaunchSpeed) v = v * (kMaxLaunchSpeed / std::sqrt(sq));
  return v;
}

Vec3 RandomVec3(f32 lo, f32 hi) {
  const f32 u1 = SharedRandom::NextFloat();
  const f32 u2 = SharedRandom::NextFloat();
  const f32 u3 = SharedRandom::NextFloat();
  const f32 span = hi - lo;
  // The first draw goes to z and the last to x. Reordering them would give other vectors for the
  // same random sequence.
  return Vec3(lo + span * u3, lo + span * u2, lo + span * u1);
}

ExplosionPush PushOnBox(const BlowEffectParams& p, const Vec3& lo, const Vec3& hi) {
  ExplosionPush push;
  // The force and radii may come from a peer's message: without finite values there is no push.
  if (!std::isfinite(p.force) || !std::isfinite(p.innerRadius) || !std::isfinite(p.outerRadius) ||
      !p.center.IsValid() || !p.direction.IsValid())
    return push;
  const Vec3& c = p.center;
  // The point of the box nearest to the blow's centre. If the centre lies inside the box this is
  // the centre itself, and the gap is zero.
  const Vec3 closest(std::clamp(c.x, lo.x, hi.x), std::clamp(c.y, lo.y, hi.y), std::clamp(c.z, lo.z, hi.z));
  const bool directed = p.direction.x != 0.0f || p.direction.y != 0.0f || p.direction.z != 0.0f;
  const Vec3 gap = closest - c;
  const bool inside = std::fabs(gap.x) <= 0.001f && std::fabs(gap.y) <= 0.001f && std::fabs(gap.z) <= 0.001f;
  // A directed blow that starts in the box pushes with its full force, whatever the radii. A
  // directed blow from outside is treated like a radial one.
  if (directed && inside) {
    if (p.direction.LengthSq() <= 1e-12f) return push;
    push.impulse = p.direction * p.force;
    push.point = closest;
    push.atPoint = true;
    return push;
  }
  const f32 d = gap.Length();
  // A non-positive outer radius reaches nothing (and would divide by zero below).
  if (p.outerRadius <= 0.0f || d >= p.outerRadius - p.innerRadius) return push;
  Vec3 away = ((lo + hi) * 0.5f - c).Normalized();
  // With the centre in or on the box, the vertical part is removed and the push goes sideways.
  if (d == 0.0f) away = Vec3(away.x, 0.0f, away.z).Normalized();
  push.impulse = away * (p.force * (1.0f - d / p.outerRadius));
  return push;
}

// Shows what `PushOnBox` decided: for a directed push the inner radius and the direction, for a
// radial one the outer radius, the line to the box and the impulse.
void DrawPush(DebugDrawView& view, const BlowEffectParams& p, const ExplosionPush& push, const Vec3& lo,
              const Vec3& hi) {
  if (push.atPoint) {
    view.AddWireSphere(p.center, p.innerRadius, 0xFF00FF00u);
    view.AddArrow(push.point, push.point + p.direction, 0xFFFF0000u);
    return;
  }
  const Vec3 boxCentre = (lo + hi) * 0.5f;
  view.AddWireSphere(p.center, p.outerRadius, 0xFFFFFFFFu);
  view.AddArrow(p.center, boxCentre, 0xFFFF0000u);
  view.AddArrow(boxCentre, boxCentre + push.impulse, 0xFF00FF00u);
}

void SetPieceSkin(EngineEntity& piece, u32 skinName) {
  // The skin is looked up in the piece's model, so the model must be set before this is called. An
  // unknown skin leaves the current one.
  if (!piece.HasMeshItem() || !piece.m_renderModel) return;
  const i32 index = piece.m_renderModel->FindSkin(skinName);
  if (index >= 0) piece.SetSkinIndex(static_cast<u32>(index));
}

void Play(const BlowEffectPlay& play) {
  if (!play.world || !play.table) return;
  // The keys are read once and passed on; a key that is null makes its step return without effect.
  const BlowKeys k = ReadBlow(*play.table, play.params.suicide);
  PlaySound(play, k.sound);
  PlayEffect(play, k.effect, k.model);
  PlayLight(play, k.light);
  PlayDust(play, k.dust, k.inheritDust);
  SpawnPieces(play, k.inheritDust);
}

void SpawnPieces(const BlowEffectPlay& play, bool inheritDust) {
  if (!play.world || !play.table) return;
  ScriptTable parts;
  // A blow without a parts list ends here and does not count as one of the frame's destructions.
  if (!play.table->GetTable(play.params.suicide ? "suicide_parts" : "broken_parts", parts)) return;
  const DebrisLimits limits = DebrisLimitsFor(cl_debrisQuality.Int());
  const u32 destructions = CountDestruction(FrameCounter);
  // With a budget of 4, the first four destructions of a frame use the quality's layer, and the
  // fifth and later ones put their pieces in the passive layer.
  const u32 layer = destructions > limits.budget ? kPassiveDebrisLayer : limits.layer;
  u32 physicalCount = 0;
  // The length is read anew for each element: a piece's spawn may run scripts that change the table.
  for (i32 i = 0; i < parts.Length(); ++i) {
    ScriptTable e;
    if (!parts.GetTableAt(i, e)) continue;
    const PieceKeys k = ReadPiece(e);
    // Unless the table says otherwise, a piece with a model or a definition is physical, and one
    // that is only an effect is not.
    const bool physical = Or(k.physics, k.model || k.def);
    // The count goes up before the comparison, so a limit of 8 lets seven physical pieces through
    // and a limit of 0 none. Pieces that are not physical are never held back.
    if (physical && ++physicalCount >= limits.limit) continue;
    if (!k.model && !k.effect && !k.def) continue;
    SpawnPiece(play, k, physical, layer, inheritDust);
  }
}

// Collects effects, models and the assets of the pieces' definitions. Sound and light names are
// read but add nothing to the set.
void Precache(PreservedAssetSet& assets, const ScriptTable& table) {
  if (s_precacheDepth >= kMaxPrecacheDepth) {
    CORE_LOG(LOG_ERROR, "BlowEffects::Precache: pieces nest deeper than %u definitions; the rest is not precached",
             kMaxPrecacheDepth);
    return;
  }
  // Paired with the decrement at the end. A return placed between the two would leave the depth
  // raised and use up the limit for later calls.
  ++s_precacheDepth;
  const BlowKeys death = ReadBlow(table, false);
  const BlowKeys suicide = ReadBlow(table, true);
  // The dust key is the same for both variants, so it is taken from one of them only.
  for (const char* effect : {death.effect, suicide.effect, death.dust})
    if (effect) assets.AddEffect(NameOf(effect));
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const char* key : {"broken_parts", "suicide_parts"}) {
    ScriptTable parts;
    if (!table.GetTable(key, parts)) continue;
    for (i32 i = 0; i < parts.Length(); ++i) {
      ScriptTable e;
      if (!parts.GetTableAt(i, e)) continue;
      const PieceKeys k = ReadPiece(e);
      if (k.model) assets.AddModel(NameOf(k.model));
      if (k.def)
        if (const EntityDef* d = defs ? defs->Find(NameOf(k.def)) : nullptr)
          PrecacheHandlerTable::Precache(assets, *d, nullptr);
      if (k.effect) assets.AddEffect(NameOf(k.effect));
    }
  }
  --s_precacheDepth;
}

}  // namespace BlowEffects
