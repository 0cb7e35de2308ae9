// The gameplay definition set: the tables loaded together after the entity definitions, their file
// loaders run as task-graph tasks beside the main thread, one "loaded" flag raised by a final task
// once all have finished, the wait for it, the reset of the whole set, the checks of its entries and
// the names its records give the definitions digest.
//
// The set's tables as this program has them: on workers the tyre behaviours, the wheel-friction
// presets, the custom HUD marker definitions, the spells, the speeches, the hangar visitors, the
// pad feedback events and the mob fight area presets (file loaders); on the calling thread, because
// they read the definitions' script state, the mob definitions, the effect overrides, the gameplay
// modifiers, the on-foot character settings, the stripe definitions, the HUD types and the avatars.
// Timeline events join the task list as their module lands.
//
// The flag is written on a worker and read on the main thread (atomic); nothing reads a table of the
// set before it is up.
#pragma once
#include "Core/Base/Types.h"

struct XXH3_state_s;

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
// Logs every bad entry of the loaded set; changes nothing. Returns the number of messages this module
// logged itself (the spell and friction-preset checks log their own).
u32 CheckData();
// Feeds the names of the set's records, table by table in table order, into a running digest.
void AddNamesToDigest(XXH3_state_s* state);
}  // namespace GameplayDefs
