#include "Game/Car/CarWelds.h"

u32 WeldGraphComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind WeldGraphComponent::s_kind = WeldGraphComponentType::Describe("WeldGraphComponent");

bool WeldGraphComponent::IsWeldedTo(EntityHandle other) const {
  for (EntityHandle h : neighbours)
    if (h == other) return true;
  return false;
}

bool WeldEntities(EngineEntity* a, EngineEntity* b) {
  if (!a || !b || a == b) return false;
  // A world without weld storage (a tool's) welds nothing: parts then leave one at a time.
  if (!WeldGraphComponentType::StorageOf(a) || !WeldGraphComponentType::StorageOf(b)) return false;
  WeldGraphComponent* na = WeldGraphComponentType::GetOrAdd(a);
  WeldGraphComponent* nb = WeldGraphComponentType::GetOrAdd(b);
  if (!na || !nb) return false;
  if (!na->IsWeldedTo(b->Handle())) na->neighbours.PushBack(b->Handle());
  if (!nb->IsWeldedTo(a->Handle())) nb->neighbours.PushBack(a->Handle());
  return true;
}

void UnlinkWeldNode(WeldGraphComponent& node) {
  const EntityHandle self = node.entity ? node.entity->Handle() : kNoEntityHandle;
  for (EntityHandle h : node.neighbours) {
    WeldGraphComponent* other = WeldGraphComponentType::Get(EntityIdTable::Get(h));
    if (!other) continue;
    for (u32 i = 0; i < other->neighbours.Size();) {
      if (other->neighbours[i] == self) {
        other->neighbours[i] = other->neighbours.Back();
        other->neighbours.PopBack();
      } else {
        ++i;
      }
    }
  }
  node.neighbours.Clear();
}

void WeldTraversal::AddStart(WeldGraphComponent& node) {
  node.visited = true;
  m_nodes.PushBack(&node);
  m_open.PushBack(&node);
}

void WeldTraversal::AddNode(WeldGraphComponent& node) {
  node.visited = false;
  m_nodes.PushBack(&node);
}

void WeldTraversal::Run() {
  // Only the seeded nodes take part: a neighbour that was not reported (the part being removed, or
  // an entity of another car) is neither marked nor walked through.
  while (!m_open.Empty()) {
    WeldGraphComponent* node = m_open.Back();
    m_open.PopBack();
    for (EntityHandle h : node->neighbours) {
      WeldGraphComponent* next = WeldGraphComponentType::Get(EntityIdTable::Get(h));
      if (!next || next->visited) continue;
      bool seeded = false;
      for (WeldGraphComponent* n : m_nodes)
        if (n == next) {
          seeded = true;
          break;
        }
      if (!seeded) continue;
      next->visited = true;
      m_open.PushBack(next);
    }
  }
}
