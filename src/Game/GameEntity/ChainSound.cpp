#include "Game/GameEntity/ChainSound.h"

#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"

DURN_RTTI_CLASS(ChainSound, BaseEntity);

namespace {
bool Alive(const EngineEntity* e) { return e && !e->IsRemoved() && !(e->m_stateFlags & ENTITY_DEAD); }
}  // namespace

ChainSound::ChainSound() { SetThinkEnabled(true); }

void ChainSound::Think() {
  if (g_FrameTimer.gameDelta == 0.0f) return;
  RefreshNodes();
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
  if (entity->NetworkId() != kNoNetworkId) {
    n.kind = 0;
    n.levelSerial = EntityList::LevelSerial();
    n.id = entity->NetworkId();
  } else {
    n.kind = 1;
    n.id = entity->Handle();
  }
  n.position = entity->GetTransform().position;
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
