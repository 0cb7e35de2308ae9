/*
 * Turns contacts on a child detector entity into a score and shows it through the digits, a pose
 * parameter and an effect. Spawn creates the detector, hangs it on the "sensor" bone and, on the
 * authority, registers OnSensorContact, which filters a contact and passes velocity, mass and axis
 * to Strike. Strike, the reset in Think and ReadNetState on a replica all go through SetScore, so
 * both sides display a change the same way. The digits' value is the stored score, and
 * m_nextStrike gates both the next strike and the reset. The functions near the end load and
 * preview a definition that names a `sensor_def`.
 */
#include "Game/GameEntity/HighStriker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Core/Math/Box.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/ContactDetector.h"

DURN_RTTI_CLASS(HighStriker, AnimatedEntity);

HighStriker* AsHighStriker(EngineEntity* entity) {
  return entity && entity->IsA(HighStriker::s_class) ? static_cast<HighStriker*>(entity) : nullptr;
}

// The product is taken in f64, so a mass of FLT_MAX does not overflow before the range test. Mass
// 3, speed 1 and scale 0.5 give 1.5 + 0.5 = 2; a car moving away along the axis gives 0.5, which
// truncates to 0.
i32 HighStrikerScore(f32 mass, f32 along, f32 impulseScale) {
  const f64 v = std::max(static_cast<f64>(mass) * along, 0.0) * impulseScale + 0.5;
  // Must come before the cast: converting NaN or a value outside i32 to an integer is undefined.
  if (!std::isfinite(v) || v >= 2147483648.0 || v < 0.0) return 0;
  return static_cast<i32>(v);
}

// A top score of 0 would divide by zero, so there a nonzero level counts as full height. With
// 9000, level 4500 gives 0.5 and 12000 is held to 1.
f32 HighStrikerHeight(u32 level, u32 topScore) {
  if (topScore == 0) return level > 0 ? 1.0f : 0.0f;
  return std::clamp(static_cast<f32>(level) / static_cast<f32>(topScore), 0.0f, 1.0f);
}

bool HighStrikerContactCounts(u32 a, u32 b) {
  constexpr u32 kLandscape = 0x8u, kMarked = 0x10000u, kAccepts = 0x20000u;
  if ((a | b) & kLandscape) return false;
  // Tested in both directions, so the order of the arguments does not matter. 0x10000 against 0 is
  // refused, against 0x20000 it passes, and two marked sides pass only if both also carry 0x20000.
  if ((a & kMarked) && !(b & kAccepts)) return false;
  return !((b & kMarked) && !(a & kAccepts));
}

namespace {
constexpr u32 kSensorContactFlag = 0x800u;  // the detector's body reports its contacts
// Null stands for "no sensor" whether the table, the key, the name or the definition is absent;
// callers need only the one test.
const EntityDef* SensorDefOf(const ScriptTable* d) {
  const char* name = nullptr;
  if (!d || !d->IsTable() || !d->GetString("sensor_def", name) || !name || !*name) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}
// A sensor definition naming a meter again (itself or a chain back to it) would precache forever.
u32 s_precacheDepth = 0;
// The depth is shared by both precache functions. A definition naming itself is stopped by their
// pointer test; a loop such as A to B to A passes that test and ends here.
constexpr u32 kMaxPrecacheDepth = 8;
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
// Walks up the parent classes, so a class derived from "Car" counts too. A null entity has no
// class and gives false.
bool IsCar(const EngineEntity* e) {
  for (const ClassDescriptor* c = e ? e->GetClass() : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, "Car") == 0) return true;
  return false;
}
}  // namespace

void HighStriker::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, d, xmlNode);
  m_digits.Build(StringView(""));
  if (d && d->IsTable()) {
    // Seeded with the default, which stays when the key is missing. A NaN cooldown would make
    // m_nextStrike NaN, and Think's comparison would then never reset the score.
    f32 v = m_cooldown;
    if (d->GetFloat("cooldown", v) && std::isfinite(v)) m_cooldown = v;
    v = m_impulseScale;
    if (d->GetFloat("impulse_scale", v) && std::isfinite(v)) m_impulseScale = v;
    u32 top = m_topScore;
    if (d->GetUInt("top_score", top)) m_topScore = top;
  }
  ResolveSensorBone();
  const char* sensorName = nullptr;
  if (d && d->IsTable() && d->GetString("sensor_def", sensorName) && sensorName && *sensorName) {
    const EntityDef* def = SensorDefOf(d);
    EngineEntity* detector =
        def && m_world ? m_world->Container().CreateEntity(def, ContactDetector::s_class, Guid(), 0, m_layerMask,
                                                           nullptr, Transform::Identity(), 0, nullptr, false)
                       : nullptr;
    if (!detector) {
      CORE_LOG(LOG_ERROR, "Can't spawn a ContactDetector for HighStriker '%s' (wrong target_def?), skipping all",
               DefNameOf(*this));
    } else if (detector->NetworkId() != kNoNetworkId || def->networkKind == 1) {
      // A synced definition is refused even where no ids are handed out (a local game).
      CORE_LOG(LOG_ERROR, "a ContactDetector '%s' should not be defined as network synced", DefNameOf(*detector));
      // Replicas run this code too and make their own local detector, hence the refusal of a
      // synced one. It already exists at this point, so it is removed, and m_sensor stays unset.
      detector->Remove();
    } else {
      if (const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(detector); r && r->mainBody)
        r->mainBody->secondaryFlags |= kSensorContactFlag;
      // While the model loads the bone is not known yet: the binding waits for it.
      if (m_sensorBone < 0)
        AttachChildToBone(detector, NameTable::Intern(StringView("sensor")));
      else
        AttachChild(detector, m_sensorBone);
      m_sensor = detector->Handle();
      // Only the authority listens; a replica gets its score from ReadNetState. The class test
      // guards the cast.
      if (!IsReplica() && detector->IsA(ContactDetector::s_class))
        static_cast<ContactDetector*>(detector)->AddListener(ContactListener{Handle(), &HighStriker::OnSensorContact});
    }
  }
  // Starts at rest: level 0 gives height 0 with the fall activity, whatever the top score.
  SetScore(0, 0);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::HighStriker);
  if (EffectEntity* e = CreateEffectFromDefKey("sensor_hit_effect", false, 0)) {
    m_hitEffect = e->Handle();
    e->Stop();
  }
  // Kept loaded for as long as the striker lives, so that the first strike does not wait for it.
  const char* effect = nullptr;
  if (d && d->IsTable() && d->GetString("sensor_hit_effect", effect) && effect && *effect)
    if (AssetsHolderComponent* holder = AssetsHolderComponent::GetOrAdd(this))
      holder->Preload(NameTable::Intern(StringView(effect)));
}

// Can be called repeatedly: once the index is set it returns at once, and while the model loads it
// leaves -1 for a later call. StrikeAxis uses bone 0 until then.
void HighStriker::ResolveSensorBone() {
  if (m_sensorBone >= 0 || IsModelLoading()) return;
  // A model without bones (or without "sensor") measures along the entity's own axis.
  const i32 bone = GetBoneIndex(NameTable::Intern(StringView("sensor")));
  m_sensorBone = bone >= 0 ? bone : 0;
}

Vec3 HighStriker::StrikeAxis() const { return BoneWorldMatrix(m_sensorBone >= 0 ? m_sensorBone : 0).Axis(2); }

// `previous` matters only when `score` is 0: it keeps the height of the score being cleared. With
// top score 9000, a strike of 4500 rises to 0.5, and SetScore(0, 4500) then plays the fall from
// 0.5 instead of from 0. It is taken by value because callers pass m_digits.value, which is
// overwritten here first.
void HighStriker::SetScore(u32 score, u32 previous) {
  if (score != m_digits.value) {
    m_digits.value = score;
    m_digits.Show();
  }
  const u32 level = score != 0 ? score : previous;
  StartActivity(score != 0 ? kHitActivity : kFallActivity, false);
  m_height = HighStrikerHeight(level, m_topScore);
  SetPoseParameter(NameTable::Intern(StringView("height")), m_height);
  if (EffectEntity* e = EffectEntity::FromHandle(m_hitEffect)) {
    if (score != 0) {
      e->Restart(false);
      e->SetUserParam(0, HighStrikerHeight(score, m_topScore));
    } else {
      e->Stop();
    }
  }
}

bool HighStriker::Strike(EngineEntity* car, const Vec3& velocity, f32 mass, const Vec3& axis) {
  const f64 now = g_FrameTimer.gameTime;
  if (now < m_nextStrike || !IsCar(car)) return false;
  // A body without mass is treated as immensely heavy. At ordinary speeds and scales its score
  // passes the i32 range, so HighStrikerScore returns 0 and nothing is scored.
  const f32 m = mass > 0.0f ? mass : FLT_MAX;
  const i32 score = HighStrikerScore(m, Dot(axis, velocity), m_impulseScale);
  // Leaves before the cooldown is set, so a touch too weak to score does not block the real hit
  // after it.
  if (score == 0) return false;
  SetScore(static_cast<u32>(score), m_digits.value);
  // With a cooldown of 2, a strike at 20 s blocks others until 22 s, which is also when Think may
  // clear the score.
  m_nextStrike = now + m_cooldown;
  WorldEntityTally::CountActed(WorldEntityTally::Kind::HighStriker, score);
  return true;
}

void HighStriker::OnSensorContact(EngineEntity* self, ContactDetector&, const ContactEvent& contact, u32 side,
                                  u32 otherSide) {
  HighStriker* striker = AsHighStriker(self);
  // Only the start of a contact scores, so a car resting on the sensor does not strike again. The
  // sides are checked before they are used as indices below.
  if (!striker || contact.state != ContactRecord::BEGIN || side > 1 || otherSide > 1) return;
  const ReportedObject* own = contact.data.sides[side].object;
  const ReportedObject* theirs = contact.data.sides[otherSide].object;
  // A side without a reported object counts as flags 0, which fails only against a marked other
  // side.
  if (!HighStrikerContactCounts(own ? own->collisionFlags : 0u, theirs ? theirs->collisionFlags : 0u)) return;
  EngineEntity* other = EntityIdTable::Get(otherSide == 0 ? contact.first : contact.second);
  if (!other || other->IsRemoved()) return;
  // The model may have finished loading since Spawn, so the bone is looked up again before
  // StrikeAxis needs it.
  striker->ResolveSensorBone();
  // Taken at the contact point, so the car's spin counts as well as its travel.
  const Vec3 velocity = other->GetPointVelocity(contact.data.sides[otherSide].point);
  // The mass of the body that struck, as the step reported it (the largest float when it does not move).
  const f32 mass = theirs ? theirs->mass : other->GetMass();
  striker->Strike(other, velocity, mass, striker->StrikeAxis());
}

void HighStriker::Think() {
  AnimatedEntity::Think();
  if (IsReplica()) return;
  // Zero means no reset is pending, so each strike is cleared once and the fall animation is not
  // restarted on every think.
  if (m_nextStrike != 0.0 && m_nextStrike <= g_FrameTimer.gameTime) {
    m_nextStrike = 0.0;
    SetScore(0, m_digits.value);
  }
}

void HighStriker::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::HighStriker);
  AnimatedEntity::WriteNetState(context, s);
  // Follows the base state; ReadNetState must read in the same order.
  s.WriteUInt32(m_digits.value);
}

bool HighStriker::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!AnimatedEntity::ReadNetState(context, s)) return false;
  const u32 score = s.ReadUInt32();
  if (s.failed) return false;
  const u32 old = m_digits.value;
  // Only a change is shown; otherwise each snapshot with the same score would restart the
  // animation and the effect.
  if (score != old) SetScore(score, old);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::HighStriker);
  return true;
}

// [SECTION] precache and previews, shared with the damage meter

void SensorMeterPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison keeps this function from calling itself without end if it is the handler
  // registered for BaseEntity.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &SensorMeterPrecache)
    base(set, def, element);
  NumericDisplayDigits::Precache(set, def);
  const EntityDef* sensor = SensorDefOf(def.scriptTable);
  if (!sensor || sensor == &def || s_precacheDepth >= kMaxPrecacheDepth) return;
  ++s_precacheDepth;
  PrecacheHandlerTable::Precache(set, *sensor, nullptr);
  // Restored after the nested call, so the limit bounds nesting and not the number of definitions
  // loaded.
  --s_precacheDepth;
}

void SensorMeterPreviewPrecache(PreservedAssetSet& set, const EntityDef& def) {
  NumericDisplayDigits::Precache(set, def);
  const EntityDef* sensor = SensorDefOf(def.scriptTable);
  if (!sensor || sensor == &def || s_precacheDepth >= kMaxPrecacheDepth) return;
  // Unlike SensorMeterPrecache, this skips the base entity's assets and adds the sensor's model
  // itself.
  if (sensor->model) set.AddModel(sensor->model);
  ++s_precacheDepth;
  PrecacheHandlerTable::Precache(set, *sensor, nullptr);
  --s_precacheDepth;
}

EngineEntity* SpawnSensorPreview(EngineEntity& preview, const ScriptTable& definition) {
  const EntityDef* def = SensorDefOf(&definition);
  EntityWorld* world = preview.World();
  if (!def || !def->model || !world || !world->HasContainer()) return nullptr;
  // Created as a plain EngineEntity, not a ContactDetector: the preview needs only its looks.
  EngineEntity* sensor = world->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, preview.m_layerMask,
                                                         nullptr, Transform::Identity(), 0, nullptr, false);
  if (!sensor) return nullptr;
  const i32 found = preview.GetBoneIndex(NameTable::Intern(StringView("sensor")));
  const i32 bone = found >= 0 ? found : 0;
  preview.AttachChild(sensor, bone);
  // Without a render model the sensor is still returned, but the bounds stay as they were.
  if (!sensor->m_renderModel) return sensor;
  // The sensor's box where the bone holds it, taken into the preview's frame.
  const OrientedBox box = OrientedBox::FromAabbAndMatrix(Aabb{sensor->m_localBoundsMin, sensor->m_localBoundsMax},
                                                         preview.BoneWorldMatrix(bone));
  const Transform& t = preview.GetTransform();
  Vec3& lo = preview.m_localBoundsMin;
  Vec3& hi = preview.m_localBoundsMax;
  // The box may be rotated against the preview, so all eight corners are needed to bound it. The
  // bits of `corner` pick the signs: 5 is binary 101, giving +x, -y, +z. `lo` and `hi` are
  // references, so the preview's bounds grow in place.
  for (u32 corner = 0; corner < 8; ++corner) {
    const Vec3 h = box.halfExtents;
    const Vec3 local((corner & 1) ? h.x : -h.x, (corner & 2) ? h.y : -h.y, (corner & 4) ? h.z : -h.z);
    const Vec3 p = t.InverseTransformPoint(box.centre + box.rotation.Rotate(local));
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  return sensor;
}

void HighStriker::SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32) {
  // The result is ignored: without a sensor the digits are still placed.
  SpawnSensorPreview(preview, definition);
  NumericDisplayDigits::SpawnStaticDigits(preview, definition, StringView(""));
}
