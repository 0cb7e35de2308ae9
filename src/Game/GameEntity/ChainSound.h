// `ChainSound`: one looping sound along a chain of entities (posts along a track) that scripts build
// node by node. A node refers to its entity by network id (with the level it was taken in) when the
// entity is networked, else by handle, and keeps the entity's last position and the chain's length up
// to it; a node whose entity is gone, dead or being removed drops out at the next refresh. At most 10
// nodes. The sound's placement along the chain and the chain's net state are the level content's.
// Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/BaseEntity.h"

class alignas(16) ChainSound : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxNodes = 10;
  enum Interpolation : u8 { kLinear = 0, kCatmullRom = 1 };

  struct Node {
    u8 kind = 0;  // 0: network id, 1: entity handle
    u32 levelSerial = 0;
    u32 id = 0;
    Vec3 position;
    f32 length = 0.0f;  // of the chain up to this node
  };

  ChainSound();
  // Once the frame's clock moves: the node refresh.
  void Think() override;
  // False (ERROR, nothing added) for a missing, dead or removed entity or a full chain.
  bool AddNode(EngineEntity* entity);
  u32 GetNodeCount() const { return m_nodes.Size(); }
  const Node& NodeAt(u32 i) const { return m_nodes[i]; }
  // "Linear" or "CatmullRom" (exact); anything else: ERROR, nothing changes.
  bool SetInterpolation(StringView name);
  Interpolation GetInterpolation() const { return m_interpolation; }
  // Drops the nodes whose entity is gone, dead or being removed; positions and lengths of the rest.
  void RefreshNodes();

 private:
  InlineVector<Node, 16> m_nodes;
  Interpolation m_interpolation = kLinear;
};
