/*
 * Keeps one record per type name and fills the records from declarations linked before start-up. A
 * declaration runs when the start-up walk takes the list, or earlier when a lookup asks for its
 * name; the node's state word lets the callback run once, whichever comes first. Lookups follow a
 * hash index whose values are positions in the record vector, so both must grow together. No
 * callback runs while the registry holds its lock, since a callback is handed the registry and may
 * call back into it.
 */
#include "Core/Reflection/TypeRegistry.h"

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

enum : u32 { kPending = 0, kRunning = 1, kDone = 2 };

// kRunning is set before the callback, so a declaration that looks up its own type, directly or
// through a cycle of types, is not entered again. A missing callback ends as kDone with a null
// record.
void RunNode(TypeDeclNode* n, TypeRegistry& registry) {
  if (n->state != kPending) return;
  n->state = kRunning;
  n->declared = n->declare ? n->declare(registry) : nullptr;
  n->state = kDone;
}

// The start-up step CmdSystem::Init runs: the class registry is reset once (its script-method list is
// applied), then every type declaration linked so far is run.
void WalkTypeDeclarations() {
  // A repeated walk still declares nodes linked since the last one, but leaves the classes as they
  // are.
  static bool s_classesReset = false;
  if (!s_classesReset) {
    s_classesReset = true;
    ClassRegistry::Reset();
  }
  TypeRegistry::DeclarePending();
}

const bool s_walkInstalled = (TypeDeclListWalk = &WalkTypeDeclarations, true);

struct BuiltIn {
  const char* name;
  u32 size;
};
// The constructor looks up uint32_t, uint8_t and int32_t by name, so these rows must stay or their
// accessors return null.
constexpr BuiltIn kBuiltIns[] = {
    {"bool", 1},    {"char", 1},     {"int8_t", 1},  {"uint8_t", 1},  {"int16_t", 2}, {"uint16_t", 2},
    {"int32_t", 4}, {"uint32_t", 4}, {"int64_t", 8}, {"uint64_t", 8}, {"float", 4},   {"double", 8},
};

}  // namespace

void TypeDeclNode::Link() {
  (void)s_walkInstalled;
  next = TypeDeclListHead;
  TypeDeclListHead = this;
}

TypeDeclaration::TypeDeclaration(DeclareFieldsCallback cb, TypeKey k) {
  declare = cb;
  key = k;
  next = nullptr;
  declared = nullptr;
  state = kPending;
  // Linked last: once on the list the node can be run by a lookup, so its fields must be set by
  // then.
  Link();
}

static TypeRegistry* g_globalRegistry = nullptr;  // set once Global() has built it

TypeRegistry::TypeRegistry() : m_index(4096) {
  // Created directly: the constructor must not look at the declaration list (Global() is not set yet).
  for (const BuiltIn& b : kBuiltIns) {
    const TypeKey key = TypeKey::Make(b.name, b.size);
    Create(key, static_cast<u32>(std::strlen(b.name)));
  }
  m_uint32 = Find(HashBytes64(StringView("uint32_t")), "uint32_t");
  m_uint8 = Find(HashBytes64(StringView("uint8_t")), "uint8_t");
  m_int32 = Find(HashBytes64(StringView("int32_t")), "int32_t");
}

TypeRegistry::~TypeRegistry() {
  for (TypeInfo* t : m_types) {
    t->~TypeInfo();
    GlobalHeap::FreeSmall(t);
  }
  for (EnumInfo* e : m_enums) {
    e->~EnumInfo();
    GlobalHeap::FreeSmall(e);
  }
}

TypeRegistry& TypeRegistry::Global() {
  // Never destroyed: records are handed out for the whole run, static destructors included.
  alignas(TypeRegistry) static unsigned char s_storage[sizeof(TypeRegistry)];
  static TypeRegistry* s_registry = g_globalRegistry = new (s_storage) TypeRegistry();
  return *s_registry;
}

// Only the low 32 bits pick the chain, so entries with other hashes can turn up in it. The full
// hash is compared first, and the text settles equal hashes.
TypeInfo* TypeRegistry::Find(u64 hash, StringView name) const {
  for (u32 i = m_index.First(static_cast<u32>(hash)); i != HashIndex::kNone; i = m_index.Next(i)) {
    TypeInfo* t = m_types[i];
    if (t->Hash() == hash && StringView(t->Name()) == name) return t;
  }
  return nullptr;
}

TypeInfo* TypeRegistry::Create(const TypeKey& key, u32 nameLength) {
  // One small block: the record, then its own copy of the name (keys built at run time may point at
  // temporary text).
  void* block = GlobalHeap::AllocSmall(sizeof(TypeInfo) + nameLength + 1);
  char* name = static_cast<char*>(block) + sizeof(TypeInfo);
  std::memcpy(name, key.name, nameLength);
  name[nameLength] = 0;
  TypeInfo* t = new (block) TypeInfo(name, key.hash, key.size2, key.size);
  const u32 index = m_types.Size();
  m_types.PushBack(t);
  m_index.Add(static_cast<u32>(key.hash), index);
  return t;
}

void TypeRegistry::RunPendingFor(u64 hash, StringView name) {
  // Only before CmdSystem::Init has taken the list, and only for the global registry.
  if (!TypeDeclListHead || this != g_globalRegistry) return;
  for (TypeDeclNode* n = TypeDeclListHead; n; n = n->next) {
    if (n->state == kPending && n->key.hash == hash && n->key.name && StringView(n->key.name) == name) {
      RunNode(n, *this);
      return;
    }
  }
}

TypeInfo* TypeRegistry::FindOrCreate(const TypeKey& key) {
  CORE_CHECK(key.name != nullptr);
  const StringView name(key.name);
  // Inside a type's own declaration the node is already kRunning, so nothing runs here and the
  // record is found or created for the callback to fill.
  RunPendingFor(key.hash, name);
  LockGuard<CriticalSection> lock(m_lock);
  if (TypeInfo* t = Find(key.hash, name)) return t;
  return Create(key, name.len);
}

TypeInfo* TypeRegistry::FindOrCreate(const char* name, u32 size, u32 size2) {
  CORE_CHECK(name != nullptr);
  return FindOrCreate(TypeKey{name, HashBytes64(StringView(name)), size, size2, 0});
}

TypeInfo* TypeRegistry::FindByName(StringView name) {
  const u64 hash = HashBytes64(name);
  RunPendingFor(hash, name);
  LockGuard<CriticalSection> lock(m_lock);
  return Find(hash, name);
}

// Unlike FindByName this runs no pending declaration, so before the start-up walk a linked type
// may still give null.
TypeInfo* TypeRegistry::FindByHash(u64 hash) {
  LockGuard<CriticalSection> lock(m_lock);
  for (u32 i = m_index.First(static_cast<u32>(hash)); i != HashIndex::kNone; i = m_index.Next(i)) {
    if (m_types[i]->Hash() == hash) return m_types[i];
  }
  return nullptr;
}

TypeInfo* TypeRegistry::DeclareEnum(const TypeKey& key, const EnumValueDecl* decls, u32 count, TypeInfo* underlying,
                                    u32 enumKind) {
  TypeInfo* t = FindOrCreate(key);
  CORE_CHECK(underlying != nullptr);
  void* block = GlobalHeap::AllocSmall(sizeof(EnumInfo));
  EnumInfo* e = new (block) EnumInfo(decls, count, underlying);
  e->SetKind(enumKind);
  {
    LockGuard<CriticalSection> lock(m_lock);
    m_enums.PushBack(e);
  }
  t->SetEnum(e);
  return t;
}

void TypeRegistry::Declare(TypeDeclNode* head) {
  for (TypeDeclNode* n = head; n; n = n->next) RunNode(n, *this);
}

void TypeRegistry::DeclarePending() {
  TypeDeclNode* head = TypeDeclListHead;
  // Detached before the walk, so RunPendingFor finds no list during it: a type named by an earlier
  // callback gets an empty record, which its own node fills later.
  TypeDeclListHead = nullptr;
  Global().Declare(head);
}
