// The weld graph of an assembled car: the car and each of its parts carry a node whose neighbours are
// the entities it is welded to. A part stays on the car while a chain of welds leads from it to the
// car's own node; the traversal below marks every node so reached. A part welded through `AddPart`
// without a weld of its own hangs on the car directly; the design's welds between parts come from the
// car parts' assembly (`WeldEntities`). Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

struct WeldGraphComponent {
  EngineEntity* entity = nullptr;
  Vector<EntityHandle> neighbours;
  bool visited = false;

  bool IsWeldedTo(EntityHandle other) const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using WeldGraphComponentType = ComponentType<WeldGraphComponent, ComponentStorageKind::Pooled, 64>;

// Welds two entities both ways (their nodes are made when missing); false for the same entity or none.
bool WeldEntities(EngineEntity* a, EngineEntity* b);
// Takes the node out of every neighbour's list and empties its own.
void UnlinkWeldNode(WeldGraphComponent& node);

// One traversal: the seed reports start nodes (visited) and plain nodes (unvisited); Run then marks
// every node reachable over neighbour links from a visited one. Stale neighbours are passed over.
class WeldTraversal {
 public:
  void AddStart(WeldGraphComponent& node);
  void AddNode(WeldGraphComponent& node);
  void Run();

 private:
  Vector<WeldGraphComponent*> m_nodes;
  Vector<WeldGraphComponent*> m_open;
};
