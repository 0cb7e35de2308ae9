/*
 * Creates, finds, thinks and deletes a world's entities. An entity's handle index is its bit in
 * the four sets and its entry in the name and guid indexes, so the parts meet through that number.
 * CreateEntity builds the object, gives it a handle, registers it and then spawns it. Deletion
 * takes two steps: RemoveEntity hides the entity from lookups and marks it, and
 * SweepPendingDeletes later drops its components, frees the handle and destroys the object.
 * UpdateThinks runs one pass per world, and Clear empties the container at once.
 */
#include "Engine/Entity/EntityContainer.h"

#include <xxhash.h>

#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"

u32 EntityNameHash(StringView name) { return Fnv1a32(name); }
u32 EntityGuidHash(const Guid& guid) { return static_cast<u32>(XXH3_64bits(guid.bytes, sizeof(guid.bytes))); }

namespace {
StringView NameOf(u32 nameId) {
  return nameId ? StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)) : StringView();
}
// The sets name handle indices: the entity in that index's slot.
EngineEntity* EntityAtIndex(u32 index) { return EntityIdTable::EntityAt(index); }
}  // namespace

EntityContainer::EntityContainer(EntityWorld* world)
    : m_world(world), m_nameIndex(kNameBuckets), m_guidIndex(kGuidBuckets) {
  m_nameIndex.ResizeChain(kNameBuckets);
  m_guidIndex.ResizeChain(kGuidBuckets);
  // Room for the handle indices of a busy battle (a bit each), so that spawning a shot or a drone
  // after the start does not grow the sets.
  for (HierBitSet* set : {&m_alive, &m_think, &m_pendingDelete, &m_removeAfterThink}) set->Reserve(kReservedIndices);
}

// With entities still alive, Clear reads the storages through m_world, so a world that is set must
// still be usable here.
EntityContainer::~EntityContainer() { Clear(); }

// ==== creation ====

void EntityContainer::DestroyObject(EngineEntity* entity) { Rtti::Destroy(entity); }

// Returns null on a failure before registration, when there is nothing to undo but the object
// itself. After that the entity is returned even if Spawn removed it, so a caller may get one that
// already waits for the sweep.
EngineEntity* EntityContainer::CreateEntity(const EntityDef* def, const ClassDescriptor& requiredClass,
                                            const Guid& guid, u32 nameId, u32 layerMask, const XmlNode* xml,
                                            const Transform& transform, u32 flags, const u32* networkId,
                                            bool levelEntity) {
  CORE_CHECK(def && def->classRecord);
  const StringView defName = def->Name();
  const int defLen = static_cast<int>(defName.len);
  // Entities waiting for the sweep still count towards the limit, as m_liveCount falls only when
  // they are destroyed.
  if (m_liveCount >= kMaxLiveEntities) {
    CORE_LOG(LOG_ERROR, "EntityContainer: Reached maximum entities (%d). Last entity '%.*s'", kMaxLiveEntities, defLen,
             defName.ptr);
    return nullptr;
  }
  const ClassDescriptor& cls = *def->classRecord;
  if (!cls.IsA(requiredClass)) {
    CORE_LOG(LOG_ERROR, "CreateEntity: incorrect target class type '%s' for entityDef '%.*s'", requiredClass.Name(),
             defLen, defName.ptr);
    return nullptr;
  }
  RttiBase* object = cls.Create();
  if (!object) {
    CORE_LOG(LOG_ERROR, "CreateEntity: could create entity of class '%s' for entityDef '%.*s'", cls.Name(), defLen,
             defName.ptr);
    return nullptr;
  }
  // The class test above covers only requiredClass, which need not derive from EngineEntity; the
  // cast below relies on this one.
  if (!object->IsA(EngineEntity::s_class)) {
    CORE_LOG(LOG_ERROR, "CreateEntity: object of class '%s' for entityDef '%.*s' is not Entity", cls.Name(), defLen,
             defName.ptr);
    Rtti::Destroy(object);
    return nullptr;
  }
  EngineEntity* e = static_cast<EngineEntity*>(object);
  e->m_def = def;
  e->m_guid = guid;
  e->m_layerMask = layerMask;
  e->m_world = m_world;
  // Id 0 keeps whatever name the object got when it was made.
  if (nameId) e->m_name = nameId;
  if (levelEntity) e->m_setupFlags |= ENTITY_SETUP_LEVEL;
  if (flags & ENTITY_CREATE_BACKGROUND_MODEL) e->m_setupFlags |= ENTITY_SETUP_BACKGROUND_MODEL;
  e->m_handle = EntityIdTable::Allocate(e);
  if (e->m_handle == kNoEntityHandle) {
    CORE_LOG(LOG_ERROR, "CreateEntity: could allocate EntityId for class '%s' for entityDef '%.*s'", cls.Name(), defLen,
             defName.ptr);
    DestroyObject(e);
    return nullptr;
  }
  // Registered before Spawn, so that lookups by name, guid and class already find the entity while
  // it spawns.
  RegisterEntity(e);
  if (m_world && m_world->NetworkSystem() && def->networkKind == 1 && layerMask != 2 &&
      !(flags & ENTITY_CREATE_NO_NETWORK_ID))
    GiveNetworkId(e, networkId, levelEntity);
  e->m_creationMode = u8(flags & 3u);
  e->Spawn(transform, def->scriptTable, xml);
  // Spawn may remove the entity. Removal only marks it, so the pointer can still be asked, but a
  // removed entity gets no physics and is not announced to the network.
  if (!(flags & ENTITY_CREATE_NO_PHYSICS) && !e->IsRemoved()) e->InitPhysics();
  if (e->m_networkId != kNoNetworkId && !e->IsRemoved() && EngineEntity::s_networkHooks.entityCreated)
    EngineEntity::s_networkHooks.entityCreated(e);
  return e;
}

// Outside a battle client a given id is ignored and the entity is added with kNone. On a client
// the given id is used, with 0 for the level argument even for a level entity; a level entity
// without one is added with kNone and 1. Both client cases make the entity a replica, and a client
// entity that is neither is fatal.
void EntityContainer::GiveNetworkId(EngineEntity* e, const u32* networkId, bool levelEntity) {
  e->m_levelFlag = levelEntity ? 1 : 0;
  const u32 given = networkId ? *networkId : EntityList::kNone;
  if (!EngineFlags::IsBattleClient()) {
    EntityList::AddForceId(e, EntityList::kNone, levelEntity ? 1 : 0);
  } else if (given != EntityList::kNone) {
    EntityList::AddForceId(e, given, 0);
    e->m_stateFlags |= ENTITY_REPLICA;
  } else if (levelEntity) {
    EntityList::AddForceId(e, EntityList::kNone, 1);
    e->m_stateFlags |= ENTITY_REPLICA;
  } else {
    StaticString512_t text;
    CORE_LOG(LOG_FATAL, "CreateEntity: Client. Try to spawn network entity w/o specified networkId. %s",
             e->Describe(text));
    CORE_TRAP();
  }
}

// A missing Name attribute is allowed and leaves the entity unnamed, while an empty one is
// refused. The guid must be non-null and not in use; a removed entity gives up its guid at once,
// so it can be loaded again before the sweep.
EngineEntity* EntityContainer::ReadEntityFromXml(const XmlNode& element, const EntityDef* def, const u32* networkId) {
  u32 nameId = 0;
  if (element.HasAttribute("Name")) {
    const char* name = element.GetAttribute("Name");
    if (!*name) {
      CORE_LOG(LOG_ERROR, "EntityContainer::ReadEntityFromXml: No name for the entity");
      return nullptr;
    }
    nameId = NameTable::Intern(StringView(name));
  }
  const Guid guid = Guid::FromString(StringView(element.GetAttribute("Guid")));
  if (guid.IsNull()) {
    CORE_LOG(LOG_ERROR, "EntityContainer::ReadEntityFromXml: Null guid for the Entity '%s'",
             nameId ? NameTable::GetText(nameId) : "n/a");
    return nullptr;
  }
  if (FindEntityByGuid(guid)) {
    CORE_LOG(LOG_ERROR,
             "EntityContainer::ReadEntityFromXml: Attempting to load object '%s' but an object with this guid already "
             "exists!",
             Guid::ToString(guid).c_str());
    return nullptr;
  }
  u32 layerMask = 3;
  if (!EngineFlags::EditorMode()) {
    if (XmlTextIsTrue(element.GetAttribute("hideInCinematic"))) layerMask = 1;
  }
  return CreateEntity(def, EngineEntity::s_class, guid, nameId, layerMask, &element, Transform::Identity(), 0,
                      networkId, true);
}

// Adds to the name and guid indexes under the same conditions as EraseName and EraseGuid remove:
// id 0 and a null guid have no entry.
void EntityContainer::RegisterEntity(EngineEntity* e) {
  const u32 index = EntityHandleIndex(e->m_handle);
  if (index >= m_alive.Size()) ResizeSets(index + 1);
  m_alive.Set(index);
  ++m_liveCount;
  if (e->IsThinkEnabled()) m_think.Set(index);
  if (e->m_name) m_nameIndex.Add(EntityNameHash(NameOf(e->m_name)), index);
  if (!e->m_guid.IsNull()) m_guidIndex.Add(EntityGuidHash(e->m_guid), index);
  AddToClassLists(e);
}

// The four sets keep one length, so a bounds test against one of them holds for the others.
void EntityContainer::ResizeSets(u32 n) {
  m_alive.Resize(n);
  m_think.Resize(n);
  m_pendingDelete.Resize(n);
  m_removeAfterThink.Resize(n);
}

// An index past the end belongs to no registered entity. Skipping it loses nothing, as
// RegisterEntity reads the think state from the entity itself.
void EntityContainer::SetThinkBit(u32 index, bool on) {
  if (index >= m_think.Size()) return;
  m_think.Assign(index, on);
}

// The removal happens at the end of a think pass; a mark made between passes waits for the end of
// the next one.
void EntityContainer::RemoveAfterThink(EngineEntity* e) {
  const u32 index = EntityHandleIndex(e->m_handle);
  if (index < m_removeAfterThink.Size()) m_removeAfterThink.Set(index);
}

// ==== removal ====

void EntityContainer::EraseName(u32 nameId, EntityHandle handle) {
  if (!nameId) return;
  const u32 hash = EntityNameHash(NameOf(nameId));
  for (u32 i = m_nameIndex.First(hash); i != HashIndex::kNone; i = m_nameIndex.Next(i)) {
    // The index holds bare slot numbers, so the full handle is rebuilt from the slot's present
    // generation: generation 3 in slot 5 gives 0x03000005. An entry goes only if that matches the
    // caller's handle.
    if (((u32(EntityIdTable::Generation(i)) << 24) | i) == handle) {
      m_nameIndex.Remove(hash, i);
      return;
    }
  }
}

void EntityContainer::EraseGuid(const Guid& guid, EntityHandle handle) {
  if (guid.IsNull()) return;
  const u32 hash = EntityGuidHash(guid);
  for (u32 i = m_guidIndex.First(hash); i != HashIndex::kNone; i = m_guidIndex.Next(i)) {
    if (((u32(EntityIdTable::Generation(i)) << 24) | i) == handle) {
      m_guidIndex.Remove(hash, i);
      return;
    }
  }
}

void EntityContainer::RemoveEntity(EngineEntity* e) {
  // Clear empties the sets and indexes as a whole, so only the network id needs care here; while
  // the entity list is resetting, the id is dropped without touching the list.
  if (m_clearing) {
    if (EntityList::Resetting())
      e->m_networkId = kNoNetworkId;
    else if (e->m_networkId != kNoNetworkId)
      EntityList::Remove(e);
    return;
  }
  const u32 index = EntityHandleIndex(e->m_handle);
  m_pendingDelete.Set(index);
  if (e->m_handle != kNoEntityHandle) m_think.Clear(index);
  if (e->m_networkId != kNoNetworkId) EntityList::Remove(e);
  // The name and guid are free for reuse from here on. The alive bit and the class lists keep the
  // entity until the sweep, so GetEntitiesOfClass can still return removed entities.
  EraseName(e->m_name, e->m_handle);
  EraseGuid(e->m_guid, e->m_handle);
}

void EntityContainer::SweepPendingDeletes() {
  if (!m_pendingDelete.Any()) return;
  // Saved and restored so that a sweep started inside another does not end the outer one's state.
  const bool wasSweeping = m_sweeping;
  m_sweeping = true;
  bool mayShrink = false;
  // The walk reads each word of the set once and clears each bit as it goes, so the sweep needs no
  // copy (and no allocation); an entity removed by a destructor meanwhile is swept now when its word
  // is still ahead, else next time.
  m_pendingDelete.ForEach([&](u32 index) {
    m_pendingDelete.Clear(index);
    EngineEntity* e = EntityAtIndex(index);
    CORE_CHECK(e);
    if (e == m_designated) m_designated = nullptr;
    for (u32 word = 0; word < 2; ++word) {
      // A copy of the presence bits, since each Remove clears its bit in the entity. Bit 3 of word
      // 1 is kind 64 + 3 = 67.
      u64 bits = e->m_components[word];
      while (bits) {
        const u32 kind = word * 64 + static_cast<u32>(__builtin_ctzll(bits));
        bits &= bits - 1;
        // Storages may find the record by the entity's handle, so components go before the handle
        // is freed.
        if (ComponentStorage* s = m_world ? m_world->Storage(kind) : nullptr) s->Remove(e);
      }
    }
    CORE_CHECK(e->m_networkId == kNoNetworkId);
    if (index + 1 >= m_alive.Size()) mayShrink = true;
    m_alive.Clear(index);
    m_think.Clear(index);
    m_removeAfterThink.Clear(index);
    // Asks the entity for its class, so it must come before DestroyObject.
    RemoveFromClassLists(e);
    if (index < EntityIdTable::SlotCount()) EntityIdTable::Free(index);
    DestroyObject(e);
    --m_liveCount;
  });
  // Shrinks only after the walk, which reads a set that this resizes. With 40 as the last live
  // index the sets keep 41 bits. An entity still waiting for a sweep has its alive bit, so its
  // pending bit is not cut off.
  if (mayShrink) {
    const i64 last = m_alive.FindLast();
    ResizeSets(last == HierBitSet::kNone ? 0 : static_cast<u32>(last) + 1);
  }
  m_sweeping = wasSweeping;
}

void EntityContainer::Clear() {
  m_clearing = true;
  m_events.Clear();
  if (!m_alive.Any()) {
    m_clearing = false;
    return;
  }
  m_alive.ForEach([&](u32 index) {
    EngineEntity* e = EntityAtIndex(index);
    if (e && !e->IsRemoved()) e->Remove();
  });
  m_sweeping = true;
  // DropAll looks up owners by handle to clear their presence bits, so it must run before the
  // handles are freed below.
  if (m_world)
    for (const EntityWorldComponentStorages::Entry& s : m_world->Storages().all) s.storage->DropAll();
  m_alive.ForEach([&](u32 index) {
    EngineEntity* e = EntityAtIndex(index);
    if (index < EntityIdTable::SlotCount()) EntityIdTable::Free(index);
    if (e) DestroyObject(e);
  });
  m_liveCount = 0;
  ResizeSets(0);
  m_designated = nullptr;
  // The lists lose their entities but stay registered, so the container can be filled again.
  for (ClassList& l : m_classLists) l.entities.Clear();
  m_nameIndex.Clear();
  m_guidIndex.Clear();
  m_clearing = false;
  m_sweeping = false;
}

// ==== lookups ====

EngineEntity* EntityContainer::FindFirstByName(StringView name) {
  ++m_nameLookups;
  if (name.empty()) return nullptr;
  // Different names can share a chain, so the text is compared as well as the hash.
  for (u32 i = m_nameIndex.First(EntityNameHash(name)); i != HashIndex::kNone; i = m_nameIndex.Next(i)) {
    EngineEntity* e = EntityAtIndex(i);
    if (e && NameOf(e->m_name) == name) return e;
  }
  return nullptr;
}

EngineEntity* EntityContainer::FindEntityByName(StringView name, const ClassDescriptor& cls) {
  ++m_nameLookups;
  if (name.empty()) return nullptr;
  for (u32 i = m_nameIndex.First(EntityNameHash(name)); i != HashIndex::kNone; i = m_nameIndex.Next(i)) {
    EngineEntity* e = EntityAtIndex(i);
    // An entity with the right name but another class does not end the search; a later namesake
    // may fit.
    if (e && NameOf(e->m_name) == name && e->GetClass()->IsA(cls)) return e;
  }
  return nullptr;
}

EngineEntity* EntityContainer::FindEntityByGuid(const Guid& guid) {
  ++m_guidLookups;
  if (guid.IsNull()) return nullptr;
  for (u32 i = m_guidIndex.First(EntityGuidHash(guid)); i != HashIndex::kNone; i = m_guidIndex.Next(i)) {
    EngineEntity* e = EntityAtIndex(i);
    if (e && e->m_guid == guid) return e;
  }
  return nullptr;
}

void EntityContainer::RenameEntity(EngineEntity* e, u32 nameId) {
  // A removed entity has already left the name index; adding it again would leave an entry that
  // the sweep does not erase.
  CORE_CHECK(!e->IsRemoved());
  if (nameId == e->m_name) return;
  EraseName(e->m_name, e->m_handle);
  e->m_name = nameId;
  if (nameId) m_nameIndex.Add(EntityNameHash(NameOf(nameId)), EntityHandleIndex(e->m_handle));
}

namespace {
// Folds only ASCII letters; an empty prefix matches every text.
bool StartsWithNoCase(StringView text, StringView prefix) {
  if (text.len < prefix.len) return false;
  for (u32 i = 0; i < prefix.len; ++i) {
    char a = text.ptr[i], b = prefix.ptr[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The decimal integer at the start of text: blanks skipped, an optional sign, digits; 0 without.
constexpr i64 kMaxNameCount = i64(1) << 62;
i64 LeadingInteger(StringView text) {
  u32 i = 0;
  while (i < text.len && (text.ptr[i] == ' ' || text.ptr[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.len && (text.ptr[i] == '+' || text.ptr[i] == '-')) negative = text.ptr[i++] == '-';
  i64 v = 0;
  for (; i < text.len && text.ptr[i] >= '0' && text.ptr[i] <= '9'; ++i) {
    // Held below 2^62: the magnitude plus one stays a 64-bit count whatever digits a name carries.
    v = v > (kMaxNameCount - 9) / 10 ? kMaxNameCount : v * 10 + (text.ptr[i] - '0');
  }
  return negative ? -v : v;
}
}  // namespace

// One more than the highest number after the prefix, ignoring case and sign; gaps are not filled.
// For "Door_" with "Door_3", "door_-7" and "Door_x" the values are 3, 7 and 0, giving "Door_8".
// Entities waiting for the sweep count too.
String EntityContainer::MakeUniqueName(StringView prefix) const {
  i64 n = 1;
  m_alive.ForEach([&](u32 index) {
    const EngineEntity* e = EntityAtIndex(index);
    if (!e || !e->m_name) return;
    const StringView name = NameOf(e->m_name);
    if (!StartsWithNoCase(name, prefix)) return;
    const i64 value = std::llabs(LeadingInteger(StringView(name.ptr + prefix.len, name.len - prefix.len)));
    if (value >= n) n = value + 1;
  });
  String out(prefix);
  out.AppendFormat("%lld", static_cast<long long>(n));
  return out;
}

// ==== class lists ====

void EntityContainer::RegisterClassLists(const ClassDescriptor* const* classes, u32 count) {
  // Entities join the lists only when registered, so a list made later would lack those already
  // alive.
  CORE_CHECK(m_liveCount == 0 && m_classLists.Empty());
  for (u32 i = 0; i < count; ++i) {
    ClassList l{classes[i], {}};
    l.entities.Reserve(4);
    m_classLists.PushBack(std::move(l));
  }
}

// Null means that the class has no list of its own, unlike an empty list. A list also holds
// entities of derived classes, and its order changes on removal.
const Vector<EngineEntity*>* EntityContainer::GetEntitiesOfClass(const ClassDescriptor& cls) const {
  for (const ClassList& l : m_classLists)
    if (l.cls->Id() == cls.Id()) return &l.entities;
  return nullptr;
}

void EntityContainer::KeepRoomInClassList(const ClassDescriptor& cls, u32 count) {
  for (ClassList& l : m_classLists)
    if (l.cls->Id() == cls.Id() && l.entities.Capacity() < count) l.entities.Reserve(count);
}

void EntityContainer::AddToClassLists(EngineEntity* e) {
  for (ClassList& l : m_classLists)
    if (e->GetClass()->IsA(*l.cls)) l.entities.PushBack(e);
}

void EntityContainer::RemoveFromClassLists(EngineEntity* e) {
  for (ClassList& l : m_classLists) {
    if (!e->GetClass()->IsA(*l.cls)) continue;
    for (u32 i = 0; i < l.entities.Size(); ++i) {
      if (l.entities[i] != e) continue;
      // The last entity fills the gap: removing A from A, B, C leaves C, B.
      l.entities[i] = l.entities.Back();
      l.entities.PopBack();
      break;
    }
  }
}

// ==== think pass ====

void EntityContainer::ThinkEntity(EntityContainer& container, EngineEntity* e, f32 dt) {
  const i32 frame = static_cast<i32>(g_FrameTimer.frameCounter);
  if (e->m_lastThinkFrame == frame) return;
  // Stamped before the parent is visited, so an entity reached both by its own bit and through
  // children thinks once a frame, and a loop of parents ends.
  e->m_lastThinkFrame = frame;
  if (e->m_thinkDelay < 0.000001f) {
    // The parent thinks first, so the child sees its state of this frame. The child's flag is
    // tested afterwards because the parent may have switched it off.
    if (e->m_parent) ThinkEntity(container, e->m_parent, dt);
    if (e->IsThinkEnabled()) e->Think();
  }
  // Falls on every visit, so an entity with no delay stays below the limit and thinks each frame.
  // A delay of 0.05 with dt 0.02 goes to 0.03, 0.01 and -0.01, and the fourth visit thinks.
  e->m_thinkDelay -= dt;
}

void EntityContainer::RunThinkPass(f32 dt) {
  m_inThinkPass = true;
  {
    TempMemoryScope scope;
    HierBitSet snapshot(TempMemoryScope::Allocator());
    // Thinking changes m_think, so the pass walks a copy: an entity enabled meanwhile waits for
    // the next pass unless it is reached as a parent.
    snapshot = m_think;
    snapshot.ForEach([&](u32 index) {
      if (EngineEntity* e = EntityAtIndex(index)) ThinkEntity(*this, e, dt);
    });
  }
  m_removeAfterThink.ForEach([&](u32 index) {
    // Only starts the removal; the object lives until SweepPendingDeletes.
    if (EngineEntity* e = EntityAtIndex(index)) e->Remove();
  });
  m_removeAfterThink.ClearAll();
  m_inThinkPass = false;
}

void EntityContainer::UpdateThinks(f32 dt) {
  EntityIdTable::ResetLookups();
  // All worlds are reset before the first pass, since thinking in one world may look up entities
  // in another and those lookups must be counted.
  for (EntityWorld* w : EntityWorld::All()) {
    w->Container().m_nameLookups = 0;
    w->Container().m_guidLookups = 0;
  }
  for (EntityWorld* w : EntityWorld::All()) w->Container().RunThinkPass(dt);
}
