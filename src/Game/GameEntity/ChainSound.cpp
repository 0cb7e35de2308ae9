/*
 * Keeps one looping sound at the point of a chain of entities that lies nearest the listener.
 * Spawn starts the cue, scripts or a net record fill the node list, and Think then refreshes the
 * nodes and moves the cue, in that order, so that the search works on this frame's positions. The
 * authority copies its parent's network id into a member and sends it with the nodes. A replica
 * takes both from the record, so the sound update runs the same way on either side.
 */
#include "Game/GameEntity/ChainSound.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"

DURN_RTTI_CLASS(ChainSound, BaseEntity);

namespace {
// A null pointer counts as not alive, so lookup results can be passed in unchecked.
bool Alive(const EngineEntity* e) { return e && !e->IsRemoved() && !(e->m_stateFlags & ENTITY_DEAD); }
}  // namespace

ChainSound::CarSpeedShare ChainSound::s_carSpeedShare = nullptr;

ChainSound::ChainSound() {
  SetThinkEnabled(true);
  SetThinkDelay(0.1f);
  SetReplicationChannel(0, 1);
}

ChainSound::~ChainSound() = default;

void ChainSound::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  bool linear = true, catmull = false;
  if (defTable && defTable->IsValid()) {
    // Linear wins: the Catmull-Rom key is read only when linear is switched off, and with both off
    // the chain is still linear.
    defTable->GetBool("interpolation_linear", linear);
    if (!linear) defTable->GetBool("interpolation_catmull_rom", catmull);
  }
  m_interpolation = !linear && catmull ? kCatmullRom : kLinear;
  const char* name = nullptr;
  m_soundName = defTable && defTable->IsValid() && defTable->GetString("sound_name", name) && name && name[0]
                    ? NameTable::Intern(StringView(name))
                    : 0;
  // Without a name the cue stays -1, and UpdateSound returns early on every frame.
  if (!m_soundName) return;
  SoundSystem* sound = SoundSystem::Get();
  if (sound && sound->Enabled()) m_cue = sound->StartCue(m_soundName, Vec3());
}

void ChainSound::Think() {
  // A stopped game clock skips everything below, so the nodes, the cue and the parent id keep
  // their last state.
  if (g_FrameTimer.gameDelta == 0.0f) return;
  RefreshNodes();
  UpdateSound();
  // A replica's parent id comes from ReadNetState; working it out here too would overwrite the
  // received value.
  if (IsReplica()) return;
  EngineEntity* parent = Parent();
  const u32 id = parent && !parent->IsRemoved() && parent->NetworkId() != kNoNetworkId ? parent->NetworkId()
                                                                                       : 0xFFFFFFFFu;
  // Only a changed parent asks for a net sync, so a steady attachment costs no traffic.
  if (id == m_parentNetworkId) return;
  m_parentNetworkId = id;
  if (NetworkId() != kNoNetworkId) RequestNetSync(1u);
}

void ChainSound::Remove() {
  // Guards the base removal alone, so a call on an entity already removed still stops a cue that
  // is left. Setting the cue to -1 afterwards makes a further call harmless.
  if (!IsRemoved()) BaseEntity::Remove();
  SoundSystem* sound = SoundSystem::Get();
  if (sound && m_cue != -1 && sound->IsLive(m_cue)) sound->Stop(m_cue);
  m_cue = -1;
}

Vec3 ChainSound::NearestLinear(const Vec3& target) const {
  if (m_nodes.Empty()) return Vec3();
  Vec3 best = m_nodes[0].position;
  f32 bestSq = 3.4e38f;
  for (u32 i = 0; i + 1 < m_nodes.Size(); ++i) {
    const Vec3 a = m_nodes[i].position, e = m_nodes[i + 1].position - a;
    const f32 ee = Dot(e, e);
    // Projects the target onto the segment and holds the result to its ends. With a = (0,0,0), e =
    // (10,0,0) and target (4,3,0), u = 40 / 100 = 0.4, the point is (4,0,0) and the squared
    // distance is 9. Two nodes at the same place give ee = 0, and u = 0 then avoids the division.
    const f32 u = ee > 0.0f ? std::clamp(Dot(target - a, e) / ee, 0.0f, 1.0f) : 0.0f;
    const Vec3 m = a + e * u;
    const f32 sq = (m - target).LengthSq();
    if (sq < bestSq) {
      bestSq = sq;
      best = m;
    }
  }
  return best;
}

// Needs at least one node, which NearestCatmullRom checks before it calls.
Vec3 ChainSound::CatmullRomPoint(u32 i, f32 t) const {
  const i32 last = static_cast<i32>(m_nodes.Size()) - 1;
  // The index is signed so that k - 1 on the first segment becomes -1 and clamps to node 0; the
  // end nodes thus stand in for the neighbours they lack.
  const auto p = [&](i32 k) { return m_nodes[static_cast<u32>(std::clamp(k, 0, last))].position; };
  t = std::clamp(t, 0.0f, 1.0f);
  const f32 t2 = t * t, t3 = t2 * t;
  // The four weights add up to 2, which the final 0.5 brings back to 1. At t = 0.5 they are
  // -0.125, 1.125, 1.125 and -0.125; at t = 0 only b remains and gives node i, at t = 1 only c and
  // gives node i + 1.
  const f32 a = -t3 + 2.0f * t2 - t, b = 3.0f * t3 - 5.0f * t2 + 2.0f, c = -3.0f * t3 + 4.0f * t2 + t, d = t3 - t2;
  const i32 k = static_cast<i32>(i);
  return (p(k - 1) * a + p(k) * b + p(k + 1) * c + p(k + 2) * d) * 0.5f;
}

Vec3 ChainSound::NearestCatmullRom(const Vec3& target) const {
  if (m_nodes.Empty()) return Vec3();
  Vec3 best = m_nodes[0].position;
  f32 bestSq = (best - target).LengthSq();
  for (u32 i = 0; i + 1 < m_nodes.Size(); ++i) {
    f32 low = 0.0f, high = 1.0f;
    // A ternary search: each round drops the third next to the farther probe, which relies on the
    // distance falling and then rising along the segment. Sixteen rounds leave (2/3)^16, about
    // 0.0015, of the segment.
    for (u32 round = 0; round < 16 && std::fabs(high - low) >= 0.0001f; ++round) {
      const f32 third = (high - low) / 3.0f;
      const f32 m1 = low + third, m2 = high - third;
      if ((CatmullRomPoint(i, m1) - target).LengthSq() < (CatmullRomPoint(i, m2) - target).LengthSq())
        high = m2;
      else
        low = m1;
    }
    const Vec3 m = CatmullRomPoint(i, (low + high) * 0.5f);
    const f32 sq = (m - target).LengthSq();
    if (sq < bestSq) {
      bestSq = sq;
      best = m;
    }
  }
  return best;
}

void ChainSound::UpdateSound() {
  SoundSystem* sound = SoundSystem::Get();
  if (!m_soundName || m_nodes.Empty() || !sound || m_cue == -1 || !sound->IsEventValid(m_cue)) return;
  const Vec3 target = sound->ListenerPosition();
  const Vec3 point = m_interpolation == kCatmullRom ? NearestCatmullRom(target) : NearestLinear(target);
  // Only the position handed to the sound system is scaled; m_lastSoundPosition keeps the plain
  // world point.
  sound->SetPosition(m_cue, point * Sound_HackDistanceScale.value.f);
  m_lastSoundPosition = point;
  f32 speed = 0.0f;
  EngineEntity* parent = m_parentNetworkId != 0xFFFFFFFFu ? EntityList::GetByNetworkId(m_parentNetworkId) : nullptr;
  if (Alive(parent) && s_carSpeedShare) speed = std::clamp(s_carSpeedShare(parent), 0.0f, 1.0f);
  sound->SetParamValue(m_cue, NameTable::Intern(StringView("speed")), speed);
}

void ChainSound::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // Adding 1 wraps "no parent" (all ones) to 0, and id 7 travels as 8; the reader subtracts 1 to
  // undo both. A node held by handle is written as 0, since its handle is not sent.
  stream.WriteVarUInt32(m_parentNetworkId + 1u);
  stream.WriteU8Sticky(static_cast<u8>(m_nodes.Size()));
  for (const Node& n : m_nodes) stream.WriteVarUInt32(n.kind == 0 ? n.id + 1u : 0u);
}

bool ChainSound::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 parent = stream.ReadVarUInt32();
  const u8 count = stream.ReadU8Sticky();
  if (stream.failed) return false;
  // Sized for the largest count a byte can carry. The ids are all read before the count is judged,
  // so that a dropped record still leaves the stream at its end.
  u32 ids[255];
  for (u32 i = 0; i < count; ++i) ids[i] = stream.ReadVarUInt32();
  if (stream.failed) return false;
  if (count > kMaxNodes) {
    CORE_LOG(LOG_ERROR, "ChainSound::ReadNetState: %u nodes is more than a chain holds; the record is dropped",
             static_cast<u32>(count));
    return true;
  }
  m_parentNetworkId = parent - 1u;
  m_nodes.Resize(count);
  for (u32 i = 0; i < count; ++i) {
    m_nodes[i] = Node{};
    m_nodes[i].kind = 0;
    // The level is not in the record, so the ids are taken as belonging to the level loaded here.
    m_nodes[i].levelSerial = EntityList::LevelSerial();
    m_nodes[i].id = ids[i] - 1u;
  }
  RefreshNodes();
  return true;
}

bool ChainSound::AddNode(EngineEntity* entity) {
  if (!Alive(entity)) {
    CORE_LOG(LOG_ERROR, "ChainSound::AddNode: Couldn't add entity because it is dead, removed or doesn't exist.");
    return false;
  }
  if (m_nodes.Size() + 1 > kMaxNodes) {
    CORE_LOG(LOG_ERROR, "ChainSound::AddNode: Couldn't add entity chain is at max capacity (%u nodes).", kMaxNodes);
    return false;
  }
  Node n;
  // The network id is preferred because it can be sent to replicas; the handle serves entities
  // without one.
  if (entity->NetworkId() != kNoNetworkId) {
    n.kind = 0;
    n.levelSerial = EntityList::LevelSerial();
    n.id = entity->NetworkId();
  } else {
    n.kind = 1;
    n.id = entity->Handle();
  }
  n.position = entity->GetTransform().position;
  // Lengths accumulate: nodes at 0, 3 and 7 along a line get 0, 3 and 7.
  n.length = m_nodes.Empty()
                 ? 0.0f
                 : m_nodes[m_nodes.Size() - 1].length + (n.position - m_nodes[m_nodes.Size() - 1].position).Length();
  m_nodes.PushBack(n);
  if (NetworkId() != kNoNetworkId) RequestNetSync(1u);
  return true;
}

bool ChainSound::SetInterpolation(StringView name) {
  if (name == StringView("Linear")) {
    m_interpolation = kLinear;
  } else if (name == StringView("CatmullRom")) {
    m_interpolation = kCatmullRom;
  } else {
    CORE_LOG(LOG_ERROR, "ChainSound::SetInterpolation: Unexpected interpolation type.");
    return false;
  }
  return true;
}

// Compacts the list in place: kept never passes i, so no unread node is overwritten. Each length
// builds on the previous kept node, so when the middle one of nodes at 0, 3 and 7 goes, the last
// still gets 7, now measured straight from the first.
void ChainSound::RefreshNodes() {
  u32 kept = 0;
  for (u32 i = 0; i < m_nodes.Size(); ++i) {
    Node n = m_nodes[i];
    EngineEntity* e = nullptr;
    if (n.kind == 1)
      e = EntityIdTable::Get(n.id);
    else if (n.levelSerial == EntityList::LevelSerial())
      e = EntityList::GetByNetworkId(n.id);
    if (!Alive(e)) continue;
    n.position = e->GetTransform().position;
    n.length = kept == 0 ? 0.0f : m_nodes[kept - 1].length + (n.position - m_nodes[kept - 1].position).Length();
    m_nodes[kept++] = n;
  }
  m_nodes.Resize(kept);
}

namespace {
ChainSound* Self(ScriptMethodArgs& a) { return static_cast<ChainSound*>(a.GetObject(0, ChainSound::s_class)); }

void SetInterpolationMethod(ScriptMethodArgs& a) {
  ChainSound* c = Self(a);
  const char* name = a.GetRequiredString(1);
  if (c) c->SetInterpolation(StringView(name));
}
void GetNodeCountMethod(ScriptMethodArgs& a) {
  // With no chain sound as the object, nothing is pushed.
  if (ChainSound* c = Self(a)) a.PushInt(c->GetNodeCount());
}
// A nil reaches AddNode as no entity and is refused there; a value that is no entity is the script's error.
void AddNodeMethod(ScriptMethodArgs& a) {
  ChainSound* c = Self(a);
  auto* node = static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
  if (c) c->AddNode(node);
}
const ScriptMethodDesc kChainSoundMethods[] = {
    {"SetInterpolation", &SetInterpolationMethod},
    {"GetNodeCount", &GetNodeCountMethod},
    {"AddNode", &AddNodeMethod},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_chainSoundMethods(&ChainSound::s_class, kChainSoundMethods);
}  // namespace
