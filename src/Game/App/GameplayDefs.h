// The gameplay definition set: the tables loaded together after the entity definitions, their file
// loaders run as task-graph tasks beside the main thread, one "loaded" flag raised by a final task
// once all have finished, the wait for it, the reset of the whole set and the checks of its entries.
//
// The set's tables as this program has them: the custom HUD marker definitions (a task). The other
// tables of the set (mob fight area presets, tyre and wheel-friction presets, pad feedback events,
// spells, timeline events, speeches, hangar visitors, HUD types, effect overrides) join the task list
// as their modules land; mob definitions, modifiers and the character settings are read with the
// entity definitions for now.
//
// The flag is written on a worker and read on the main thread (atomic); nothing reads a table of the
// set before it is up.
#pragma once
#include "Core/Base/Types.h"

namespace GameplayDefs {
// A loader of one table of the set.
struct Loader {
  const char* name;
  void (*load)();
};

// Starts every loader of the set and returns before they end; the flag is down on return.
void LoadAll();
// The same over given loaders: `tasks` on workers, `inline` on the calling thread (tests).
void LoadAllWith(const Loader* tasks, u32 taskCount, const Loader* inlineLoaders, u32 inlineCount);
// Returns once the set is loaded (at once when it is), sleeping 1 ms steps, helping the graph with
// queued work meanwhile and warning every 10 s of waiting.
void WaitUntilLoaded();
bool IsLoaded();
// Waits for a running load, then empties every table of the set; the flag stays down.
void ResetAll();
// Logs every bad entry of the loaded set; changes nothing. Returns the number of messages.
u32 CheckData();
}  // namespace GameplayDefs
