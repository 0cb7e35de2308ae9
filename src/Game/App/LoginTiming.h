// How long the client took from start-up to the main loop, to each back-end log-in attempt and to the
// first hangar after the log-in, in seconds since start-up, for the "client_login_stats" report. The
// back-end connection marks its attempts (`BeginLoginStage` when it starts connecting, `EndLoginStage`
// when it negotiates or disconnects); the level road marks the hangar. A report hands the times over
// and forgets them. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class Dict;

namespace LoginTiming {
struct Stage {
  f64 start = 0.0, finish = 0.0;  // 0: not taken
};
// When the main loop started (0: unset).
void SetGameLoadFinish(f32 seconds);
f32 GameLoadFinish();
void BeginLoginStage(f64 now);
// Closes the open attempt; without one, an attempt with no start.
void EndLoginStage(f64 now);
const Vector<Stage>& LoginStages();
// A level flagged "after_login" starts loading: the first one takes the hangar's start and its file
// name (without folder and extension).
void OnLevelLoadStarting(StringView mapPath, bool afterLogin, f64 now);
// Such a level has loaded: the first one sets the hangar's finish.
void OnLevelLoaded(bool afterLogin, f64 now);
f64 HangarStart();
f64 HangarFinish();
u32 HangarName();  // NameTable id, 0 for none
// "flush" (`now`), then "game_load" {"finish"}, "login" [{"start", "finish"}] and "hangar_load"
// {"start", "finish", "name"} when taken; the times are then cleared.
void WriteLoginStats(Dict& out, f64 now);
void Reset();
}  // namespace LoginTiming
