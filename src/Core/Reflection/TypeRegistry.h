// The type registry: every named type of the program, keyed by the 64-bit name hash, and the static
// list through which modules declare their types.
//
// `FindOrCreate` never fails: a type named before its own declaration ran gets an empty record that
// the declaration fills later. Records are never removed. The registry takes its own lock, so lookups
// may come from any thread; declarations run on the main thread.
//
// Declaration list: each declared type has one static `TypeDeclNode` pushed at the head of
// `TypeDeclListHead` before the entry point. `CmdSystem::Init` resets the class registry and then runs
// every node's callback with the global registry, newest first, consuming the list. A lookup made
// before that (a static initialiser of another module) runs a still-pending declaration of the type it
// asks for first, so static initialisation order does not matter.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeKey.h"

class TypeRegistry;

// Declares one type in the registry and returns its record.
using DeclareFieldsCallback = TypeInfo* (*)(TypeRegistry& registry);

struct TypeDeclNode {
  DeclareFieldsCallback declare;
  TypeKey key;
  TypeDeclNode* next;
  // Owned by the registry: the record the declaration returned, and whether it ran.
  TypeInfo* declared;
  u32 state;

  // Pushes the node at the head of the declaration list.
  void Link();
};
extern TypeDeclNode* TypeDeclListHead;

// A static declaration: fills its node and links it.
//   static TypeDeclaration s_decl(&DeclareMyType, TypeKey::Make("MyType", sizeof(MyType)));
struct TypeDeclaration : TypeDeclNode {
  TypeDeclaration(DeclareFieldsCallback cb, TypeKey k);
};

class TypeRegistry {
 public:
  TypeRegistry();
  ~TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  // The process-wide registry, made on first use and kept for the whole run.
  static TypeRegistry& Global();

  // The record of the key's name: found by hash and exact name, else created with the key's name,
  // hash, size2 as size and size as value size, and no fields, bases, enumeration or description.
  TypeInfo* FindOrCreate(const TypeKey& key);
  TypeInfo* FindOrCreate(const char* name, u32 size, u32 size2);
  TypeInfo* FindOrCreate(const char* name, u32 size) { return FindOrCreate(name, size, size); }
  // Lookups without creation; null when absent.
  TypeInfo* FindByName(StringView name);
  TypeInfo* FindByHash(u64 hash);

  // Makes an enumeration record from the declarations, attaches it to the key's type and sets the
  // kinds (`enumKind` on the enumeration: bit 1 a set of flags). Returns the type.
  TypeInfo* DeclareEnum(const TypeKey& key, const EnumValueDecl* decls, u32 count, TypeInfo* underlying,
                        u32 enumKind = 0);

  // Built-in records.
  TypeInfo* UInt32Type() const { return m_uint32; }
  TypeInfo* UInt8Type() const { return m_uint8; }
  TypeInfo* Int32Type() const { return m_int32; }

  u32 Count() const { return m_types.Size(); }
  TypeInfo* At(u32 i) const { return m_types[i]; }

  // Runs the declarations of the list starting at `head` that have not run yet, in list order.
  void Declare(TypeDeclNode* head);
  // Detaches the global list and declares it into the global registry (what CmdSystem::Init runs).
  static void DeclarePending();

 private:
  TypeInfo* Find(u64 hash, StringView name) const;
  TypeInfo* Create(const TypeKey& key, u32 nameLength);
  void RunPendingFor(u64 hash, StringView name);

  mutable CriticalSection m_lock;
  Vector<TypeInfo*> m_types;
  HashIndex m_index;  // low 32 bits of the name hash -> position in m_types
  Vector<EnumInfo*> m_enums;
  TypeInfo* m_uint32 = nullptr;
  TypeInfo* m_uint8 = nullptr;
  TypeInfo* m_int32 = nullptr;
};
