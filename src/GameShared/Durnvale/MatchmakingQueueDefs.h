// The matchmaking queue definitions as the settings see them: the names of the defined queues and
// whether the definitions have been loaded. The game data definitions own the queues themselves and
// fill this list when they load; until then it is empty and not loaded.
//
// Game thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"

// What a check that needs the queues reports before they have loaded.
inline constexpr const char* kQueueDefsNotLoaded = "The matchmaking queue definitions are not loaded.\n";

namespace MatchmakingQueueDefs {

// Replaces the list and marks it loaded.
void Set(const Vector<SharedString>& names);
// Empties the list and marks it not loaded.
void Clear();
bool IsLoaded();
// Identity of interned names.
bool IsDefined(const SharedString& name);

}  // namespace MatchmakingQueueDefs
