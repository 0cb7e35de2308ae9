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
  ~ChainSound() override;
  // The definition's interpolation ("interpolation_linear", else "interpolation_catmull_rom") and
  // "sound_name", whose cue starts at once when sound is on.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Once the frame's clock moves: the node refresh, the sound to the chain point nearest the listener,
  // and on the authority the parent reference.
  void Think() override;
  void Remove() override;
  // Parent id + 1, the node count, each node's id + 1; all network ids of the current level. A count
  // past ten comes from no chain: the record is dropped and the last good list stays.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The chain point nearest the target: on the straight segments (the first nearest segment wins a
  // tie) or on the Catmull-Rom spline through the nodes; the first node's position for one node.
  Vec3 NearestLinear(const Vec3& target) const;
  Vec3 NearestCatmullRom(const Vec3& target) const;
  // The spline point of segment i at t (clamped to [0, 1]), the node indices held to the list.
  Vec3 CatmullRomPoint(u32 i, f32 t) const;
  // How fast the car the chain sound is attached to goes, as a share of its speed limit in [0, 1];
  // installed by the cars (without it the "speed" parameter stays 0).
  using CarSpeedShare = f32 (*)(const EngineEntity* car);
  static void InstallCarSpeedShare(CarSpeedShare share) { s_carSpeedShare = share; }
  static CarSpeedShare InstalledCarSpeedShare() { return s_carSpeedShare; }
  const Vec3& LastSoundPosition() const { return m_lastSoundPosition; }
  i32 CueInstance() const { return m_cue; }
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
  void UpdateSound();

  static CarSpeedShare s_carSpeedShare;
  InlineVector<Node, 16> m_nodes;
  Interpolation m_interpolation = kLinear;
  u32 m_parentNetworkId = 0xFFFFFFFFu;  // of the entity it is attached to; none: all ones
  u32 m_soundName = 0;                   // name id, 0 none
  i32 m_cue = -1;
  Vec3 m_lastSoundPosition;
};
