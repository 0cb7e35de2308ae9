/*
 * Gives class descriptors their ids and finds or creates classes by the hash of their name. Static
 * initialisers fill descriptors and link script-method tables; Reset applies those tables, empties
 * the registry and registers the root, and RegisterClass then adds classes with their parents
 * first. A lookup goes from hash through the index to an id, which is the slot in the descriptor
 * table.
 */
#include "Core/ClassRegistry/ClassRegistry.h"

#include <cstring>

#include "Core/Containers/HashIndex.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Hash.h"

ClassDescriptor RttiBase::s_class;
void (*RttiBase::s_releaseScriptRef)(i32 ref) = nullptr;
// Constant-initialised, so registrations built during static initialisation of other sources can
// already push onto it.
ScriptMethodRegistration* ScriptMethodRegistrationHead = nullptr;

// Virtual table pointer, class pointer at offset 8, 4-byte script reference, padding;
// InitDescriptor records that 8.
static_assert(sizeof(RttiBase) == 24 && alignof(RttiBase) == 8);

namespace {

struct Registry {
  ClassDescriptor* table[ClassRegistry::kMaxClasses] = {};
  u32 count = 0;
  HashIndex index{ClassRegistry::kMaxClasses};  // name hash -> id
};

Registry& Reg() {
  static Registry s_registry;
  return s_registry;
}

// Fills the root's descriptor only; its id comes with registration.
const bool s_rttiBaseInit = (Rtti::InitClass<RttiBase>("RttiBase", nullptr), true);

void Unregister(ClassDescriptor* cd) {
  std::memset(cd->ids, 0, sizeof cd->ids);
  cd->ids[0] = ClassDescriptor::kUnregistered;
}

void ClearAll() {
  Registry& r = Reg();
  for (u32 i = 0; i < r.count; ++i) Unregister(r.table[i]);
  std::memset(r.table, 0, sizeof r.table);
  r.count = 0;
  if (r.index.IsAllocated()) r.index.Clear();
}

}  // namespace

const char* ClassDescriptor::Name() const { return NameTable::GetText(nameId); }
u64 ClassDescriptor::NameHash() const { return NameTable::GetHash(nameId); }

RttiBase::~RttiBase() {
  if (m_scriptRef != kNoScriptRef && s_releaseScriptRef) s_releaseScriptRef(m_scriptRef);
}

ScriptMethodRegistration::ScriptMethodRegistration(ClassDescriptor* c, const ScriptMethodDesc* m)
    : cls(c), methods(m), next(ScriptMethodRegistrationHead) {
  ScriptMethodRegistrationHead = this;
}

namespace Rtti {

u16 RegisterClass(ClassDescriptor* cd) {
  CORE_CHECK(cd != nullptr);
  Registry& r = Reg();
  if (r.count > 0 && cd->ids[0] != ClassDescriptor::kUnregistered) {
    // Already registered: the id must be its own.
    CORE_CHECK(cd->ids[0] < r.count && r.table[cd->ids[0]] == cd);
    return cd->ids[0];
  }
  // Parents first, so they get smaller ids, which the is-a scan relies on.
  if (cd->parent) RegisterClass(cd->parent);

  for (u32 i = 0; i < r.count; ++i) CORE_CHECK(r.table[i] != cd);
  CORE_CHECK(r.count < ClassRegistry::kMaxClasses);

  std::memset(cd->ids, 0, sizeof cd->ids);
  const u16 id = static_cast<u16>(r.count);
  cd->ids[0] = id;
  cd->reserved = 0;

  if (r.index.ChainSize() < r.count + 1) {
    // Doubles until above the count: with 32 classes registered, n becomes 64.
    u32 n = 32;
    while (n <= r.count) n <<= 1;
    r.index.ResizeChain(n);
  }
  // The index key is the low 32 bits of the hash; FindByHash compares all 64 to tell colliding
  // entries apart.
  r.index.Add(static_cast<u32>(NameTable::GetHash(cd->nameId)), id);
  r.table[id] = cd;
  ++r.count;

  u32 k = 1;
  // With root 0, parent 5 and own id 9 the list reads 9, 5, 0; a test for 7 stops at 5 and fails.
  for (const ClassDescriptor* a = cd->parent; a; a = a->parent) {
    CORE_CHECK(k <= ClassDescriptor::kMaxAncestors);
    cd->ids[k++] = a->ids[0];
  }
  return id;
}

void InitDescriptor(ClassDescriptor& cd, StringView name, u32 size, u32 alignment, ClassDescriptor* parent,
                    ClassFactory factory, IAllocator* allocator) {
  const u64 hash = HashBytes64(name);
  {
    LockGuard<CriticalSection> lock(NameTable::Lock());
    NameTable::InsertHashed(NameTable::Global(), &cd.nameId, name.ptr ? name.ptr : "", name.len, hash);
  }
  cd.objectSize = size;
  cd.alignment = alignment;
  cd.classPointerOffset = 8;
  cd.allocator = allocator;
  // Only the address is stored, so the parent's descriptor may still be unfilled at this point.
  cd.parent = parent;
  cd.reflectionType = nullptr;
  cd.scriptMethods = nullptr;
  cd.reserved = 0;
  cd.factory = factory;
}

void Destroy(RttiBase* obj) {
  if (!obj) return;
  // Fetched before the destructor ends the object's life; Free needs the same size and alignment
  // the factory allocated with.
  const ClassDescriptor* cd = obj->GetClass();
  obj->~RttiBase();
  AllocatorOrDefault(cd->allocator)->Free(obj, cd->objectSize, cd->alignment);
}

}  // namespace Rtti

namespace ClassRegistry {

void Reset() {
  (void)s_rttiBaseInit;
  // Newest node first: if a class has two tables, the one linked earlier is written last and
  // stays.
  for (ScriptMethodRegistration* n = ScriptMethodRegistrationHead; n; n = n->next) {
    if (n->cls) n->cls->scriptMethods = n->methods;
  }
  ScriptMethodRegistrationHead = nullptr;

  ClearAll();
  Registry& r = Reg();
  if (r.index.ChainSize() < kMaxClasses) r.index.ResizeChain(kMaxClasses);
  Rtti::RegisterClass(&RttiBase::s_class);
}

void Clear() { ClearAll(); }

ClassDescriptor* FindByHash(u64 hash) {
  Registry& r = Reg();
  for (u32 i = r.index.First(static_cast<u32>(hash)); i != HashIndex::kNone; i = r.index.Next(i)) {
    if (i < r.count && NameTable::GetHash(r.table[i]->nameId) == hash) return r.table[i];
  }
  return nullptr;
}

ClassDescriptor* FindByName(StringView name) { return FindByHash(HashBytes64(name)); }
ClassDescriptor* FindByName(const char* name) { return FindByName(StringView(name)); }

u32 Count() { return Reg().count; }

ClassDescriptor* Get(u16 id) {
  Registry& r = Reg();
  // The unregistered id 0xFFFF is beyond any count and gives null.
  return id < r.count ? r.table[id] : nullptr;
}

RttiBase* CreateByName(StringView name, const ClassDescriptor* family) {
  ClassDescriptor* cd = FindByName(name);
  if (!cd || !cd->factory) return nullptr;
  RttiBase* obj = cd->factory();
  if (!obj) return nullptr;
  // Tested on the finished object, so a wrong family still runs its constructor and destructor.
  if (family && !obj->IsA(*family)) {
    Rtti::Destroy(obj);
    return nullptr;
  }
  return obj;
}

}  // namespace ClassRegistry
