/*
 * Turns one hit or blast event into what a player sees, hears and feels, with the projectile
 * definition's script table naming each effect, light, sound, decal and impulse. PresentHit and
 * PresentBlast look the table up, hand its values to the presentation services and the impulse
 * code, then on a running server send the event as a message. OnHitEventMessage decodes that
 * message and calls the same two functions, whose sending step is then skipped because that peer
 * is not the server. State that outlives an event is the stun cue handle here and the recent blast
 * lights in the near-effect throttle.
 */
#include "Game/Combat/HitPresentation.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Base/StringView.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Combat/HitPresentationKeys.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/ClientViews.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

using namespace hitkeys;

CVar Sound_EnableStunEffect("Sound.EnableStunEffect", CVAR_INT, "1");

// [SECTION] Small reads
namespace hitpresent {
constexpr f32 kNearCameraSq = 900.0f;     // 30 m
constexpr f32 kFarCameraSq = 62500.0f;    // 250 m
constexpr f32 kHitVisibleRadius = 5.0f;
// A cosine: two surface normals less than about 18 degrees apart count as the same facing.
constexpr f32 kDecalSameFacing = 0.95f;
// Metres along the normal by which the decal traces start off the surface, so that they do not
// begin inside it.
constexpr f32 kDecalLift = 0.2f;
// Handle of the one stun cue shared by PlayStunSound and StopStunSound; negative means none is
// held.
i32 s_stunCue = -1;

HitPresentationServices& S() { return HitPresentationServices::Get(); }

// A text key: null when absent or empty.
const char* Text(const ScriptTable& def, const char* key) {
  // GetString may succeed with an empty string, so the first character is tested too. Callers can
  // then treat null as the single sign for nothing to play.
  const char* v = nullptr;
  return def.GetString(key, v) && v && v[0] ? v : nullptr;
}
// Present (even empty) decides; absent gives false.
bool PresentText(const ScriptTable& def, const char* key, const char** out) {
  // The return value tells whether the key exists and the out value what it names. A variant key
  // set to an empty string thus returns true with null, which silences the event instead of
  // falling back to the base key.
  if (!def.HasKey(key)) return false;
  const char* v = nullptr;
  *out = def.GetString(key, v) && v && v[0] ? v : nullptr;
  return true;
}
bool Flag(const ScriptTable& def, const char* key) {
  bool b = false;
  return def.GetBool(key, b) && b;
}
f32 Number(const ScriptTable& def, const char* key, f32 fallback) {
  f32 v = fallback;
  // An infinite or NaN value in the table is replaced by the fallback, so it never reaches the
  // distance and impulse arithmetic.
  return def.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
// Id 0 stands for no name; the blast and detonation effects test for it before spawning.
u32 Name(const char* text) { return text ? NameTable::Intern(StringView(text)) : 0; }

const CVar* FindVar(const char* name) { return CVar::Find(StringView(name)); }
i32 IntVar(const char* name, i32 fallback) {
  const CVar* v = FindVar(name);
  return v ? v->Int() : fallback;
}
f32 FloatVar(const char* name, f32 fallback) {
  const CVar* v = FindVar(name);
  return v ? v->Float() : fallback;
}

const ScriptTable* DefTable(const EntityDef* def) { return def ? def->scriptTable : nullptr; }

// True as soon as one component reaches the limit in size. With a tiny limit it serves as a test
// for a vector that is not zero.
bool AnyAbove(const Vec3& v, f32 limit) {
  return std::fabs(v.x) >= limit || std::fabs(v.y) >= limit || std::fabs(v.z) >= limit;
}

Quat LookAlong(const Vec3& direction) { return Quat::FromMatrix(Matrix4::FromDirection(direction)); }
}  // namespace hitpresent

using namespace hitpresent;

const EntityDef* EventDef(u32 defIndex) {
  const EntityDefTable* defs = EntityDefTable::Get();
  // The index can come from a decoded network message, so it is checked against the table's count
  // before use.
  return defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
}

// [SECTION] Shared pieces of the events
bool MayPushHitEntity(const EngineEntity* hit, const EngineEntity* shooter, u32 group) {
  // Stays false for a null entity, one that is not a BaseEntity, a missing relationship table or a
  // bad group, so all of those may be pushed.
  bool isFriend = false;
  if (hit && hit->IsA(BaseEntity::s_class) && RelationshipTable::Get()) {
    const i32 own = static_cast<const BaseEntity*>(hit)->RelationshipGroup();
    // The cast turns a negative group into a huge number, so this one comparison rejects both
    // negative groups and those above 64.
    if (u32(own) > 64 || group > 64)
      CORE_LOG(LOG_ERROR, "Cannot get relationship between groups %d, %d!", own, int(group));
    else
      isFriend = RelationshipTable::Get()->AreGroupsFriends(own, i32(group));
  }
  if (!isFriend) return true;
  auto ancestor = [](const EngineEntity* a, const EngineEntity* b) {
    for (const EngineEntity* p = b ? b->Parent() : nullptr; p; p = p->Parent())
      if (p == a) return true;
    return false;
  };
  // A friend is pushed only if it is the shooter, carries the shooter or hangs below it in the
  // parent chain. Without a shooter a friend is never pushed.
  return shooter && (shooter == hit || ancestor(shooter, hit) || ancestor(hit, shooter));
}

BlastWave EventBlastWave(u32 layer, const HitEvent& e, const HitGeometry& blast) {
  BlastWave wave;
  wave.layer = layer;
  wave.impulse = blast.impulse;
  wave.radius = blast.radius;
  wave.centre = blast.position;
  wave.shooter = e.shooter;
  wave.relationshipGroup = e.relationshipGroup;
  wave.skipped = e.waveSkippedEntity;
  wave.pushFriends = e.pushFriends;
  wave.characterImpulse = e.characterImpulse;
  wave.characterReaction = e.characterReaction;
  return wave;
}

MaterialImpactRequest MakeImpactRequest(u32 layer, const HitEvent& e, const HitGeometry& g, u32 impactType,
                                        const Vec4& colour) {
  MaterialImpactRequest m;
  m.layer = layer;
  m.surfaceIndex = e.surfaceIndex;
  m.position = g.position;
  m.normal = g.normal;
  m.direction = g.direction;
  m.impactType = impactType;
  m.perk = e.perk;
  m.colour = colour;
  m.hitEntity = e.hitEntity;
  return m;
}

// [SECTION] Names and colours
const char* ChooseBlastEffect(const ScriptTable& def, bool perk, bool fixed) {
  const char* name = nullptr;
  // The order sets the priority: perk before fixed, fixed before base. A perk blast whose perk key
  // is present but empty returns null here and shows no blast effect, even if the base key has
  // one.
  if (perk && PresentText(def, kPresentationKeys[kBlastPerkEffect], &name)) return name;
  if (fixed && PresentText(def, kPresentationKeys[kFixedBlastEffect], &name)) return name;
  return Text(def, kPresentationKeys[kBlastEffect]);
}

// [SECTION] Effects and lights
void SpawnBlastLight(u32 layer, const ScriptTable& def, const Vec3& centre) {
  const char* light = Text(def, kPresentationKeys[kBlastLight]);
  if (!light || IntVar("Client.LightsQuality", 1) == 0) return;
  HitPresentationServices& s = S();
  const i32 defIndex = s.FindPointLightDef(Name(light));
  if (defIndex < 0) {
    CORE_LOG(LOG_ERROR, "Couldn't find point light def: `%s`", light);
    return;
  }
  // The variable is compared with a squared distance, so the default of 4 suppresses a second
  // light of the same definition within 2 m, not 4 m.
  if (RecentBlastLights::Near(defIndex, centre, FloatVar("cl_nearBlastDistance", 4.0f))) return;
  if (!s.SpawnPointLight(layer, defIndex, centre)) {
    CORE_LOG(LOG_ERROR, "Cannot spawn PointLight '%s'.", light);
    return;
  }
  // Recorded only after a successful spawn, so a light that failed to appear does not hold back
  // the next one.
  RecentBlastLights::Add(centre, defIndex, g_FrameTimer.gameTime);
}

void SpawnHitAndBlastEffects(u32 layer, const ScriptTable& def, EngineEntity* hitEntity, const Vec3& hitPosition,
                             const Vec3& hitNormal, const Vec3& blastCentre, bool perk, const Vec4& colour) {
  HitPresentationServices& s = S();
  bool visible = false;
  Vec3 velocity;
  // A struck entity decides visibility itself, and one without a scene item counts as visible. The
  // world root says nothing about the spot that was hit, so for it, or for no entity, a sphere
  // around the point is tested and the velocity keeps its initial value.
  if (hitEntity && hitEntity != s.WorldRoot()) {
    visible = !hitEntity->IsRemoved() && (hitEntity->m_sceneItem == kNoSceneItem || hitEntity->IsVisible());
    velocity = hitEntity->GetPointVelocity(hitPosition);
  } else {
    visible = s.SphereVisible(hitPosition, kHitVisibleRadius);
  }
  const Vec3 n = hitNormal.Normalized();
  // Builds a tangent at right angles to the normal: (0, 1, 0) gives (-1, 0, 1). When all three
  // components are equal the result is zero, and the next line picks another perpendicular so that
  // normalizing has a length to work with.
  Vec3 t(n.z - n.y, n.x - n.z, n.y - n.x);
  if (t.LengthSq() < 0.00001f) t = Vec3(n.z, 0.0f, -n.x);
  t = t.Normalized();
  if (const char* hitFx = Text(def, kPresentationKeys[kHitEffect]);
      hitFx && (visible || s.NearestCameraDistanceSq(hitPosition) < kNearCameraSq)) {
    EffectSpawnRequest r;
    r.layer = layer;
    r.effectName = Name(hitFx);
    r.position = hitPosition;
    // The normal becomes the effect's second axis, so the effect's Y points away from the surface.
    r.rotation = Quat::FromRows(t, n, Cross(t, n));
    r.emitterVelocity = velocity;
    s.SpawnEffect(r);
  }
  ProjectileEffects::CameraExplosionShake(layer, hitPosition, def);
  const char* blastFx = nullptr;
  if (!(perk && PresentText(def, kPresentationKeys[kBlastPerkEffect], &blastFx)))
    blastFx = Text(def, kPresentationKeys[kBlastEffect]);
  if (blastFx) {
    EffectSpawnRequest r;
    r.layer = layer;
    r.effectName = Name(blastFx);
    r.position = blastCentre;
    r.emitterVelocity = velocity;
    r.colour = colour;
    if (r.effectName) s.SpawnEffect(r);
  }
  SpawnBlastLight(layer, def, blastCentre);
}

void SpawnBlastImpactDecals(u32 layer, const Vec3& centre, const Vec3& normal, f32 radius, const char* impactType,
                            bool perk, const EngineEntity* ignored) {
  if (IntVar("Game.ImpactDecals", 1) == 0 || radius == 0.0f || !impactType) return;
  static const Vec3 kDirections[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  HitPresentationServices& s = S();
  // All six traces start from this lifted point and run along the world axes, whatever the
  // surface's tilt.
  const Vec3 o = centre + normal * kDecalLift;
  const u32 type = Name(impactType);
  Vec3 used[6];
  u32 usedCount = 0;
  for (const Vec3& d : kDirections) {
    const PresentationTraceHit hit = s.TraceLine(layer, o, o + d * radius, ignored);
    if (!hit.hit || !hit.hasShape) continue;
    bool same = false;
    // Only facing is compared, not position: floor and ceiling each get a decal, but two floors at
    // different heights share the first one found. The order of the directions therefore decides
    // which surface wins.
    for (u32 i = 0; i < usedCount && !same; ++i) same = Dot(hit.normal, used[i]) > kDecalSameFacing;
    if (same) continue;
    s.SpawnImpactDecal(layer, hit, type, perk);
    // At most one normal is stored per direction, so six slots are enough.
    used[usedCount++] = hit.normal;
  }
}

// [SECTION] Sounds
void PlayBlastSound(u32 layer, const Vec3& position, const ScriptTable& def, bool perk, bool fixed) {
  HitPresentationServices& s = S();
  const char* name = nullptr;
  const char* water = Text(def, kPresentationKeys[kBlastWaterSound]);
  // In water the water sound overrides the perk and fixed variants. A definition without one goes
  // through the normal choice even under water.
  if (water && s.InWater(layer, position)) {
    name = water;
  } else if (!(perk && PresentText(def, kPresentationKeys[kBlastPerkSound], &name)) &&
             !(fixed && PresentText(def, kPresentationKeys[kFixedBlastSound], &name))) {
    name = Text(def, kPresentationKeys[kBlastSound]);
  }
  if (!name) return;
  // Combined sounds are handed over by name and position and return before the sound check and the
  // cue handling below, so they get no occlusion from here.
  if (Flag(def, kPresentationKeys[kCombineBlastSounds])) {
    s.CombineBlastSound(Name(name), position);
    return;
  }
  if (!s.SoundEnabled()) return;
  const i32 cue = s.StartCue(layer, Name(name), position);
  // StartCue can yield a negative handle, and a cue may already have ended, so occlusion is set
  // only on one that is still alive.
  if (cue >= 0 && s.CueAlive(cue)) s.SetCueOcclusion(cue, layer, position);
}

Vec3 ClosestSegmentPoint(const Vec3& l, const Vec3& a, const Vec3& b, f32 radiusSq) {
  const Vec3 p = NearestSegmentPoint(l, a, b);
  // The zero vector means that no point of the segment is within the radius. Callers must test for
  // it before using the result as a position.
  return (p - l).LengthSq() < radiusSq ? p : Vec3();
}

Vec3 ClosestSegmentPointToListener(const Vec3& a, const Vec3& b, f32 radiusSq) {
  Vec3 listener;
  // Having no listener gives the same zero vector as being out of range.
  if (!S().ListenerPosition(&listener)) return Vec3();
  return ClosestSegmentPoint(listener, a, b, radiusSq);
}

void ApplyBlastLowpass(u32 layer, const ScriptTable& def, const Vec3& centre, EngineEntity* hitEntity) {
  if (!(layer & activeGameLayers) || !Flag(def, kPresentationKeys[kLowpassApply])) return;
  HitPresentationServices& s = S();
  EngineEntity* me = s.LocalPlayerEntity();
  if (!me) return;
  // A direct hit on the local player's entity, or on the car a struck part belongs to, stuns at
  // any distance, even when no radius is set.
  bool stun = GetCarOrSelf(hitEntity) == me && hitEntity;
  const f32 radius = Number(def, kPresentationKeys[kLowpassRadius], 0.0f);
  if (!stun && radius > 0.0f) {
    // Moving the centre into the entity's own space lets its bounds be treated as an axis-aligned
    // box, however the entity is turned.
    const Vec3 p = me->GetTransform().InverseTransformPoint(centre);
    const Vec3 lo = me->m_localBoundsMin, hi = me->m_localBoundsMax;
    // Gives the distance past the box on one axis as a share of the radius, and 0 between the two
    // faces. With radius 10 and a centre 6 m out on x and 7 m out on z, the squares add up to 0.36
    // + 0.49 = 0.85, which is at most 1 and stuns.
    auto outside = [radius](f32 v, f32 mn, f32 mx) { return (v < mn ? mn - v : v > mx ? v - mx : 0.0f) / radius; };
    const Vec3 d(outside(p.x, lo.x, hi.x), outside(p.y, lo.y, hi.y), outside(p.z, lo.z, hi.z));
    stun = d.LengthSq() <= 1.0f;
  }
  if (stun) PlayStunSound(layer, centre);
}

void PlayStunSound(u32 layer, const Vec3& at) {
  if (Sound_EnableStunEffect.Int() == 0) return;
  HitPresentationServices& s = S();
  // The old cue must be stopped before its handle is overwritten, or nothing here could stop it
  // afterwards.
  if (s_stunCue >= 0) s.StopCue(s_stunCue);
  s_stunCue = s.StartCue(layer, NameTable::Intern(StringView("event:/stun/direct_hit")), at);
}

void StopStunSound() {
  if (s_stunCue < 0) return;
  S().StopCue(s_stunCue);
  // Clearing the handle makes a second call do nothing.
  s_stunCue = -1;
}

// [SECTION] Recent blast lights
// The lights are the near-effect throttle's first list: the game logic expires it each update and a
// level reset empties it.
bool RecentBlastLights::Near(i32 defIndex, const Vec3& at, f32 nearSq) {
  NearEffectThrottle* throttle = NearEffectThrottle::Get();
  // Without a throttle no light counts as near, so blast lights are not limited.
  if (!throttle) return false;
  for (const NearEffectThrottle::Record& r : throttle->List(kList))
    if (r.definition == u32(defIndex) && (r.position - at).LengthSq() < nearSq) return true;
  return false;
}
void RecentBlastLights::Add(const Vec3& at, i32 defIndex, f64 now) {
  // The record holds its expiry time, not its start; `now` must therefore be on the clock the
  // throttle expires by, and SpawnBlastLight passes game time.
  if (NearEffectThrottle* throttle = NearEffectThrottle::Get()) throttle->Add(kList, {at, u32(defIndex), now + kLifeSeconds});
}
u32 RecentBlastLights::Count() {
  NearEffectThrottle* throttle = NearEffectThrottle::Get();
  return throttle ? throttle->List(kList).Size() : 0;
}

// [SECTION] Recipients
bool ServerSendsEvents(u32 layer) {
  const NetworkSystem* net = GNetworkSystem;
  // A true result also proves that GNetworkSystem is not null, which SendHit and PresentBlast rely
  // on when they broadcast.
  return net && net->IsServer() && net->IsActive() && layer != static_cast<u32>(GameLayer::Cinematic);
}

u32 NearbyClientMask(const Vec3& at, const Vec3* origin, i32 playerIndex) {
  const NetworkSystem* net = GNetworkSystem;
  if (!net) return 0;
  auto sees = [](const ClientViewRecord& v, const Vec3& p) {
    const Vec3 d = p - v.cameraPosition;
    const f32 sq = d.LengthSq();
    // Within 30 m the view direction does not matter. Up to 250 m the point must lie in the
    // half-space ahead of the camera, which is wider than the actual view: at 100 m a client
    // facing away is left out, one looking sideways but slightly towards it is kept.
    return sq < kNearCameraSq || (sq < kFarCameraSq && Dot(d, v.cameraForward) > 0.0f);
  };
  u32 mask = 0;
  for (u32 slot = 0; slot < NetworkSystem::kSlots; ++slot) {
    if (!net->IsClientConnected(slot)) continue;
    const ClientViewRecord* view = ClientViews().viewOf ? ClientViews().viewOf(i32(slot)) : nullptr;
    if (!view) continue;
    if (sees(*view, at) || (origin && sees(*view, *origin))) mask |= 1u << slot;
  }
  // The shooter is added even without a view record or when too far away, but must be connected. A
  // negative index means no player and is skipped.
  if (playerIndex >= 0 && playerIndex < i32(NetworkSystem::kSlots) && net->IsClientConnected(u32(playerIndex)))
    mask |= 1u << playerIndex;
  return mask;
}

bool SendToClientMask(u32 mask, const BitStream& message) {
  NetworkSystem* net = GNetworkSystem;
  bool ok = true;
  // The send stands before `&& ok`, so one failed slot does not stop the remaining slots from
  // being served. An empty mask, or no network system, returns true.
  for (u32 slot = 0; net && slot < NetworkSystem::kSlots; ++slot)
    if (mask & (1u << slot)) ok = net->SendToClient(slot, message, 0, kNetReliableOrdered) && ok;
  return ok;
}

// [SECTION] Hit and blast
namespace ScenePresentation {
namespace {
void SendHit(u32 layer, const EntityDef& def, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast) {
  if (!ServerSendsEvents(layer)) return;
  const ScriptTable& table = *def.scriptTable;
  const bool tracer = HitEventMessage::IsTracerDef(&def);
  BitStream m;
  // The world root travels as a flag, and the receiver puts its own world root in its place.
  HitEventMessage::WriteHit(m, e, hit, blast, tracer, e.hitEntity && e.hitEntity == S().WorldRoot());
  // A hit with a base blast effect or blast sound goes to everyone, since it may be noticed far
  // beyond the ranges of the client mask. Other hits go only to clients near the hit, near a
  // tracer's origin, or to the shooter.
  if (Text(table, kPresentationKeys[kBlastEffect]) || Text(table, kPresentationKeys[kBlastSound])) {
    GNetworkSystem->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, true);
    return;
  }
  const bool hasOrigin = tracer && AnyAbove(e.shotOrigin, 1e-30f);
  const u32 mask = NearbyClientMask(hit.position, hasOrigin ? &e.shotOrigin : nullptr, e.playerIndex);
  // A replay being recorded keeps the hit whoever was near enough to be told of it.
  if (mask) SendToClientMask(mask, m);
  if (S().ReplayRecording()) S().RecordReplayMessage(m);
}

void PerfectShotSentence(const HitEvent& e) {
  // The index must fit the 32 player slots, and only a hit on a car or a car part is reported.
  if (!e.notifyTarget || e.playerIndex < 0 || e.playerIndex >= 32) return;
  EngineEntity* car = GetHitCar(e.hitEntity);
  if (car) S().PerfectShot(e.playerIndex, car);
}
}  // namespace

void PlayWhizAndTracer(u32 layer, u32 defIndex, const HitEvent& e, const Vec3& end, bool perk) {
  const EntityDef* def = EventDef(defIndex);
  if (!HitEventMessage::IsTracerDef(def) || !def->scriptTable) return;
  // An origin of exactly zero means the event carries no shot origin, so there is no path to draw
  // or to hear.
  if (e.shotOrigin.x == 0.0f && e.shotOrigin.y == 0.0f && e.shotOrigin.z == 0.0f) return;
  const ScriptTable& table = *def->scriptTable;
  HitPresentationServices& s = S();
  const Vec3 origin = e.shotOrigin;
  if (const char* whiz = Text(table, kPresentationKeys[kWhizSound])) {
    const f32 r = Number(table, kPresentationKeys[kWhizSoundRadius], 7.0f);
    Vec3 l;
    // The whiz is for shots that pass by, so a listener near either end hears none. With the
    // default 7 m, a 100 m shot passing 3 m away at its middle whizzes, while one fired 5 m from
    // the listener does not.
    if (s.ListenerPosition(&l) && (l - origin).LengthSq() > r * r && (l - end).LengthSq() > r * r) {
      const Vec3 at = ClosestSegmentPoint(l, origin, end, r * r);
      // Filters out the zero vector ClosestSegmentPoint returns when the path stays outside the
      // radius.
      if (AnyAbove(at, 0.001f)) s.StartCue(layer, Name(whiz), at);
    }
  }
  // The tracer may fly past the end point by the extra length; the beam below stops exactly at the
  // end.
  const Vec3 tracerEnd = end + (end - origin).Normalized() * Number(table, kPresentationKeys[kExtraLength], 0.0f);
  s.SpawnTracer(layer, defIndex, origin, tracerEnd, 400.0f, perk);
  const char* beam = nullptr;
  if (!(perk && PresentText(table, kPresentationKeys[kPerkTracerInstantBeam], &beam)))
    beam = Text(table, kPresentationKeys[kTracerInstantBeam]);
  if (beam) s.SpawnBeam(layer, Name(beam), origin, end, 3);
}

void PresentHit(u32 layer, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast) {
  const EntityDef* def = EventDef(e.defIndex);
  const ScriptTable* table = DefTable(def);
  if (!table) {
    CORE_LOG(LOG_WARNING, "PresentHit: no def at index %u", e.defIndex);
    return;
  }
  HitPresentationServices& s = S();
  const Vec4 colour = EffectColour(e.playerIndex, e.relationshipGroup, e.flameEffectType, e.perk, HasAreaDef(*table));
  SpawnHitAndBlastEffects(layer, *table, e.hitEntity, hit.position, hit.normal, blast.position, e.perk, colour);
  // A silent hit skips sounds, tracer, pushes and stun, but still shows its effects and decals and
  // is still sent.
  if (!e.silent) {
    PlayBlastSound(layer, blast.position, *table, e.perk, false);
    PlayWhizAndTracer(layer, e.defIndex, e, hit.position, e.perk);
    // MayPushHitEntity returns true for null, so the entity is tested here first.
    if (e.hitEntity && MayPushHitEntity(e.hitEntity, e.shooter, e.relationshipGroup))
      ApplyHitImpulse(*table, e.hitEntity, hit.impulse, hit.position, hit.direction, e.skipRumble, e.surfaceIndex);
    ApplyBlastLowpass(layer, *table, blast.position, e.hitEntity);
    BlastWave wave = EventBlastWave(layer, e, blast);
    // The blast still pushes the struck entity; with this flag it only withholds the rumble.
    wave.rumbleExcluded = Flag(*table, kPresentationKeys[kIgnoreBlastRumble]) ? e.hitEntity : nullptr;
    ApplyBlastImpulse(wave);
  }
  // An index of -1 means no surface was hit, so there is no material to react and no decals are
  // placed, even if the definition has a blast impact type.
  if (e.surfaceIndex != -1) {
    MaterialImpactRequest m = MakeImpactRequest(layer, e, hit, 0, colour);
    const char* blastImpact = Text(*table, kPresentationKeys[kBlastImpactType]);
    // In this mode the blast's impact type also takes the place of the hit's own in the material
    // effect and looping sound. Otherwise each type is used for its own part, and either may be
    // missing.
    if (e.blastImpactOnly) {
      if (blastImpact) {
        SpawnBlastImpactDecals(layer, blast.position, hit.normal, blast.radius, blastImpact, e.perk, e.ignoredEntity);
        m.impactType = Name(blastImpact);
        s.SpawnMaterialImpactEffect(m);
        s.LoopingSoundImpact(hit.position, e.surfaceIndex, m.impactType, e.hitEntity);
      }
    } else {
      if (const char* impact = Text(*table, kPresentationKeys[kImpactType])) {
        m.impactType = Name(impact);
        s.SpawnMaterialImpactEffect(m);
        s.LoopingSoundImpact(hit.position, e.surfaceIndex, m.impactType, e.hitEntity);
      }
      if (blastImpact)
        SpawnBlastImpactDecals(layer, blast.position, hit.normal, blast.radius, blastImpact, e.perk, e.ignoredEntity);
    }
  }
  if (e.hitEntity && IsProjectileShield(e.hitEntity)) s.ShieldHit(e.hitEntity, hit.position);
  SendHit(layer, *def, e, hit, blast);
  PerfectShotSentence(e);
}

bool PresentBlast(u32 layer, const HitEvent& e, const HitGeometry& blast) {
  const EntityDef* def = EventDef(e.defIndex);
  const ScriptTable* table = DefTable(def);
  if (!table) {
    CORE_LOG(LOG_WARNING, "PresentBlast: no def at index %u", e.defIndex);
    // True because the result reports only a failed send, and here nothing was sent.
    return true;
  }
  HitPresentationServices& s = S();
  const Vec4 colour = EffectColour(e.playerIndex, e.relationshipGroup, e.flameEffectType, e.perk, HasAreaDef(*table));
  const char* blastFx = ChooseBlastEffect(*table, e.perk, e.fixedBlast);
  if (blastFx) {
    EffectSpawnRequest r;
    r.layer = layer;
    r.effectName = Name(blastFx);
    r.position = blast.position;
    r.colour = colour;
    if (r.effectName) s.SpawnEffect(r);
  }
  const char* detonation = Text(*table, kPresentationKeys[kDetonationEffect]);
  if (detonation) {
    EffectSpawnRequest r;
    r.layer = layer;
    r.effectName = Name(detonation);
    r.position = blast.position;
    const Vec3 back = -blast.normal.Normalized();
    // The detonation looks against the surface normal. A blast without a usable normal, as in
    // mid-air, looks along the world's forward axis, since a zero vector gives no direction.
    r.rotation = AnyAbove(blast.normal, 0.001f) ? LookAlong(back) : LookAlong(WorldAxes::Forward);
    if (r.effectName) s.SpawnEffect(r);
  }
  SpawnBlastLight(layer, *table, blast.position);
  ProjectileEffects::CameraExplosionShake(layer, blast.position, *table);
  PlayBlastSound(layer, blast.position, *table, e.perk, e.fixedBlast);
  PlayWhizAndTracer(layer, e.defIndex, e, blast.position, e.perk);
  if (const char* impact = Text(*table, kPresentationKeys[kBlastImpactType])) {
    SpawnBlastImpactDecals(layer, blast.position, blast.normal, blast.radius, impact, e.perk, e.ignoredEntity);
    s.LoopingSoundImpact(blast.position, e.surfaceIndex, Name(impact), nullptr);
  }
  // No entity is passed, so a pure blast stuns only through the lowpass radius.
  ApplyBlastLowpass(layer, *table, blast.position, nullptr);
  ApplyBlastImpulse(EventBlastWave(layer, e, blast));
  if (!ServerSendsEvents(layer)) return true;
  const bool tracer = HitEventMessage::IsTracerDef(def);
  // Nothing is sent for a definition that is not a tracer and has no blast effect, detonation
  // effect or base blast sound. Decals or impulses alone do not cause a message.
  if (!tracer && !blastFx && !detonation && !Text(*table, kPresentationKeys[kBlastSound])) return true;
  BitStream m;
  HitEventMessage::WriteBlast(m, e, blast, tracer);
  return GNetworkSystem->Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, true);
}

void OnHitEventMessage(BitStream& stream) {
  HitEventMessage::Decoded d;
  if (!HitEventMessage::Read(stream, S().SurfaceCount(), d)) {
    // After a failed read the position within the message is unknown, so the rest of the stream is
    // skipped instead of being read as something else.
    stream.readOffset = stream.bitsUsed;
    return;
  }
  if (d.worldRoot) d.event.hitEntity = S().WorldRoot();
  // Rebuilt events are always presented in the Dynamic layer.
  const u32 layer = static_cast<u32>(GameLayer::Dynamic);
  if (d.blast)
    PresentBlast(layer, d.event, d.blastCentre);
  else
    PresentHit(layer, d.event, d.hit, d.blastCentre);
}
}  // namespace ScenePresentation

// [SECTION] Keys read at precache
void ReadPresentationKeys(const EntityDef& def) {
  const ScriptTable* table = DefTable(&def);
  if (!table || !table->IsTable()) return;
  // The answers are dropped; each key is only looked up once, and nothing is presented.
  for (const char* key : kPresentationKeys) table->HasKey(key);
}

// [SECTION] Camera shake
namespace ProjectileEffects {
void CameraExplosionShake(u32 layerMask, const Vec3& position, const ScriptTable& def) {
  HitPresentationServices& s = S();
  Vec3 camera;
  f32 duration = 0.0f;
  if (!(layerMask & activeGameLayers) || !s.CarCamera(&camera, &duration)) return;
  const f32 impulse = Number(def, kPresentationKeys[kCameraShakeImpulse], 0.0f);
  if (impulse == 0.0f || IntVar("CarCamera.EnableShake", 1) == 0) return;
  const f32 maximum = Number(def, kPresentationKeys[kCameraShakeMaxDistance], 0.0f);
  const Vec3 d = position - camera;
  const f32 distance = d.Length();
  // The lower bound keeps the division below from dividing by zero when the blast sits on the
  // camera. A missing maximum reads as 0, which no distance is below, so such a definition never
  // shakes.
  if (!(distance > 1.1920929e-7f && distance < maximum)) return;
  // The shake fades linearly: with a maximum of 50 m, a blast 10 m away gives 0.8, so an impulse
  // of 2 shakes with 1.6.
  f32 k = (maximum - distance) / maximum;
  k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
  // The direction is a unit vector from the camera towards the blast.
  s.ShakeCarCamera(d * (1.0f / distance), k * impulse, duration);
}
}  // namespace ProjectileEffects
