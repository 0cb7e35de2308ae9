/*
 * Lets a car tie itself to a cargo entity with a rope and let go again, and carries an entity's
 * usable state to a client. Spawn prepares the usable component and, on the authority, its
 * callback; a use then reaches OnUse, which either has AttachRope trace towards the car and build
 * a rope or detaches the existing one. The rope handle is the state that links one use to the
 * next. The free functions for the usable record keep writer and reader in step and also serve the
 * car launcher.
 */
#include "Game/WorldEntities/Cargo.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Services/CargoServices.h"

DURN_RTTI_CLASS(Cargo, AnimatedEntity);

namespace {

// The class is looked up by name, and a null entity or an unregistered class gives false. OnUse
// relies on the null case, as it passes the handle's result straight in.
bool IsCar(const EngineEntity* e) {
  const ClassDescriptor* car = ClassRegistry::FindByName("Car");
  return e && car && e->IsA(*car);
}

void OnCargoUsed(void*, EngineEntity& owner, EntityHandle user) {
  if (owner.IsA(Cargo::s_class)) static_cast<Cargo&>(owner).OnUse(user);
}

}  // namespace

void Cargo::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // An invalid script table is treated like a missing one, so the later steps test a single
  // pointer.
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  const char* hook = nullptr;
  if (t && t->GetString("hook_def", hook) && hook && *hook && EntityDefTable::Get()) {
    if (const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView(hook))))
      m_hookDef = static_cast<i32>(def->index);
  }
  if (!UsableComponentType::StorageOf(this)) return;
  UsableComponent* usable = UsableComponentType::GetOrAdd(this);
  if (t) usable->InitFromDef(*t, Def() ? Def()->Name() : StringView("n/a"));
  // Replicas have the component and its settings but no callback, so uses are acted on by the
  // authority alone.
  if (IsReplica()) return;
  usable->onUsed = &OnCargoUsed;
  bool assaultBomb = false;
  // An assault bomb starts with no player slot enabled.
  if (t && t->GetBool("is_assault_bomb", assaultBomb) && assaultBomb) usable->enabledMask = 0;
}

// Without a live rope the use attaches one. With a rope, only the car at its far end can release
// it; a use by another car changes nothing.
void Cargo::OnUse(EntityHandle user) {
  EngineEntity* car = EntityIdTable::Get(user);
  if (!IsCar(car) || car->IsRemoved()) return;
  EngineEntity* rope = EntityIdTable::Get(m_rope);
  if (!rope || rope->IsRemoved()) {
    // The stale handle is cleared first because AttachRope can fail, and then nothing else would
    // reset it.
    m_rope = kNoEntityHandle;
    AttachRope(car->GetTransform().position);
    return;
  }
  CargoServices* services = CargoServices::Get();
  if (services && services->FarEnd(*rope) == car) {
    services->Detach(*rope);
    m_rope = kNoEntityHandle;
  }
}

bool Cargo::AttachRope(const Vec3& target) {
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  const char* ropeDef = nullptr;
  if (!t || !t->IsValid() || !t->GetString("rope_def", ropeDef) || !ropeDef || !*ropeDef) return false;
  CargoServices* services = CargoServices::Get();
  PhysicsBodyMaker* maker = BodyMaker();
  if (!services || !maker || !maker->World() || !World()) return false;
  PhysicsQueryWorld level;
  level.physicsWorld = maker->World();
  const Vec3 from = m_transform.position;
  TraceHit hit;
  Physics::TraceLine(hit, level, from, target, nullptr, kRopeTraceMask, m_layerMask);
  // The rope needs something to hold on to. Testing this before CreateRope means a miss leaves no
  // loose rope entity behind.
  if (!hit.body && !hit.hitObject) return false;
  const Vec3 d = target - from;
  const f32 lengthSq = d.LengthSq();
  // Dividing by a length near zero is avoided: a target at the cargo's own position gives a
  // default vector. An offset of (3, 0, 4) has squared length 25 and gives (0.6, 0, 0.8).
  const Vec3 direction = lengthSq > 1e-12f ? d * (1.0f / std::sqrt(lengthSq)) : Vec3();
  EngineEntity* rope = services->CreateRope(*World(), StringView(ropeDef), m_layerMask);
  if (!rope) return false;
  services->AttachRope(*rope, *this, hit, direction, m_hookDef);
  m_rope = rope->Handle();
  return true;
}

void Cargo::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  WriteCargoState(stream, context.clientSlot);
}

bool Cargo::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  return ReadCargoState(stream, context.serverTime, g_FrameTimer.gameTime);
}

void Cargo::WriteCargoState(BitStreamDelta& stream, i32 clientSlot) const {
  WriteCargoUsableState(stream, UsableComponentType::Get(this), clientSlot);
}

// One byte says whether a record follows, so a client that may not use the entity gets just the 0.
// ReadCargoUsableState depends on this layout.
void WriteCargoUsableState(BitStreamDelta& stream, const UsableComponent* usable, i32 clientSlot) {
  if (!usable || !usable->IsUsableBy(clientSlot)) {
    stream.WriteU8Sticky(0);
    return;
  }
  stream.WriteU8Sticky(1);
  usable->WriteNetState(clientSlot, stream);
}

bool ReadCargoUsableState(BitStreamDelta& stream, f64 serverTime, f64 localNow, UsableComponent* (*usable)(void* user),
                          void* user, bool* presentOut) {
  const u8 present = stream.ReadU8Sticky();
  if (stream.failed) return false;
  // Reported before the early return, so a caller can tell an absent record from one that was
  // read; both return true. The car launcher uses this to drop its component.
  if (presentOut) *presentOut = present != 0;
  if (!present) return true;
  UsableComponent* component = usable(user);
  if (!component) {
    // No component to hold it: the state is read past so that the rest of the record stays in step.
    UsableComponent scratch;
    return scratch.ReadNetState(stream, serverTime, localNow);
  }
  return component->ReadNetState(stream, serverTime, localNow);
}

bool Cargo::ReadCargoState(BitStreamDelta& stream, f64 serverTime, f64 localNow) {
  const bool ok = ReadCargoUsableState(
      stream, serverTime, localNow,
      [](void* self) -> UsableComponent* {
        auto* cargo = static_cast<Cargo*>(self);
        return UsableComponentType::StorageOf(cargo) ? UsableComponentType::GetOrAdd(cargo) : nullptr;
      },
      this);
  if (!ok) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: cargo state record refused", static_cast<int>(name.len), name.ptr);
  }
  return ok;
}
