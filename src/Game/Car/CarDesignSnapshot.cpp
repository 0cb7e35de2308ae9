// The design snapshot of a live car: its design-level values, the chassis, one entry per part still
// attached (each with its socket parent link, found by a walk over the part sockets) and its decals,
// written into the design record; and the search for a free part socket. Main thread.
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

CarSnapshotHooks& CarSnapshot() {
  static CarSnapshotHooks hooks;
  return hooks;
}

namespace cardesignsnapshot {
constexpr u8 kNoSocket = 255;

const char* Text(u32 name) {
  const char* t = name ? NameTable::GetText(name) : nullptr;
  return t ? t : "";
}

struct Walk {
  Dict& design;
  Transform root;  // the car's transform placed at the middle of its bounding box
  Vector<EntityHandle>& visited;

  bool Visited(EntityHandle h) const {
    for (EntityHandle v : visited)
      if (v == h) return true;
    return false;
  }

  // One entity into `entry` (its own index `self` in the part list, 255 for the chassis); false when
  // the walk had reached it already. The entry is filled before anything is appended after it.
  bool Run(EngineEntity& e, u8 kind, u8 index, u8 parent, u8 self, Dict& entry) {
    if (Visited(e.Handle())) return false;
    visited.PushBack(e.Handle());
    const DamageItems::ItemRef& item = GetEntityKepItem(&e);
    Dict& ref = entry.GetOrAdd("item").MakeDict();
    ref.SetString("name", Text(item.name));
    ref.SetString("qualifier", Text(item.qualifier));
    ref.SetInt64("value", static_cast<i64>(item.value));
    ref.SetBool("flag", item.flag);
    entry.SetBool("set", true);
    if (const DyeingComponent* dye = GetDyeingComponent(&e)) entry.SetString("dye", dye->GetDyeName());
    if (CarSnapshot().coverName) {
      DictArray& covers = entry.GetOrAddArray("covers");
      for (u32 i = 0; i < 2; ++i) covers.Append().SetString(CarSnapshot().coverName(e, i));
    }
    entry.SetInt("weapon_group", static_cast<i32>(WeaponGroupComponent::GetGroup(&e)));
    if (CarPowerParts().component)
      if (const PowerComponent* power = CarPowerParts().component(&e)) entry.SetBool("power", power->on);
    if (kind != kNoSocket) {
      DictArray& link = entry.GetOrAddArray("link");
      link.Append().SetInt(kind);
      link.Append().SetInt(index);
      link.Append().SetInt(parent);
    }
    const Transform& t = e.GetTransform();
    const Vec3 p = root.InverseTransformPoint(t.position);
    const Quat q = root.rotation.Conjugate() * t.rotation;
    DictArray& position = entry.GetOrAddArray("position");
    for (f32 v : {p.x, p.y, p.z}) position.Append().SetFloat(v);
    DictArray& rotation = entry.GetOrAddArray("rotation");
    for (f32 v : {q.x, q.y, q.z, q.w}) rotation.Append().SetFloat(v);
    entry.SetBool("mirrored", t.scale.x < 0.0f);
    // What hangs on its sockets: an entry each, except on sockets of kind 2, which are only visited.
    if (const PartSocketsComponent* sockets = PartSocketsComponentType::Get(&e)) {
      for (u32 g = 0; g < kSocketRowCount; ++g) {
        for (u32 i = 0; i < sockets->SocketCount(g); ++i) {
          EngineEntity* child = sockets->GetSocketEntity(g, i);
          if (!child) continue;
          if (sockets->Socket(g, i)->kind == 2) {
            if (!Visited(child->Handle())) visited.PushBack(child->Handle());
            continue;
          }
          Append(*child, static_cast<u8>(sockets->Socket(g, i)->kind), static_cast<u8>(i), self);
        }
      }
    }
    return true;
  }
  // A new part entry walked from `e`; dropped again when the walk had reached `e` before.
  void Append(EngineEntity& e, u8 kind, u8 index, u8 parent) {
    DictArray& parts = design.GetOrAddArray("parts");
    const u32 at = parts.Size();
    Dict& entry = parts.Append().MakeDict();
    const u8 self = static_cast<u8>(at < kNoSocket ? at : kNoSocket - 1);
    if (!Run(e, kind, index, parent, self, entry)) design.GetOrAddArray("parts").RemoveAt(at);
  }
};
}  // namespace cardesignsnapshot

using namespace cardesignsnapshot;

void Car::MakeDesignSnapshot(Dict& d) const {
  d = Dict();
  d.SetInt("kind", m_carClass);
  // The hero the car rides with, unless a hook answers for it.
  const char* hero = m_hero.def && m_hero.def->name ? NameTable::GetText(m_hero.def->name) : "";
  d.SetString("car_hero", CarSnapshot().heroName ? CarSnapshot().heroName(*this) : hero);
  d.SetInt("autonomous_groups", m_autonomousMask);
  d.SetInt("semi_autonomous_groups", m_semiAutonomousMask);
  TempMemoryScope scope;
  Vector<EntityHandle> visited(TempMemoryScope::Allocator());
  Transform root = GetTransform();
  root.position = GetTransform().TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
  root.scale = Vec3(1, 1, 1);
  Walk walk{d, root, visited};
  walk.Run(*const_cast<Car*>(this), kNoSocket, 0, kNoSocket, kNoSocket, d.GetOrAdd("chassis").MakeDict());
  for (u32 i = 0; i < m_parts.Size(); ++i)
    if (CarPart* p = PartAt(i)) walk.Append(*p, kNoSocket, 0, kNoSocket);
  DictArray& decals = d.GetOrAddArray("decals");
  CarSnapshotDecal decal;
  for (u32 i = 0; CarSnapshot().decalAt && CarSnapshot().decalAt(*this, i, &decal); ++i) {
    Dict& e = decals.Append().MakeDict();
    e.SetString("name", Text(decal.name));
    DictArray& a = e.GetOrAddArray("first");
    for (f32 v : {decal.first.x, decal.first.y, decal.first.z}) a.Append().SetFloat(v);
    DictArray& b = e.GetOrAddArray("second");
    for (f32 v : {decal.second.x, decal.second.y, decal.second.z}) b.Append().SetFloat(v);
    e.SetFloat("value", decal.value);
  }
}

void Car::FindFreeSocket(CarPart** part, u32* socket) const {
  CORE_CHECK(part && socket);
  if (!part || !socket) return;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* p = PartAt(i);
    const PartSocketsComponent* sockets = p ? PartSocketsComponentType::Get(p) : nullptr;
    if (!sockets) continue;
    // The socket's index counts through the three rows in order.
    u32 index = 0;
    bool found = false;
    for (u32 g = 0; g < kSocketRowCount && !found; ++g)
      for (u32 k = 0; k < sockets->SocketCount(g) && !found; ++k, ++index) found = sockets->IsSocketFree(g, k);
    if (found) {
      *part = p;
      *socket = index - 1;
    }
  }
}
