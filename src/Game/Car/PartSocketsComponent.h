// The sockets of a car part (or of a car's own chassis): named bones of its model at which further
// parts are mounted while the car exists, in three rows: weapons (bone "weapon_socket_01"), wheels
// ("wheel_socket_01".."wheel_socket_07") and cargo ("cargo_socket_01".."cargo_socket_09", then
// "cargo_socket_10" on, up to the definition's "cargo_capacity" when "cargo_holder" is set). The rows
// hold only the bones the model has, in name order; they are filled when the component is created and
// come from the model on both ends of the network, which carries only what is mounted.
//
// A socket names its mounted part by an entity reference: the part may go at any time (destroyed,
// detached), and a socket whose reference no longer resolves to a live entity is free at once; the next
// refresh clears its item name and decides whether geometry blocks it. Mounting equips the item on the
// owner's car (`Car::EquipCarPart`) at the socket bone. Removing the component destroys what is mounted,
// unless the whole entity container is being emptied.
//
// Limits: at most kMaxCargoCapacity cargo names are tried (a larger "cargo_capacity" is logged and cut);
// a snapshot with more sockets in a row than the model gave keeps what fits and says so once per part.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"

class BitStreamDelta;
class Car;
class CarPart;

enum PartSocketRow : u32 {
  kSocketRowWeapon = 0,
  kSocketRowWheel = 1,
  kSocketRowCargo = 2,
  kSocketRowCount = 3,
};

struct PartSocket {
  Game::EntityReference mounted = Game::kNoEntityReference;  // index -1: nothing mounted
  SharedString item;  // the item of the mounted part; empty when none
  i32 bone = -1;      // the socket's bone in the owner's model
  i32 kind = 0;       // the row: 0 weapon, 1 wheel, 2 cargo
  bool blocked = false;  // a free socket whose mounting space is taken
};

struct PartSocketsComponent {
  static constexpr u32 kWheelSocketNames = 7;
  static constexpr u32 kMaxCargoCapacity = 99;
  static constexpr u64 kPoolPageBytes = 32 * 1024;
  // A wheel socket whose axis is this close to the car's down direction is blocked without a query.
  static constexpr f32 kDownAxisDot = 0.95f;
  static constexpr f32 kProbeOffset = 0.15f;  // m along the socket axis
  static constexpr f32 kProbeRadius = 0.1f;   // m
  static constexpr u32 kProbeMask = 0x20000000u;

  EngineEntity* entity = nullptr;  // the owner
  Vector<PartSocket> rows[kSocketRowCount];
  bool oversizeLogged = false;  // a snapshot listed more sockets than the model has: said once

  // Store hooks: the rows from the owner's model and definition; the mounted parts destroyed.
  void Attached() { FillSockets(); }
  void Cleanup();
  // (Re)reads the rows; whatever was mounted is forgotten (not destroyed).
  void FillSockets();
  // Fills the rows when none were found yet and the owner's model has arrived since (a model that
  // loads in the background); the refresh and the snapshot reader run it.
  void EnsureRows();

  u32 SocketCount(u32 row) const { return row < kSocketRowCount ? rows[row].Size() : 0; }
  const PartSocket* Socket(u32 row, u32 index) const {
    return row < kSocketRowCount && index < rows[row].Size() ? &rows[row][index] : nullptr;
  }
  // False outside the row; else whether nothing live is mounted there.
  bool IsSocketFree(u32 row, u32 index) const;
  // The live mounted entity, null outside the row or when none.
  EngineEntity* GetSocketEntity(u32 row, u32 index) const;
  // Equips `item` on the owner's car at the socket; the new part, or null when the socket is occupied or
  // equipping failed (the socket unchanged). An index outside the row or an owner on no car is a broken
  // invariant.
  CarPart* MountInSocket(u32 row, const SharedString& item, u32 index);
  // Takes the mounted part off the car (when live) and clears the socket; same invariants.
  void UnmountFromSocket(u32 row, u32 index);
  // The car's parameter recalculation: sockets whose part is gone are cleared and their blocked state
  // is decided again. Nothing happens while the owner is on no car or the car is removed.
  void RefreshSockets();
  // The first free cargo socket; false when none.
  bool FindFreeCargoSocket(u32& index) const;
  // Whether any socket of the three rows names `part`.
  bool HoldsEntity(const EngineEntity* part) const;

  // The bone's frame in the world: the owner's pose when it has one, else the model's bind pose under
  // the owner's transform.
  Matrix4 SocketBoneWorld(const PartSocket& socket) const;

  // Per row (weapon, wheel, cargo): the count as a sticky u8, then each socket's mounted network id + 1
  // as a varuint (0: nothing). The reader applies nothing unless the whole block read.
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PartSocketsComponentType = ComponentType<PartSocketsComponent, ComponentStorageKind::Pooled, 16, false, true>;

// The car that owns the sockets of `owner`: the owner itself when it is a car, else its nearest car.
Car* SocketOwnerCar(EngineEntity& owner);
// The sockets component of the entity, created (and filled) when missing; null in a world without the
// kind's storage.
PartSocketsComponent* GetOrCreatePartSockets(EngineEntity& entity);
// Installs the part channel's socket block and the cargo pick-up's socket hooks (RemovePartSockets
// takes back only what it installed).
void InstallPartSockets();
void RemovePartSockets();
