// `CrackingEntity`: a destructible level object made of pieces. Its cracking preset (a description of
// the cracking asset service) gives the model of the whole object, shown while every piece stands, the
// model of its broken frame and the pieces, each a child entity with health shared out by mass. A
// piece that dies turns into debris; when the object's own health runs out the object and every
// piece left break. The server decides and tells clients through two named calls and the net state
// (the killed flags); every machine spawns its debris itself, except that a late joiner, reading only
// the net state, shows the broken look without debris. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/CrackingAssets.h"

struct PreservedAssetSet;
struct DamageInfo;
struct EntityDef;
struct RpcCall;

// How cracking objects reach the battle's network; the game installs it (none: no network game).
struct CrackingNetwork {
  bool (*gameRuns)() = nullptr;                           // a network game runs, as server or client
  bool (*serverSends)() = nullptr;                        // this process is the game's active server
  void (*toClients)(const BitStream& message) = nullptr;  // to every client of the game
};

class alignas(16) CrackingEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  // The collision group of debris bodies.
  static constexpr i32 kDebrisCollisionGroup = 7;

  CrackingEntity();
  ~CrackingEntity() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void InitPhysics() override;
  // A property change rebuilds the object; refused (ERROR, false) for a networked object while a network
  // game runs, where server and clients would fall out of step.
  bool SetAttribute(StringView name, StringView text) override;
  // The killed flag, then per piece whether it is missing or killed.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // Fills the handler cells of the two named calls.
  static void RegisterCalls();
  static void InstallNetwork(const CrackingNetwork& network) { s_network = network; }
  static const CrackingNetwork& Network() { return s_network; }

  // The server's side of a death: runs the handler here, then tells the clients.
  void SendOnKilled();
  void SendOnPieceKilled(u32 index);
  // The handlers: break the whole object, or one piece (an index outside the list changes nothing).
  void OnKilled();
  void OnPieceKilled(u32 index);

  bool IsKilled() const { return (m_stateFlags & ENTITY_DEAD) != 0; }
  // Every piece exists and none is killed (also true without pieces).
  bool IsIntact() const;
  u32 PieceCount() const { return m_pieces.Size(); }
  EngineEntity* PieceAt(u32 index) const { return EntityIdTable::Get(m_pieces[index]); }
  EngineEntity* PartsModelChild() const { return EntityIdTable::Get(m_partsModel); }
  CrackingAssetService::Asset Asset() const { return m_asset; }

  u32 m_crackingPresetName = 0;  // name id
  f32 m_maxHealth = 0.0f;

 private:
  void Build();
  void Refresh();
  void Teardown();
  void ReleaseAsset();
  void SpawnDebris(EngineEntity& owner, u32 model, f32 mass);
  void SpawnDebrisOf(EngineEntity& owner, i32 part);
  static void OnDeath(EngineEntity* listener, EngineEntity* dead, const DamageInfo& request, f32 damage);
  static void OnPieceDeath(EngineEntity* listener, EngineEntity* dead, const DamageInfo& request, f32 damage);

  static inline CrackingNetwork s_network;
  CrackingAssetService::Asset m_asset = nullptr;
  EntityHandle m_partsModel = kNoEntityHandle;
  Vector<EntityHandle> m_pieces;  // in the asset's part order
};
