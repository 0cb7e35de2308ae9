/*
 * Counts node runs per C++ class in a fixed open-addressed table keyed by the address of the
 * class's type_info. Note enters a class with its kind and name whether or not counting is on;
 * Count then raises only classes already entered, and only once Enable has set the flag. Sum and
 * ListTypes walk the whole table and pass over classes with no runs.
 */
#include "Game/AI/BehaviorRunFigures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/AI/BehaviorDebugRecorder.h"

namespace BehaviorRunFigures {

bool g_on = false;

namespace {

// One slot per node class, by its type's address; a few hundred classes at most.
struct Slot {
  const std::type_info* type = nullptr;
  const char* name = nullptr;
  u64 runs = 0;
  Kind kind = kTask;
};
constexpr u32 kSlots = 1024;
Slot s_slots[kSlots];

// The xor folds higher address bits into the index: 0x12340 gives 0x1234 ^ 0x4 = 0x1230, masked to
// slot 0x230. The mask needs kSlots to be a power of two.
u32 HashOf(const std::type_info* t) {
  const auto v = reinterpret_cast<uintptr_t>(t);
  return static_cast<u32>((v >> 4) ^ (v >> 14)) & (kSlots - 1);
}
Slot* Find(const std::type_info* t, bool add) {
  // Linear probing that wraps at the end. Slots are not emptied again, so the first empty one
  // proves the class absent; clearing single slots would break that.
  for (u32 i = HashOf(t), n = 0; n < kSlots; ++n, i = (i + 1) & (kSlots - 1)) {
    if (s_slots[i].type == t) return &s_slots[i];
    if (!s_slots[i].type) {
      if (!add) return nullptr;
      s_slots[i].type = t;
      return &s_slots[i];
    }
  }
  return nullptr;  // full: the class goes uncounted
}

bool FromFile(const BehaviorControllerRecord& r, const char* file) {
  return r.source && std::strstr(r.source, file);
}

}  // namespace

void Enable() {
  if (g_on) return;
  g_on = true;
  BehaviorDebugRecorder::AddWatcher();  // the links' evaluations come through the watchers' test
}

const char* KindName(u32 kind) {
  static const char* const names[kKinds] = {"composite", "decorator", "task",  "character",
                                            "squad",     "lua",       "query", "operator"};
  return kind < kKinds ? names[kind] : "?";
}

Kind KindOf(const BehaviorControllerRecord& r, bool function) {
  if (FromFile(r, "DvCharacterBehaviorNodes")) return kCharacter;
  if (FromFile(r, "EntitiesSquadBehaviorNodes")) return kSquad;
  if (function) return FromFile(r, "BehaviorOperatorNodes") ? kOperator : kQuery;
  if (r.type.kind == BehaviorNodeKind::Composite) return kComposite;
  if (r.type.kind == BehaviorNodeKind::Decorator) return kDecorator;
  return kTask;
}

void Note(const std::type_info& type, Kind kind, const char* name) {
  if (Slot* s = Find(&type, true)) {
    s->kind = kind;
    // The first name stays, and only its pointer is kept, so the text must outlive the table.
    if (!s->name) s->name = name;
  }
}

void Count(const std::type_info& type) {
  if (!g_on) return;
  if (Slot* s = Find(&type, false)) ++s->runs;
}

Totals Sum() {
  Totals t;
  for (const Slot& s : s_slots) {
    if (!s.type || !s.runs) continue;
    t.runs[s.kind] += s.runs;
    ++t.types[s.kind];
  }
  return t;
}

void ListTypes(char* out, u32 size) {
  if (!size) return;
  out[0] = '\0';
  u32 at = 0;
  for (const Slot& s : s_slots) {
    if (!s.type || !s.runs || at + 1 >= size) continue;
    const int n = std::snprintf(out + at, size - at, "%s%s:%llu", at ? "," : "", s.name ? s.name : "?",
                                static_cast<unsigned long long>(s.runs));
    // snprintf returns the uncut length, so the position is clamped: size 16, at 10, n 9 gives 15,
    // and the test above then skips the remaining slots.
    if (n > 0) at = std::min<u32>(at + static_cast<u32>(n), size - 1);
  }
}

}  // namespace BehaviorRunFigures
