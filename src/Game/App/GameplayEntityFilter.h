// The map-entity filter of each gameplay: maps of gameplays that share a filter show the same tagged
// map entities. Rebuilt from the script table "GameplayDef" (an entry's "filter" text, else its own
// key) on every definition load, emptied on unload. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

class ScriptTable;

namespace GameplayEntityFilter {
struct Pair {
  SharedString gameplay;
  SharedString filter;
};

// Rebuilds the list from the globals' "GameplayDef" (ERROR and an empty list when it is missing).
void Rebuild(const ScriptTable& globals);
void Clear();
// The filter name of a gameplay: its pair's filter, or the gameplay name itself without one.
StringView FilterOf(StringView gameplay);
// The pairs in the order the table iterated.
const Vector<Pair>& Pairs();
}  // namespace GameplayEntityFilter
