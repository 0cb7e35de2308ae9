// The cable's segments, their pose and the burn. Sections: [pose] [spawn and segments] [burn] [net state]
#include "Game/GameEntity/CablePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/Entity/WorldEntityTally.h"

namespace cable_path {
const Vec3 kUp(0.0f, 1.0f, 0.0f);
constexpr f32 kBoundsMargin = 0.05f;

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// Row 2 along `d` (unit), rows 0 and 1 across it.
void Orient(Matrix4& m, const Vec3& d) {
  // A `d` almost parallel to up would leave the cross product near zero, so past 0.99 the z axis
  // serves as reference. Its sign follows `d`: row 0 comes out as +x for a cable straight up and
  // for one straight down.
  Vec3 reference = kUp;
  const f32 along = Dot(d, kUp);
  if (std::fabs(along) > 0.99f) reference = Vec3(0.0f, 0.0f, along > 0.0f ? 1.0f : -1.0f);
  const Vec3 first = Cross(d, reference).Normalized();
  const Vec3 second = Cross(d, first).Normalized();
  const Vec3 rows[3] = {first, second, d};
  for (u32 r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
    m.m[r][3] = 0.0f;
  }
}

Vec3 Lower(const Vec3& a, const Vec3& b) { return Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)); }
Vec3 Upper(const Vec3& a, const Vec3& b) { return Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)); }

void PlaceRow3(Matrix4& m, const Vec3& p) {
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
  m.m[3][3] = 1.0f;
}

// The rotation towards `to` from `from`, or none when they are too close to tell a direction.
void Between(Matrix4& m, const Vec3& from, const Vec3& to) {
  const Vec3 step = to - from;
  // A squared length of 0.01 is a distance of 0.1. Neither branch puts a position in row 3, so a
  // PlaceRow3 call has to follow.
  if (step.LengthSq() > 0.01f)
    Orient(m, step.Normalized());
  else
    m = Matrix4::Identity();
}
}  // namespace cable_path

using namespace cable_path;

// ---------------------------------------------------------------- [pose]

Vec3 CableSagPoint(const Vec3& a, const Vec3& b, f32 f, f32 weight) {
  // The sag term is zero at both ends and largest at f = 0.5, where a weight of 30 gives 30 * 0.5
  // * -0.5 = -7.5.
  return Vec3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f + weight * f * (f - 1.0f), a.z + (b.z - a.z) * f);
}

void PoseCableJoints(const Vec3& start, const Vec3& end, u32 jointCount, f32 weight, Matrix4* out, Vec3& boundsMin,
                     Vec3& boundsMax) {
  // A single joint would make the divisor of `t` zero. Five joints give t = 0.25, so they sit at
  // 0, 0.25, 0.5, 0.75 and 1.
  if (jointCount < 2) return;
  const f32 t = 1.0f / static_cast<f32>(jointCount - 1);
  boundsMin = boundsMax = start;
  Vec3 previous = start;
  for (u32 j = 1; j < jointCount; ++j) {
    const Vec3 p = CableSagPoint(start, end, static_cast<f32>(j) * t, weight);
    Between(out[j], previous, p);
    PlaceRow3(out[j], p);
    boundsMin = Lower(boundsMin, p);
    boundsMax = Upper(boundsMax, p);
    previous = p;
  }
  // Joint 0 has no predecessor, so it looks ahead to joint 1, which must be placed by now; both
  // get the same rotation.
  Between(out[0], start, out[1].Translation());
  PlaceRow3(out[0], start);
  const Vec3 margin(kBoundsMargin, kBoundsMargin, kBoundsMargin);
  boundsMin = boundsMin - margin;
  boundsMax = boundsMax + margin;
}

// ---------------------------------------------------------------- [spawn and segments]

CablePath::CablePath() { SetThinkEnabled(false); }

CablePath::~CablePath() {
  if (m_model && ModelManager::Get()) ModelManager::Get()->Release(m_model);
}

bool CablePath::SetAttribute(StringView name, StringView text) {
  const bool handled = PathObject::SetAttribute(name, text);
  if (name == StringView("cable_weight")) RebuildSegments();
  return handled;
}

void CablePath::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  f32 burn = 1.0f;
  if (defTable) defTable->GetFloat("burn_time", burn);
  // Out of range, or no number: the nearest allowed (no number: the least).
  m_burnTime = burn >= kMinBurnTime ? std::min(burn, kMaxBurnTime) : kMinBurnTime;
  const char* modelName = nullptr;
  if (!defTable || !defTable->GetString("cable_model", modelName) || !modelName || !modelName[0]) {
    CORE_LOG(LOG_ERROR, "CablePath: Empty `cable_model` field");
    return;
  }
  const char* effect = nullptr;
  // A path-sized name: a longer one is cut to 260 characters.
  m_burningEffectName.AssignTruncated(StringView(defTable->GetString("burning_effect", effect) && effect ? effect : ""),
                                      260);
  ModelManager* models = ModelManager::Get();
  RenderModel* model = models ? models->GetModel(Name(modelName), true) : nullptr;
  if (!model) {
    CORE_LOG(LOG_ERROR, "CablePath: Couldn't load model `%s`", modelName);
    return;
  }
  m_jointBones.Clear();
  char bone[32];
  // Counting stops at the first missing number: a model with joint1, joint2 and joint4 gives two
  // joints.
  for (u32 k = 1;; ++k) {
    std::snprintf(bone, sizeof(bone), "joint%u", k);
    const i32 index = model->FindBone(Name(bone));
    if (index < 0) break;
    m_jointBones.PushBack(index);
  }
  if (m_jointBones.Size() < 2) CORE_LOG(LOG_ERROR, "CablePath: Model must contain at least 2 bones `joint%%d` (starting with 1)");
  // The new model is fetched before the old one is let go, so spawning again with the same model
  // keeps a hold on it throughout. Model and joints are set ahead of the base Spawn because
  // RebuildSegments needs both and does nothing without a model.
  if (m_model && models) models->Release(m_model);
  m_model = model;
  PathObject::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::CablePath);
}

void CablePath::UpdatePoints(bool recreatePhysics) {
  PathObject::UpdatePoints(recreatePhysics);
  RebuildSegments();
}

void CablePath::DestroySegments() {
  for (EntityHandle h : m_segments)
    if (EngineEntity* e = EntityIdTable::Get(h)) e->Remove();
  m_segments.Clear();
  m_burnAmounts.Clear();
}

void CablePath::Remove() {
  DestroySegments();
  DestroyEffect();
  PathObject::Remove();
}

void CablePath::PoseSegment(EngineEntity& segment, const Vec3& start, const Vec3& end) {
  const u32 n = m_jointBones.Size();
  if (n < 2) return;
  m_jointScratch.Resize(n, Matrix4::Identity());
  Vec3 bmin, bmax;
  PoseCableJoints(start, end, n, m_weight, m_jointScratch.Data(), bmin, bmax);
  // The segment sits at its start: its joints and bounds are in its own frame.
  segment.m_localBoundsMin = bmin - start;
  segment.m_localBoundsMax = bmax - start;
  ModelPose* pose = segment.m_pose;
  if (!pose) return;
  for (u32 j = 0; j < n; ++j) {
    const u32 bone = static_cast<u32>(m_jointBones[j]);
    if (bone >= pose->bones.Size()) continue;
    Matrix4 m = m_jointScratch[j];
    PlaceRow3(m, m.Translation() - start);
    pose->bones[bone] = m;
  }
  pose->changed = true;
}

void CablePath::RebuildSegments() {
  DestroySegments();
  if (!m_model || !m_world || !m_world->HasContainer()) return;
  const Vector<PathPoint>& points = m_path.Points();
  if (points.Size() > kMaxPoints) CORE_LOG(LOG_ERROR, "CablePath: Too many points! (255 is maximum)");
  // N points give N - 1 segments. An entity that cannot be created is left out of both lists, so
  // they keep sharing one index.
  for (u32 i = 1; i < points.Size(); ++i) {
    Transform at = Transform::Identity();
    EngineEntity* segment = m_world->Container().CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0, m_layerMask,
                                                              nullptr, at, 0, nullptr, false);
    if (!segment) continue;
    segment->SetRenderModel(m_model, 0, true);
    // The new entity may already have a parent. Its transform is set only after it joins the
    // cable, as the points are local to the path.
    if (segment->Parent()) segment->Parent()->DetachChild(segment);
    AttachChild(segment, 0);
    at.position = points[i - 1].local;
    segment->SetLocalTransform(at);
    PoseSegment(*segment, points[i - 1].local, points[i].local);
    m_segments.PushBack(segment->Handle());
    m_burnAmounts.PushBack(1.0f);
    SetSegmentBurn(m_segments.Size() - 1u, 1.0f);
  }
}

void CablePath::SetSegmentBurn(u32 i, f32 amount) {
  m_burnAmounts[i] = amount;
  EngineEntity* segment = EntityIdTable::Get(m_segments[i]);
  MeshContainer* items = segment ? MeshesOf(*segment) : nullptr;
  if (!items) return;
  // The dissolve look: its progress is the burn amount, its colour the glow of the burning edge.
  items->SetItemFlag(segment->m_sceneItem, kSceneItemMaterialEffectFlag, kSceneItemFadeDissolve);
  u32 glow[4];
  std::memcpy(glow, kGlow, sizeof(glow));
  items->SetItemCustomData(segment->m_sceneItem, kSceneItemDissolveColour, glow);
  // Custom data goes in as raw 32-bit words: 1.0f is copied as 0x3F800000, not converted to the
  // integer 1.
  u32 progress = 0;
  std::memcpy(&progress, &amount, sizeof(progress));
  items->SetItemCustomData(segment->m_sceneItem, kSceneItemDissolveProgress, &progress);
}

void CablePath::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Should the lookup give this very function, calling it would recurse without end.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!def.scriptTable) return;
  const char* name = nullptr;
  if (def.scriptTable->GetString("cable_model", name) && name && name[0]) set.AddModel(Name(name));
  name = nullptr;
  if (def.scriptTable->GetString("burning_effect", name) && name && name[0]) set.AddEffect(Name(name));
}

// ---------------------------------------------------------------- [burn]

bool CablePath::BurnCables() {
  if (IsReplica()) {
    CORE_LOG(LOG_ERROR, "CablePath::SV_BurnCables: Cannot be called on the client.");
    return false;
  }
  // A call during a burn starts it over: Think then finds fewer segments burnt than before and
  // shows the others again. Thinking has to be switched on here because it is off while nothing
  // burns.
  m_burnStartTime = g_FrameTimer.gameTime;
  SetThinkEnabled(true);
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void CablePath::ShowSegment(u32 i) {
  if (EngineEntity* e = EntityIdTable::Get(m_segments[i])) e->SetHidden(false);
  SetSegmentBurn(i, 1.0f);
}

void CablePath::HideSegment(u32 i) {
  if (EngineEntity* e = EntityIdTable::Get(m_segments[i])) e->SetHidden(true);
  SetSegmentBurn(i, 0.0f);
  if (!IsReplica()) WorldEntityTally::CountActed(WorldEntityTally::Kind::CablePath);
}

void CablePath::DestroyEffect() {
  if (EngineEntity* e = EntityIdTable::Get(m_burningEffect)) e->Remove();
  m_burningEffect = kNoEntityHandle;
}

void CablePath::RestoreAll() {
  // `m_burntCount` includes the segment now burning and reaches the segment count + 1 when a burn
  // ends, hence the min.
  for (u32 i = 0; i < std::min(m_burntCount, m_segments.Size()); ++i) ShowSegment(i);
  DestroyEffect();
  SetThinkEnabled(false);
  m_burntCount = 0;
}

Vec3 CablePath::SegmentJointPosition(u32 segment, u32 joint) const {
  EngineEntity* e = EntityIdTable::Get(m_segments[segment]);
  if (!e) return GetTransform().position;
  const i32 bone = joint < m_jointBones.Size() ? m_jointBones[joint] : 0;
  return e->BoneWorldMatrix(bone).Translation();
}

void CablePath::PlaceEffect(u32 current, f32 f) {
  EngineEntity* effect = EntityIdTable::Get(m_burningEffect);
  if (!effect || m_segments.Empty()) return;
  const u32 last = m_jointBones.Empty() ? 0u : m_jointBones.Size() - 1u;
  Vec3 at;
  // With no segment left to burn, the effect goes to the last joint of the last one. Otherwise it
  // glides along the sag curve between the segment's two end joints instead of jumping from bone
  // to bone.
  if (current >= m_segments.Size())
    at = SegmentJointPosition(m_segments.Size() - 1u, last);
  else
    at = CableSagPoint(SegmentJointPosition(current, 0), SegmentJointPosition(current, last), f, m_weight);
  effect->SetPos(at);
}

void CablePath::Think() {
  const u32 count = m_segments.Size();
  // A client copy comes through here when the server's start time returns to 0; RestoreAll then
  // turns thinking off again.
  if (m_burnStartTime == 0.0) {
    RestoreAll();
    return;
  }
  // `p` is the burn's progress in segments. A start time ahead of the clock counts as 0, and the
  // limit to `count` comes before the conversion, so a long elapsed time cannot overflow the u32.
  // At 2 seconds per segment, 5 seconds give p = 2.5 and m = 2: segments 0 and 1 are gone, segment
  // 2 burns and `m_burntCount` is 3.
  const f64 p = std::max(0.0, g_FrameTimer.gameTime - m_burnStartTime) / static_cast<f64>(m_burnTime);
  const u32 m = static_cast<u32>(std::min<f64>(std::floor(p), static_cast<f64>(count)));
  const u32 previous = m_burntCount;
  // Starting at the segment that burned last time keeps those already gone from being hidden and
  // tallied again. On a late client `previous` is 0, so one pass hides all that has burnt.
  for (u32 i = previous > 0 ? previous - 1u : 0u; i < m; ++i) HideSegment(i);
  m_burntCount = m + 1u;
  // The clock went back: what has not burnt yet shows again.
  for (u32 i = m_burntCount - 1u; i < std::min(previous, count); ++i) ShowSegment(i);
  if (m_burntCount <= count) {
    if (!EntityIdTable::Get(m_burningEffect) && !m_burningEffectName.Empty() && m_world) {
      if (EffectEntity* e = EffectEntity::Spawn(Name(m_burningEffectName.c_str()), *m_world, m_layerMask, false)) {
        e->SetEmitting(false, 0.0f);
        e->Play();
        m_burningEffect = e->Handle();
      }
    }
    f32 f = static_cast<f32>(p - static_cast<f64>(m_burntCount - 1u));
    // The cast to f32 can round up: p = 0.99999999 has floor 0, yet `f` becomes 1. That segment is
    // then finished here and the next one starts at f = 0.
    while (f >= 1.0f && m_burntCount <= count) {
      HideSegment(m_burntCount - 1u);
      ++m_burntCount;
      f -= 1.0f;
    }
    if (m_burntCount > count) {
      PlaceEffect(count, 1.0f);
    } else {
      SetSegmentBurn(m_burntCount - 1u, 1.0f - f);
      PlaceEffect(m_burntCount - 1u, f);
    }
  }
  // The start time stays set, so the cable remains burnt and the replicated state still tells late
  // clients. A cable without segments ends its burn here on the first Think.
  if (m_burntCount > count) {
    DestroyEffect();
    SetThinkEnabled(false);
  }
}

// ---------------------------------------------------------------- [net state]

void CablePath::WriteNetState(const SnapshotContext&, BitStreamDelta& stream) {
  // Narrowing costs little: around 100000 seconds an f32 moves in steps of 1/128 second, far below
  // kResyncSeconds.
  stream.WriteFloat(static_cast<f32>(m_burnStartTime));
}

bool CablePath::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  const f32 value = stream.ReadFloat();
  if (stream.failed) return false;
  if (!std::isfinite(value)) {
    CORE_LOG(LOG_ERROR, "CablePath::ReadNetState: a burn start time that is no number is refused");
    return true;
  }
  // The server's time is moved onto the local clock by keeping the burn's age. A start at 100 with
  // the server at 130 and the local clock at 12 gives -18, again 30 seconds ago; a negative start
  // is valid.
  const f64 local = value != 0.0f ? static_cast<f64>(value) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  // Starting or stopping is tested apart from the distance, since a local start of 0.3 lies within
  // kResyncSeconds of 0 and would otherwise be ignored. Thinking is enabled for a stop too,
  // because Think does the restoring.
  const bool stateDiffers = (local == 0.0) != (m_burnStartTime == 0.0);
  if (stateDiffers || std::fabs(local - m_burnStartTime) > kResyncSeconds) {
    m_burnStartTime = local;
    SetThinkEnabled(true);
  }
  return true;
}
