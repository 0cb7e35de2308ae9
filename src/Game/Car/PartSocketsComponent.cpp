// The sockets of a car part (see PartSocketsComponent.h).
#include "Game/Car/PartSocketsComponent.h"

#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/PhysicsCreation.h"

// Keeps up to three rows of model bones as mounting points and tracks the part mounted on each
// one. FillSockets builds the rows from bone names, MountInSocket and UnmountFromSocket change a
// socket through the owner's car, and RefreshSockets drops dead references and probes for blocking
// geometry. Liveness is not stored: each query resolves the socket's entity reference again.
// Snapshots carry network ids by row and position, so both ends need rows built from the same
// bones. InstallPartSockets plugs the snapshot block and the cargo pick-up into hook tables, and
// Cleanup kills what is still mounted.
u32 PartSocketsComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PartSocketsComponent::s_kind = PartSocketsComponentType::Describe("PartSocketsComponent");

namespace partsockets {

// AddIfBone and FillSockets use the model pointer without a check of their own, so this test has
// to come first.
bool HasModelBones(const EngineEntity& e) { return e.m_renderModel && e.m_renderModel->BoneCount() > 0; }

// A missing bone adds no entry, so a row index is not the number in the name: with only
// wheel_socket_01 and wheel_socket_03 in the model, the latter has index 1.
void AddIfBone(const EngineEntity& owner, const char* name, i32 kind, Vector<PartSocket>& row) {
  const i32 bone = owner.m_renderModel->FindBone(NameTable::Intern(StringView(name)));
  if (bone < 0) return;
  PartSocket& s = row.EmplaceBack();
  s.bone = bone;
  s.kind = kind;
}

// Bone and kind stay, since they describe the model and not the mounted part. The blocked flag
// holds false until the next refresh probes again.
void ClearSocket(PartSocket& s) {
  s.item = SharedString();
  s.mounted = Game::kNoEntityReference;
  s.blocked = false;
}

// The reference a socket keeps for a newly mounted part.
Game::EntityReference ReferenceTo(const EngineEntity& part) {
  // A part can already be marked removed when equipping returns; its socket then gets no reference
  // and counts as free.
  if (part.IsRemoved()) return Game::kNoEntityReference;
  return Game::MakeEntityReference(&part);
}

// The network id the snapshot carries for a socket, + 1 (0: nothing a client can name).
u32 WireId(const PartSocket& s) {
  if (s.mounted.index < 0) return 0;
  // A reference of kind 0 holds the network id itself, as ReadNetState builds it, so it goes out
  // without resolving the entity: index 41 is sent as 42.
  if (s.mounted.kind == 0) return static_cast<u32>(s.mounted.index) + 1u;
  const EngineEntity* e = Game::ResolveEntityReference(s.mounted);
  // Other kinds must resolve to a live entity with a network id; otherwise the socket is sent as
  // empty.
  return e && e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1u : 0u;
}

// The overlap probe leaves the socket's own part out.
class OwnerFilter final : public EntityQueryFilter {
 public:
  explicit OwnerFilter(const EngineEntity* owner) : m_owner(owner) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    // A hit without an owner is compared as the entity itself, so both the owner's own body and
    // anything reported under it are skipped.
    const EngineEntity* e = owner ? owner : hit;
    return e == m_owner;
  }

 private:
  const EngineEntity* m_owner;
};

// Null when no body maker is set; RefreshSockets then leaves the sockets unblocked instead of
// probing.
PhysicsWorld* ProbeWorld() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

}  // namespace partsockets

using namespace partsockets;

// An entity that is neither car nor part starts the search at its parent. The result is null when
// no car is found, which RefreshSockets accepts but mounting and unmounting do not.
Car* SocketOwnerCar(EngineEntity& owner) {
  if (Car* car = AsCar(&owner)) return car;
  CarPart* part = AsCarPart(&owner);
  return part ? part->FindParentCar() : GetOwnerCar(owner.Parent());
}

PartSocketsComponent* GetOrCreatePartSockets(EngineEntity& entity) {
  // Tests for storage first, because GetOrAdd is meant for a world that has this kind registered.
  if (!PartSocketsComponentType::StorageOf(&entity)) return nullptr;
  return PartSocketsComponentType::GetOrAdd(&entity);
}

void PartSocketsComponent::FillSockets() {
  // Clearing comes before the model test, so an owner without bones ends with empty rows and not
  // with stale bone indices.
  for (Vector<PartSocket>& row : rows) row.Clear();
  // 1. Only a model has bones to name sockets.
  if (!entity || !HasModelBones(*entity)) return;
  char name[32];
  // 2. Wheels, 01 to 07.
  for (u32 i = 1; i <= kWheelSocketNames; ++i) {
    std::snprintf(name, sizeof(name), "wheel_socket_0%u", i);
    AddIfBone(*entity, name, kSocketRowWheel, rows[kSocketRowWheel]);
  }
  // 3. One weapon socket.
  AddIfBone(*entity, "weapon_socket_01", kSocketRowWeapon, rows[kSocketRowWeapon]);
  // 4. Cargo, only for a cargo holder: 01..09, then 10 on.
  const ScriptTable* def = entity->Def() ? entity->Def()->scriptTable : nullptr;
  bool holder = false;
  // Cargo has to stay the last step: this return ends the whole method for anything but a cargo
  // holder.
  if (!def || !def->IsValid() || !def->GetBool("cargo_holder", holder) || !holder) return;
  u32 capacity = 0;
  def->GetUInt("cargo_capacity", capacity);
  if (capacity > kMaxCargoCapacity) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "PartSocketsComponent: '%s' asks for %u cargo sockets; at most %u are looked for",
             entity->Describe(text), capacity, kMaxCargoCapacity);
    capacity = kMaxCargoCapacity;
  }
  for (u32 i = 1; i <= capacity; ++i) {
    // The format switches at 10 to keep two digits: 9 gives cargo_socket_09 and 10 gives
    // cargo_socket_10, where the first format would give cargo_socket_010.
    std::snprintf(name, sizeof(name), i <= 9 ? "cargo_socket_0%u" : "cargo_socket_%u", i);
    AddIfBone(*entity, name, kSocketRowCargo, rows[kSocketRowCargo]);
  }
}

void PartSocketsComponent::EnsureRows() {
  if (!entity || !HasModelBones(*entity)) return;
  // One filled row is enough to stop. Filling again would clear the rows and forget the mounted
  // parts.
  for (const Vector<PartSocket>& row : rows)
    if (!row.Empty()) return;
  FillSockets();
}

// Free means only that nothing live is mounted; the blocked flag is not consulted, so a caller
// that cares about space must read it as well.
bool PartSocketsComponent::IsSocketFree(u32 row, u32 index) const {
  const PartSocket* s = Socket(row, index);
  return s && !Game::ResolveEntityReference(s->mounted);
}

EngineEntity* PartSocketsComponent::GetSocketEntity(u32 row, u32 index) const {
  const PartSocket* s = Socket(row, index);
  return s ? Game::ResolveEntityReference(s->mounted) : nullptr;
}

Matrix4 PartSocketsComponent::SocketBoneWorld(const PartSocket& socket) const {
  // Bone 0 and bones beyond the current pose do not use the pose and fall through to the bind
  // pose.
  if (socket.bone > 0 && socket.bone < entity->PoseBoneCount()) return entity->BoneWorldMatrix(socket.bone);
  const RenderModel* model = entity->m_renderModel;
  const Matrix4 world = entity->GetTransform().ToMatrixWithScale();
  if (!model || socket.bone < 0 || static_cast<u32>(socket.bone) >= model->inverseBind.Size()) return world;
  // The inverse bind matrix takes model space to bone space, so its inverse places the bone in the
  // model; the owner's transform, scale included, is applied after that.
  return Matrix4::Inverse(model->inverseBind[static_cast<u32>(socket.bone)]) * world;
}

CarPart* PartSocketsComponent::MountInSocket(u32 row, const SharedString& item, u32 index) {
  // 1.
  CORE_CHECK(Socket(row, index) != nullptr);
  Car* car = SocketOwnerCar(*entity);
  CORE_CHECK(car != nullptr);
  // 2. Occupied.
  if (GetSocketEntity(row, index)) return nullptr;
  // 3. The bone's place; a wheel on the car's right side is mirrored.
  const Vec3 at = SocketBoneWorld(rows[row][index]).Translation();
  bool mirrored = false;
  if (row == kSocketRowWheel) {
    const Transform& t = car->GetTransform();
    // The bone's offset is turned into the car's own axes, so the side does not depend on heading.
    // For an unrotated car at x = 10, a bone at x = 11 gives +1 and is mirrored, one at x = 9
    // gives -1 and is not.
    mirrored = t.rotation.InverseRotate(at - t.position).x > 0.0f;
  }
  // 4, 5.
  CarPart* part = car->EquipCarPart(item.c_str(), "", at, mirrored);
  // Nothing has been written to the socket yet, so a failed equip leaves it as it was.
  if (!part) return nullptr;
  PartSocket& s = rows[row][index];
  s.item = item;
  s.mounted = ReferenceTo(*part);
  return part;
}

void PartSocketsComponent::UnmountFromSocket(u32 row, u32 index) {
  CORE_CHECK(Socket(row, index) != nullptr);
  Car* car = SocketOwnerCar(*entity);
  CORE_CHECK(car != nullptr);
  // A reference that no longer resolves skips the car, and the socket is still cleared below.
  if (EngineEntity* mounted = GetSocketEntity(row, index)) car->RemovePart(mounted, nullptr, false);
  ClearSocket(rows[row][index]);
}

void PartSocketsComponent::RefreshSockets() {
  Car* car = entity ? SocketOwnerCar(*entity) : nullptr;
  if (!car || car->IsRemoved()) return;
  EnsureRows();
  const Vec3 down = car->GetTransform().rotation.Rotate(Vec3(0, -1, 0));
  PhysicsWorld* world = ProbeWorld();
  for (u32 r = 0; r < kSocketRowCount; ++r) {
    for (PartSocket& s : rows[r]) {
      // 1. A live part keeps its socket.
      if (Game::ResolveEntityReference(s.mounted)) continue;
      // 2.
      s.item = SharedString();
      s.mounted = Game::kNoEntityReference;
      // Cargo sockets are only cleared of dead parts; they take no part in the blocking test.
      if (r == kSocketRowCargo) continue;
      // 3. Blocked: a wheel socket pointing along the car's down axis, or something in the way.
      const Matrix4 bone = SocketBoneWorld(s);
      // The bone's local Y axis is the direction in which a part sits on the socket.
      Vec3 axis = bone.TransformVector(Vec3(0, 1, 0));
      const f32 length = std::sqrt(Dot(axis, axis));
      // Written as a negated comparison so that NaN is caught along with zero; the second test
      // catches infinity. Either would spoil the division below.
      if (!(length > 0.0f) || !std::isfinite(length)) {
        s.blocked = true;  // a degenerate bone has no mounting space
        continue;
      }
      // The bone matrix may carry scale. Only with unit length is the dot product a cosine and the
      // probe offset a distance in metres.
      axis = axis * (1.0f / length);
      // The absolute value makes an axis pointing up count like one pointing down. The limit of
      // 0.95 is about 18 degrees: a tilt of 10 degrees (0.985) is blocked at once, one of 30
      // degrees (0.866) goes on to the probe.
      if (r == kSocketRowWheel && std::fabs(Dot(axis, down)) > kDownAxisDot) {
        s.blocked = true;
        continue;
      }
      if (!world) {
        s.blocked = false;
        continue;
      }
      OwnerFilter filter(entity);
      QuerySphere probe;
      // With an offset of 0.15 and a radius of 0.1 the sphere covers 0.05 to 0.25 m along the
      // axis, so it starts just clear of the bone itself.
      probe.center = bone.Translation() + axis * kProbeOffset;
      probe.radius = kProbeRadius;
      s.blocked = OverlapSphereAny(world, probe, true, kProbeMask, &filter);
    }
  }
}

// The index is written only on success; on false the caller's value is unchanged.
bool PartSocketsComponent::FindFreeCargoSocket(u32& index) const {
  for (u32 i = 0; i < rows[kSocketRowCargo].Size(); ++i)
    if (IsSocketFree(kSocketRowCargo, i)) {
      index = i;
      return true;
    }
  return false;
}

bool PartSocketsComponent::HoldsEntity(const EngineEntity* part) const {
  // Empty sockets resolve to null, so without this test a null part would match the first of them.
  if (!part) return false;
  for (const Vector<PartSocket>& row : rows)
    for (const PartSocket& s : row)
      if (Game::ResolveEntityReference(s.mounted) == part) return true;
  return false;
}

void PartSocketsComponent::WriteNetState(BitStreamDelta& stream) const {
  for (const Vector<PartSocket>& row : rows) {
    // The rows come from the model: never more than a byte's worth (the cargo cap is below it).
    const u32 n = row.Size() < 255 ? row.Size() : 255;
    // The count must equal the number of ids that follow, and it has to fit a byte: an uncapped
    // 300 would be sent as 44 and shift everything read after it.
    stream.WriteU8Sticky(static_cast<u8>(n));
    for (u32 i = 0; i < n; ++i) stream.WriteVarUInt32(WireId(row[i]));
  }
}

bool PartSocketsComponent::ReadNetState(BitStreamDelta& stream) {
  // Everything is read before anything is kept; what the local model has no socket for is consumed.
  EnsureRows();
  // 7 wheels, 1 weapon and 99 cargo sockets make 107, the most that FillSockets can create.
  constexpr u32 kKept = kWheelSocketNames + 1 + kMaxCargoCapacity;
  i32 ids[kKept];
  u32 counts[kSocketRowCount] = {};
  u32 kept = 0;
  bool oversize = false;
  for (u32 r = 0; r < kSocketRowCount; ++r) {
    const u32 n = stream.ReadU8Sticky();
    for (u32 i = 0; i < n; ++i) {
      const u32 v = stream.ReadVarUInt32();
      if (stream.failed) return false;
      // The largest accepted value, 0x80000000, becomes id 0x7FFFFFFF, the top of i32. Anything
      // higher would turn negative and read as an empty socket.
      if (v > 0x80000000u) {
        StaticString512_t text;
        CORE_LOG(LOG_ERROR, "PartSocketsComponent '%s': socket id %u is no network id; the state is refused",
                 entity ? entity->Describe(text) : "", v);
        stream.failed = true;
        return false;
      }
      // An id without a local socket has still been read, so the next row starts at the right
      // place. With two local wheels and three in the snapshot, the third is dropped.
      if (i < rows[r].Size() && kept < kKept) {
        ids[kept++] = v == 0 ? -1 : static_cast<i32>(v - 1);
        ++counts[r];
      } else {
        oversize = true;
      }
    }
  }
  // Catches a failed read of a count, which the test inside the loop misses when the count comes
  // back as 0.
  if (stream.failed) return false;
  // Before the model is in, every socket is consumed without a word.
  if (oversize && !oversizeLogged && entity && HasModelBones(*entity)) {
    oversizeLogged = true;
    StaticString512_t text;
    CORE_LOG(LOG_ERROR,
             "PartSocketsComponent '%s': the snapshot names more sockets than the model has (%u, %u, %u); the rest "
             "are ignored",
             entity ? entity->Describe(text) : "", rows[0].Size(), rows[1].Size(), rows[2].Size());
  }
  const u32 serial = EntityList::LevelSerial();
  u32 k = 0;
  for (u32 r = 0; r < kSocketRowCount; ++r)
    for (u32 i = 0; i < counts[r]; ++i) {
      // The kept ids lie packed in row order: with counts 1, 2, 0 the first belongs to the weapon
      // and the next two to the wheels.
      const i32 id = ids[k++];
      // Built from the id alone, so the part need not exist here yet; the socket counts as free
      // until the reference resolves. Item and blocked flag are not in the snapshot and keep their
      // values.
      rows[r][i].mounted = id < 0 ? Game::kNoEntityReference : Game::EntityReference{0, serial, id};
    }
  return true;
}

void PartSocketsComponent::Cleanup() {
  EntityWorld* world = entity ? entity->World() : nullptr;
  // While the container is being emptied the mounted entities go with it, so they are not killed
  // one by one; the rows are freed in either case.
  const bool clearing = !world || !world->HasContainer() || world->Container().IsClearing();
  if (!clearing) {
    for (Vector<PartSocket>& row : rows)
      for (PartSocket& s : row) {
        EngineEntity* mounted = Game::ResolveEntityReference(s.mounted);
        // The reference is dropped before the damage is dealt, so code that runs on the part's
        // death finds this socket already empty.
        s.mounted = Game::kNoEntityReference;
        if (!mounted || mounted == entity) continue;
        // The mounted part dies of its own whole health.
        DamageInfo kill(mounted, mounted, HealthComponent::GetHealth(mounted), kDamageKillFlags);
        HealthComponent::ApplyDamageToEntity(mounted, kill);
      }
  }
  for (Vector<PartSocket>& row : rows) row.Free();
}

// ---- installation ----

namespace partsockets {
bool HasSockets(const CarPart& part) { return PartSocketsComponentType::Get(&part) != nullptr; }
// Writes nothing at all without the component, so the channel must use HasSockets to tell the
// reader whether a block follows.
void WriteSockets(const CarPart& part, BitStreamDelta& s) {
  if (const PartSocketsComponent* c = PartSocketsComponentType::Get(&part)) c->WriteNetState(s);
}
bool ReadSockets(CarPart& part, BitStreamDelta& s) {
  // Creates the component when the part has none yet, since the block must be read into rows that
  // match the model.
  PartSocketsComponent* c = GetOrCreatePartSockets(part);
  if (c) return c->ReadNetState(s);
  // A world without the kind still consumes the block.
  PartSocketsComponent scratch;
  // The scratch component needs the owner so that its rows can be filled and errors can name the
  // part; whatever it reads is thrown away.
  scratch.entity = &part;
  const bool ok = scratch.ReadNetState(s);
  scratch.entity = nullptr;
  return ok;
}

// The cargo pick-up: the first free cargo socket of the car's parts takes the cargo.
bool CarHasFreeCargoSocket(EngineEntity* entity) {
  Car* car = AsCar(entity);
  u32 index = 0;
  return car && car->FindFreeCargoSocket(&index) != nullptr;
}
EngineEntity* SpawnCargo(EngineEntity* entity, u32 cargoDefName) {
  Car* car = AsCar(entity);
  if (car && car->IsReplica()) return nullptr;  // cargo is mounted where the car is decided
  u32 index = 0;
  EngineEntity* holder = car ? car->FindFreeCargoSocket(&index) : nullptr;
  PartSocketsComponent* sockets = holder ? PartSocketsComponentType::Get(holder) : nullptr;
  // The index is valid only for the holder it was found with, and MountInSocket asserts on a bad
  // one, so a missing holder or a zero name stops here.
  if (!sockets || !cargoDefName) return nullptr;
  const SharedString item(StringView(NameTable::GetText(cargoDefName), NameTable::GetLength(cargoDefName)));
  return sockets->MountInSocket(kSocketRowCargo, item, index);
}

// Makes repeated install or remove calls harmless: only a change of state touches the hook tables.
bool s_installed = false;
}  // namespace partsockets

void InstallPartSockets() {
  if (s_installed) return;
  s_installed = true;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  net.hasSockets = &HasSockets;
  net.writeSockets = &WriteSockets;
  net.readSockets = &ReadSockets;
  GameplayHooks& hooks = Gameplay();
  hooks.carHasFreeCargoSocket = &CarHasFreeCargoSocket;
  hooks.spawnCargo = &SpawnCargo;
}

// A hook that someone else has replaced since is left alone. Earlier values are not saved at
// install, so a hook taken back becomes null.
void RemovePartSockets() {
  if (!s_installed) return;
  s_installed = false;
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  if (net.hasSockets == &HasSockets) net.hasSockets = nullptr;
  if (net.writeSockets == &WriteSockets) net.writeSockets = nullptr;
  if (net.readSockets == &ReadSockets) net.readSockets = nullptr;
  GameplayHooks& hooks = Gameplay();
  if (hooks.carHasFreeCargoSocket == &CarHasFreeCargoSocket) hooks.carHasFreeCargoSocket = nullptr;
  if (hooks.spawnCargo == &SpawnCargo) hooks.spawnCargo = nullptr;
}
