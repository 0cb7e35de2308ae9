// A joining client's quest lists of any form (the profile's "quests" object, here from JSON text): the
// reader keeps every list within its bounds, and what it accepts writes back to the same lists.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/QuestObserver.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
// The offsets table has kQuestSlotKinds + 1 positions that never decrease, the last within
// entries, so each neighbouring pair bounds a valid, possibly empty, range of entries.
void CheckBounds(const QuestList& list) {
  Require(list.entries.size() <= QuestObserver::kMaxQuestEntries);
  for (u32 k = 0; k < kQuestSlotKinds; ++k) Require(list.offsets[k] <= list.offsets[k + 1]);
  Require(list.offsets[kQuestSlotKinds] <= list.entries.size());
}
bool Same(const QuestList& a, const QuestList& b) {
  // Equal sizes must be settled first, since the loop below indexes both lists with one counter.
  if (a.entries.size() != b.entries.size() || std::memcmp(a.offsets, b.offsets, sizeof a.offsets) != 0) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const QuestListEntry& x = a.entries[i];
    const QuestListEntry& y = b.entries[i];
    if (!(x.name == y.name) || x.progress != y.progress || x.rewarded != y.rewarded || x.second != y.second)
      return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 16)) return 0;
  // A heap copy of exactly the input's length, without a terminator, lets a sanitizer build notice
  // a parser reading past the view.
  char* text = new char[size ? size : 1];
  std::memcpy(text, input, size);
  DictValue value;
  const bool parsed = ParseJSON(StringView(text, static_cast<u32>(size)), value, nullptr);
  // Freed before the parsed value is used, so a value still pointing into the text would show up
  // as a use after free.
  delete[] text;
  const Dict* dict = parsed ? value.AsDict() : nullptr;
  if (!dict) return 0;
  QuestObserver::QuestLists lists;
  const bool ok = QuestObserver::ReadQuestLists(*dict, lists);
  // The bounds are checked before the result is looked at: they hold for a refused read too.
  CheckBounds(lists.main);
  CheckBounds(lists.secondMain);
  CheckBounds(lists.further);
  Require(lists.furtherSet <= 1);
  if (!ok) return 0;
  Dict back;
  QuestObserver::WriteQuestList(lists.main, back, "main");
  QuestObserver::QuestLists again;
  Require(QuestObserver::ReadQuestLists(back, again));
  Require(Same(lists.main, again.main));
  return 0;
}
