/*
 * Builds an object from a cracking preset as one parent entity, a child that shows it whole and
 * one child per usable piece, then breaks it up as health runs out. Build makes the children and
 * their health; Refresh derives visibility and hit collision from the dead flags. A death goes
 * from the health listener through SendOnKilled or SendOnPieceKilled to OnKilled or OnPieceKilled,
 * which set flags and spawn debris, and then to the clients, whose receivers run the same two
 * methods. Snapshots carry only the flags. A piece is named by its index in m_pieces, so server
 * and clients must build that list in the same order.
 */
#include "Game/GameEntity/CrackingEntity.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/LevelContentDeclarations.h"

namespace {
CrackingAssetService* Assets() { return CrackingAssetService::Get(); }

// The dead bit is the whole record of what is broken, for the object and for its pieces alike; a
// change to it shows only after Refresh.
void SetKilledFlag(EngineEntity& e, bool killed) {
  if (killed)
    e.m_stateFlags |= ENTITY_DEAD;
  else
    e.m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
}
bool Killed(const EngineEntity& e) { return (e.m_stateFlags & ENTITY_DEAD) != 0; }

// A transform the entity code accepts: finite, and a scale within 1e-6..1e6 on every axis.
bool UsableScale(const Vec3& s) {
  // The absolute value lets mirrored, negative scales through while still refusing those close to
  // zero.
  for (f32 v : {s.x, s.y, s.z})
    if (!IsFinite(v) || std::abs(v) < 1e-6f || std::abs(v) > 1e6f) return false;
  return true;
}

// The scale a model's collision takes: the largest axis on all three when the model asks for it.
Vec3 CollisionScale(const EngineEntity& e) {
  const Vec3& s = e.GetTransform().scale;
  if (!e.m_renderModel || !e.m_renderModel->uniformScaleHitCollision) return s;
  // A scale of (1, 2, 3) becomes (3, 3, 3).
  const f32 m = std::max({s.x, s.y, s.z});
  return Vec3(m, m, m);
}

// Gives an empty string rather than null, so the result can go straight into a log format or a
// StringView.
const char* ModelName(u32 model) {
  const char* text = model ? NameTable::GetText(model) : nullptr;
  return text ? text : "";
}

// The message of a call: id 164, the name's hash, the network id, then the piece index when given.
constexpr u8 kNamedCallMessage = 164;

// True only when toClients is set as well, so callers may call it without a test of their own.
bool ServerSends() {
  const CrackingNetwork& n = CrackingEntity::Network();
  return n.serverSends && n.toClients && n.serverSends();
}

void WriteCall(BitStream& m, LevelContentCall call, u32 networkId, const u32* piece) {
  m.WriteU8(kNamedCallMessage);
  m.WriteUInt32(GameRpcManager::RpcHash(StringView(LevelContentCallName(call))));
  m.WriteUInt32(networkId);
  if (piece) m.WriteUInt32(*piece);
}

// The target may be null or of another class, in which case the call is dropped.
void ReceiveOnKilled(const RpcCall& call) {
  if (call.target && call.target->IsA(CrackingEntity::s_class)) static_cast<CrackingEntity*>(call.target)->OnKilled();
}
void ReceiveOnPieceKilled(const RpcCall& call) {
  // The piece index comes from the message as it is; OnPieceKilled checks its range.
  if (call.target && call.target->IsA(CrackingEntity::s_class))
    static_cast<CrackingEntity*>(call.target)->OnPieceKilled(call.u32s[0]);
}
}  // namespace

CrackingEntity::CrackingEntity() { SetReplicationChannel(0, 1); }

CrackingEntity::~CrackingEntity() {
  ReleaseAsset();
  // Frees only the list of handles; the child entities themselves are removed in Teardown.
  m_pieces.Free();
}

void CrackingEntity::RegisterCalls() {
  LevelContentCallCell(LevelContentCall::CrackingKilled).handler = &ReceiveOnKilled;
  LevelContentCallCell(LevelContentCall::CrackingPieceKilled).handler = &ReceiveOnPieceKilled;
}

void CrackingEntity::ReleaseAsset() {
  if (m_asset && Assets()) Assets()->Release(m_asset);
  // Cleared after the release so that a second call, such as the destructor's after a rebuild
  // without a description, does not give the same hold back twice.
  m_asset = nullptr;
}

void CrackingEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  Build();
  if (!IsReplica() && m_asset) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::CrackingEntity);
}

void CrackingEntity::Build() {
  CrackingAssetService* assets = Assets();
  // The new hold is taken before the old one is dropped, so that rebuilding with the same preset
  // never leaves its description without a hold in between.
  CrackingAssetService::Asset asset = assets ? assets->Acquire(m_crackingPresetName) : nullptr;
  ReleaseAsset();
  m_asset = asset;
  if (!m_asset) {
    Refresh();
    return;
  }
  const CrackingAssetService::Summary summary = assets->Describe(m_asset);
  if (summary.model) SetModelNow(summary.model, SkinRequest{});
  const bool authority = !IsReplica();
  // Only the authority gives health to the object and its pieces; replicas learn of deaths from
  // calls and snapshots. A maximum health of 0 or less leaves the object undamageable.
  if (authority && m_maxHealth > 0.0f && HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->resists.health = health->resists.maxHealth = m_maxHealth;
    health->diedListeners.Add(Handle(), &CrackingEntity::OnDeath);
    m_setupFlags |= kEntityDamageable;
  }
  if (!m_world || !m_world->HasContainer()) {
    Refresh();
    return;
  }
  EntityContainer& container = m_world->Container();
  if (summary.partsModel) {
    // A plain entity, so that its physics goes with it.
    if (EngineEntity* child = container.CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0, m_layerMask,
                                                     nullptr, GetTransform(), 0, nullptr, false)) {
      // The child is taken off whatever parent its creation gave it before it is attached to this
      // object.
      if (child->Parent()) child->Parent()->DetachChild(child);
      AttachChild(child, 0);
      child->SetModelNow(summary.partsModel, SkinRequest{});
      m_partsModel = child->Handle();
    }
  }
  if (summary.partCount) {
    m_pieces.Reserve(summary.partCount);
    // No mass (all pieces weightless) gives the pieces no health rather than a division by zero.
    const f32 factor = summary.totalMass > 0.0f ? m_maxHealth / summary.totalMass : 0.0f;
    for (u32 i = 0; i < summary.partCount; ++i) {
      const CrackingAssetService::Piece part = assets->PieceAt(m_asset, i);
      // Checked before any transform is made of it: the transform code traps on such values.
      Transform local, world;
      bool usable = IsFinite(part.position);
      if (usable) {
        local.Set(part.position, Quat::Identity(), Vec3::One());
        world = Transform::Multiply(local, GetTransform());
        // The world scale is tested too, because it takes in the object's own scale, which may be
        // unusable even though the piece's local scale is one.
        usable = IsFinite(world.position) && UsableScale(world.scale);
      }
      if (!usable) {
        CORE_LOG(LOG_ERROR, "CrackingEntity: part %u of '%s' has no usable place; it is skipped.", i,
                 ModelName(m_crackingPresetName));
        continue;
      }
      // Pieces get no network id, which is why calls and snapshots refer to them through the
      // object's id and their place in the list. They get no physics of their own either.
      EngineEntity* piece = container.CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                   world, ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                   nullptr, false);
      if (!piece) continue;
      if (piece->Parent()) piece->Parent()->DetachChild(piece);
      AttachChild(piece, 0);
      // The piece was created at its world place; now that it has a parent, its place is set
      // relative to the object.
      piece->SetLocalTransform(local);
      piece->SetModelNow(part.model, SkinRequest{});
      if (authority && factor > 0.0f && HealthComponentType::StorageOf(piece)) {
        HealthComponent* health = HealthComponentType::GetOrAdd(piece);
        health->resists.health = health->resists.maxHealth = factor * part.mass;
        health->diedListeners.Add(Handle(), &CrackingEntity::OnPieceDeath);
        piece->m_setupFlags |= kEntityDamageable;
      }
      m_pieces.PushBack(piece->Handle());
    }
  }
  Refresh();
}

// A piece whose entity is gone counts as broken. An empty list counts as intact, so an object
// without pieces is shown by its parts model alone.
bool CrackingEntity::IsIntact() const {
  for (EntityHandle h : m_pieces) {
    const EngineEntity* p = EntityIdTable::Get(h);
    if (!p || Killed(*p)) return false;
  }
  return true;
}

// Works everything out anew from the dead flags, so it can be called after any change and repeated
// without harm to the result. With one of four pieces dead, the frame and the other three show and
// the parts model is hidden.
void CrackingEntity::Refresh() {
  const bool killed = IsKilled(), intact = IsIntact();
  // Intact, the object shows the parts model alone; once damaged, its frame and the live pieces.
  EngineEntity::SetHidden(killed || intact);
  if (killed) ReleasePhysics();
  if (EngineEntity* parts = PartsModelChild()) parts->EngineEntity::SetHidden(killed || !intact);
  GameEntityServices* services = FindGameEntityServices(m_world);
  for (EntityHandle h : m_pieces) {
    EngineEntity* piece = EntityIdTable::Get(h);
    if (!piece) continue;
    const bool pieceKilled = killed || Killed(*piece);
    piece->EngineEntity::SetHidden(intact || pieceKilled);
    const HitCollisionComponent* hits = piece->GetHitCollision();
    if (pieceKilled)
      HitCollision::Destroy(piece);
    else if (!hits || hits->entries.Empty())
      HitCollision::CreateFromModel(piece, services ? services->hitWorld : nullptr, HitCollision::kSelectAll, -1);
  }
}

// Runs only where Build added the listener, which is on the authority. The net sync is requested
// after the flag is set, so that the state written includes the death.
void CrackingEntity::OnDeath(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  if (!listener || !listener->IsA(s_class)) return;
  auto* self = static_cast<CrackingEntity*>(listener);
  self->SendOnKilled();
  if (self->NetworkId() != kNoNetworkId) self->RequestNetSync(0xFFFFFFFFu);
}

void CrackingEntity::OnPieceDeath(EngineEntity* listener, EngineEntity* dead, const DamageInfo&, f32) {
  if (!listener || !listener->IsA(s_class) || !dead) return;
  auto* self = static_cast<CrackingEntity*>(listener);
  const auto at = std::find(self->m_pieces.begin(), self->m_pieces.end(), dead->Handle());
  // A dead entity that is not in the current list has no index to send, so nothing happens.
  if (at == self->m_pieces.end()) return;
  self->SendOnPieceKilled(static_cast<u32>(at - self->m_pieces.begin()));
  if (self->NetworkId() != kNoNetworkId) self->RequestNetSync(0xFFFFFFFFu);
}

void CrackingEntity::SendOnKilled() {
  // The break happens locally first and does not depend on the network; an object without a
  // network id, or a machine that does not send, stops after the tally.
  OnKilled();
  WorldEntityTally::CountActed(WorldEntityTally::Kind::CrackingEntity);
  if (NetworkId() == kNoNetworkId || !ServerSends()) return;
  BitStream m;
  WriteCall(m, LevelContentCall::CrackingKilled, NetworkId(), nullptr);
  s_network.toClients(m);
}

void CrackingEntity::SendOnPieceKilled(u32 index) {
  OnPieceKilled(index);
  WorldEntityTally::CountActed(WorldEntityTally::Kind::CrackingEntity);
  if (NetworkId() == kNoNetworkId || !ServerSends()) return;
  BitStream m;
  WriteCall(m, LevelContentCall::CrackingPieceKilled, NetworkId(), &index);
  s_network.toClients(m);
}

// The owner supplies the transform, world and layer of the debris, while `part` picks the list: a
// piece's index, or kWholeObject for the object's own debris.
void CrackingEntity::SpawnDebrisOf(EngineEntity& owner, i32 part) {
  CrackingAssetService* assets = Assets();
  if (!m_asset || !assets) return;
  const u32 n = assets->DebrisCount(m_asset, part);
  for (u32 i = 0; i < n; ++i) {
    const CrackingAssetService::Debris d = assets->DebrisAt(m_asset, part, i);
    SpawnDebris(owner, d.model, d.mass);
  }
}

void CrackingEntity::OnKilled() {
  SetKilledFlag(*this, true);
  SpawnDebrisOf(*this, CrackingAssetService::kWholeObject);
  for (u32 i = 0; i < m_pieces.Size(); ++i) {
    EngineEntity* piece = PieceAt(i);
    // Pieces that broke earlier have already left their debris and are passed over. If two of five
    // are dead, the whole object's debris and that of the other three appear.
    if (!piece || Killed(*piece)) continue;
    SetKilledFlag(*piece, true);
    SpawnDebrisOf(*piece, static_cast<i32>(i));
  }
  Refresh();
}

// Losing pieces, even the last one, does not kill the object itself; its own dead flag follows its
// own health.
void CrackingEntity::OnPieceKilled(u32 index) {
  // Only a faulty sender names a piece outside the list.
  if (EngineEntity* piece = index < m_pieces.Size() ? PieceAt(index) : nullptr) {
    SetKilledFlag(*piece, true);
    SpawnDebrisOf(*piece, static_cast<i32>(index));
  }
  Refresh();
}

void CrackingEntity::SpawnDebris(EngineEntity& owner, u32 model, f32 mass) {
  EntityWorld* world = owner.World();
  if (!world || !world->HasContainer()) return;
  // A plain entity: its body is released when the fade removes it.
  EngineEntity* debris = world->Container().CreateEntity(&PlainEntityDef(), BaseEntity::s_class, Guid(), 0,
                                                         owner.m_layerMask, nullptr, owner.GetTransform(), 0, nullptr,
                                                         false);
  if (!debris) return;
  const f32 lifetime = m_asset && Assets() ? Assets()->Describe(m_asset).brokenPartTtl : 0.0f;
  // Registered for removal before the model and body are made, so debris that ends up without
  // physics below still expires. Without a description the lifetime is 0.
  if (GameEntityServices* services = FindGameEntityServices(world))
    services->fades.Add(debris, AutoRemoveList::FadeDithering, lifetime, -1.0f);
  debris->SetModelNow(model, SkinRequest{});
  const CollisionModel* collision = debris->m_renderModel ? debris->m_renderModel->collision : nullptr;
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!collision || !physics) {
    CORE_LOG(LOG_ERROR, "CrackingEntity: no physics for '%s'.", ModelName(model));
    return;
  }
  SolidDesc solid;
  solid.mass = mass;
  const Transform& t = debris->GetTransform();
  // The pose holds only position and rotation, so the scale is passed separately. Debris brings
  // its mass in the solid description, whereas InitPhysics passes none and uses the static group.
  RigidObject* body = Physics::PhysicsCreateModel(physics, ::Pose{t.position, t.rotation}, CollisionScale(*debris),
                                                  *collision, false, &solid, kDebrisCollisionGroup,
                                                  static_cast<i32>(debris->m_layerMask), ShapeFilter{},
                                                  StringView(ModelName(model)));
  if (!body) return;
  // Body and entity are linked both ways: the owner leads from the body back to the debris, and
  // mainBody lets the entity find its body.
  body->owner = debris;
  debris->GetRigidObject()->mainBody = body;
}

void CrackingEntity::InitPhysics() {
  const CollisionModel* collision = m_renderModel ? m_renderModel->collision : nullptr;
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  // An object that already has a main body keeps it, so calling this again does not create a
  // second one. The component is tested before it is read.
  if (!collision || !physics || (HasComponent(RigidObjectComponent::s_typeId) && GetRigidObject()->mainBody)) return;
  const Transform& t = GetTransform();
  RigidObject* body = Physics::PhysicsCreateModel(physics, ::Pose{t.position, t.rotation}, CollisionScale(*this),
                                                  *collision, true, nullptr, static_cast<i32>(WorldBodyMaker::kStaticGroup),
                                                  static_cast<i32>(m_layerMask), ShapeFilter{},
                                                  StringView(ModelName(m_crackingPresetName)));
  if (!body) return;
  body->owner = this;
  GetRigidObject()->mainBody = body;
}

// Undoes Build and InitPhysics so that both can run again. The list must be emptied, or Build
// would append new pieces after the old handles; removing the health component also drops its died
// listener, which Build adds anew. The hold on the description stays until Build replaces it.
void CrackingEntity::Teardown() {
  ReleasePhysics();
  if (EngineEntity* parts = PartsModelChild()) parts->Remove();
  m_partsModel = kNoEntityHandle;
  for (EntityHandle h : m_pieces)
    if (EngineEntity* piece = EntityIdTable::Get(h)) piece->Remove();
  m_pieces.Clear();
  HealthComponentType::Remove(this);
  SetRenderModel(nullptr, 0, true);
}

bool CrackingEntity::SetAttribute(StringView name, StringView text) {
  // Snapshots hold one flag per piece, so a rebuild on one machine alone could leave the two sides
  // with lists of different lengths.
  if (NetworkId() != kNoNetworkId && s_network.gameRuns && s_network.gameRuns()) {
    CORE_LOG(LOG_ERROR, "CrackingEntity: '%.*s' of a networked object cannot change during a network game.",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  const bool set = BaseEntity::SetAttribute(name, text);
  // The rebuild runs whether or not the base class accepted the attribute. InitPhysics comes last
  // because it reads the collision of the model that Build sets.
  Teardown();
  Build();
  InitPhysics();
  return set;
}

// Writes the object's flag and then one per piece in list order, so three pieces make four flags.
// A piece whose entity is gone is written as dead, which keeps the count fixed.
void CrackingEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  stream.WriteBool(IsKilled());
  for (EntityHandle h : m_pieces) {
    const EngineEntity* piece = EntityIdTable::Get(h);
    stream.WriteBool(!piece || Killed(*piece));
  }
}

bool CrackingEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // Both sides build the same pieces from the same asset; everything is read before any is applied.
  bool flags[1 + 256];
  const u32 count = std::min<u32>(m_pieces.Size(), 256);
  for (u32 i = 0; i <= count; ++i) flags[i] = stream.ReadBool();
  // Flags past the 256th piece are read and dropped to keep the stream in step for whatever
  // follows; those pieces keep their present state. With 300 pieces, 44 flags are dropped.
  for (u32 i = count; i < m_pieces.Size(); ++i) (void)stream.ReadBool();
  if (stream.failed) return false;
  SetKilledFlag(*this, flags[0]);
  for (u32 i = 0; i < m_pieces.Size(); ++i)
    if (EngineEntity* piece = PieceAt(i)) SetKilledFlag(*piece, i < count ? flags[1 + i] : Killed(*piece));
  // Only the flags and the look change here. No debris is spawned, so a client that first learns
  // of a break from a snapshot sees the broken state without the pieces flying.
  Refresh();
  return true;
}

void CrackingEntity::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The second test stops this function from calling itself without end if the table holds it for
  // the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const char* preset = element ? element->GetAttribute("cracking") : nullptr;
  CrackingAssetService* assets = Assets();
  if (!preset || !*preset || !assets) return;
  // This hold is separate from that of any entity and is given back at the end; an early return
  // added in between would have to release it.
  CrackingAssetService::Asset asset = assets->Acquire(NameTable::Intern(StringView(preset)));
  if (!asset) return;
  const CrackingAssetService::Summary s = assets->Describe(asset);
  const auto add = [&set](u32 model) {
    if (model) set.AddModel(model);
  };
  add(s.model);
  for (u32 i = 0; i < s.partCount; ++i) add(assets->PieceAt(asset, i).model);
  add(s.partsModel);
  // Starts at -1 for the whole object's debris, so three parts give -1, 0, 1 and 2. The cast keeps
  // the comparison signed; against an unsigned count, -1 would turn into a huge number and the
  // loop would not run.
  for (i32 part = CrackingAssetService::kWholeObject; part < static_cast<i32>(s.partCount); ++part)
    for (u32 i = 0, n = assets->DebrisCount(asset, part); i < n; ++i) add(assets->DebrisAt(asset, part, i).model);
  assets->Release(asset);
}
