/*
 * Keeps commands first in a linked list that static constructors push onto, then in an array with
 * a hash index over the lower-cased names. BuildCommandTable moves the list into the array once,
 * and later definitions are appended to the array directly. A lookup follows the hash chain of a
 * name and compares the names themselves, since different names can share a hash. The array begins
 * in fixed storage and moves to the global heap when it is full.
 */
#include "Core/Console/CmdSystem.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Console/ConsoleText.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/TempMemory.h"

TypeDeclNode* TypeDeclListHead = nullptr;
void (*TypeDeclListWalk)() = nullptr;

namespace CmdSystem {

namespace {

constexpr u32 kFixedCommands = 512;

// Commands: the static list until the table is built, then the table (fixed storage, heap past it).
CmdRecord* s_commandList = nullptr;
bool s_tableBuilt = false;
CmdRecord s_fixedCommands[kFixedCommands];
CmdRecord* s_commands = s_fixedCommands;
u32 s_commandCount = 0;
u32 s_commandCapacity = kFixedCommands;
HashIndex s_commandIndex;

void AppendCommand(const CmdRecord& record) {
  if (s_commandCount == s_commandCapacity) {
    const u32 grown = s_commandCapacity * 2;
    auto* bigger = static_cast<CmdRecord*>(GlobalHeap::Alloc(sizeof(CmdRecord) * grown));
    // The index refers to commands by position, so it survives the move; pointers into the old
    // array do not.
    std::memcpy(static_cast<void*>(bigger), s_commands, sizeof(CmdRecord) * s_commandCount);
    if (s_commands != s_fixedCommands) GlobalHeap::Free(s_commands);
    s_commands = bigger;
    s_commandCapacity = grown;
  }
  CmdRecord& r = s_commands[s_commandCount];
  r = record;
  r.next = nullptr;
  s_commandIndex.Add(Fnv1a32Lower(r.name), s_commandCount);
  ++s_commandCount;
}

}  // namespace

void BuildCommandTable() {
  if (s_tableBuilt) return;
  // Stays set after FreeCommandTable, so a second call does nothing and later definitions still go
  // to the table.
  s_tableBuilt = true;
  // The list holds the newest definition first; the table keeps registration order.
  u32 n = 0;
  for (CmdRecord* r = s_commandList; r; r = r->next) ++n;
  TempMemoryScope scope;
  IAllocator* temp = TempMemoryScope::Allocator();
  const size_t bytes = sizeof(CmdRecord*) * (n ? n : 1);
  auto** order = static_cast<CmdRecord**>(temp->Allocate(bytes, alignof(CmdRecord*)));
  u32 i = n;
  // Filled from the back: definitions A, B, C are listed as C, B, A and come out as A, B, C.
  for (CmdRecord* r = s_commandList; r; r = r->next) order[--i] = r;
  for (i = 0; i < n; ++i) AppendCommand(*order[i]);
  temp->Free(order, bytes, alignof(CmdRecord*));
  s_commandList = nullptr;
}

void AddCommand(const CmdRecord& record) { AppendCommand(record); }

const CmdRecord* FindCommand(StringView name) {
  if (name.len == 0) return nullptr;
  for (u32 i = s_commandIndex.First(Fnv1a32Lower(name)); i != HashIndex::kNone; i = s_commandIndex.Next(i)) {
    const CmdRecord& r = s_commands[i];
    if (r.name.len == name.len && ConsoleText::EqualsNoCase(r.name.ptr, name.ptr, name.len)) return &r;
  }
  return nullptr;
}

u32 CommandCount() { return s_commandCount; }
const CmdRecord* CommandAt(u32 index) { return index < s_commandCount ? &s_commands[index] : nullptr; }

void FreeCommandTable() {
  if (s_commands != s_fixedCommands) GlobalHeap::Free(s_commands);
  s_commands = s_fixedCommands;
  s_commandCapacity = kFixedCommands;
  s_commandCount = 0;
  s_commandIndex.Free();
}

}  // namespace CmdSystem

// ---- static definitions ----

ConsoleCommand::ConsoleCommand(const char* name, CmdHandler handler, CmdCompleter completion) {
  CORE_CHECK(name != nullptr);
  record.name = StringView(name);
  record.handler = handler;
  record.completion = completion;
  if (CmdSystem::s_tableBuilt) {
    CmdSystem::AddCommand(record);
    return;
  }
  // Links the member itself, not a copy, so the object must live until the table is built.
  record.next = CmdSystem::s_commandList;
  CmdSystem::s_commandList = &record;
}
