/*
 * Collects start-up, log-in and hangar times in module-level state and writes them into a
 * dictionary on request. A time of 0 means "not taken", and the code tests that value instead of
 * keeping separate flags. Log-in attempts append to a list, whereas the hangar keeps just the
 * first start and finish until a report clears them.
 */
#include "Game/App/LoginTiming.h"

#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

namespace LoginTiming {
namespace {
f32 s_gameLoadFinish = 0.0f;
Vector<Stage> s_stages;
f64 s_hangarStart = 0.0, s_hangarFinish = 0.0;
u32 s_hangarName = 0;

}  // namespace

void SetGameLoadFinish(f32 seconds) { s_gameLoadFinish = seconds; }
f32 GameLoadFinish() { return s_gameLoadFinish; }

void BeginLoginStage(f64 now) { s_stages.PushBack(Stage{now, 0.0}); }

void EndLoginStage(f64 now) {
  // Only the last stage can be open. Begin at 12.0 then End at 15.5 gives {12.0, 15.5}; another
  // End at 20.0 finds that stage closed and appends {0.0, 20.0}.
  if (!s_stages.Empty() && s_stages.Back().finish == 0.0)
    s_stages.Back().finish = now;
  else
    s_stages.PushBack(Stage{0.0, now});
}

const Vector<Stage>& LoginStages() { return s_stages; }

void OnLevelLoadStarting(StringView mapPath, bool afterLogin, f64 now) {
  // A nonzero start means a hangar load is already recorded, so later levels change neither the
  // time nor the name.
  if (!afterLogin || s_hangarStart != 0.0) return;
  s_hangarStart = now;
  s_hangarName = NameTable::Intern(LevelBaseName(mapPath));
}

void OnLevelLoaded(bool afterLogin, f64 now) {
  if (afterLogin && s_hangarFinish == 0.0) s_hangarFinish = now;
}

f64 HangarStart() { return s_hangarStart; }
f64 HangarFinish() { return s_hangarFinish; }
u32 HangarName() { return s_hangarName; }

void WriteLoginStats(Dict& out, f64 now) {
  out.SetFloat("flush", static_cast<f32>(now));
  if (s_gameLoadFinish != 0.0f) {
    Dict load;
    load.SetFloat("finish", s_gameLoadFinish);
    out.SetObject("game_load", load);
  }
  if (!s_stages.Empty()) {
    DictArray stages;
    for (const Stage& s : s_stages) {
      Dict entry;
      entry.SetFloat("start", static_cast<f32>(s.start));
      entry.SetFloat("finish", static_cast<f32>(s.finish));
      stages.Append().SetDictMove(entry);
    }
    out.SetArray("login", stages);
  }
  // Both ends are needed: a hangar still loading when the report is written is left out of it.
  if (s_hangarStart != 0.0 && s_hangarFinish != 0.0) {
    Dict hangar;
    hangar.SetFloat("start", static_cast<f32>(s_hangarStart));
    hangar.SetFloat("finish", static_cast<f32>(s_hangarFinish));
    hangar.SetString("name", s_hangarName ? NameTable::GetText(s_hangarName) : "");
    out.SetObject("hangar_load", hangar);
  }
  // Zeroing the times lets the next hangar load be recorded again. The name can stay, as it is
  // written only beside a start time and is replaced whenever a new start is taken.
  s_gameLoadFinish = 0.0f;
  s_stages.Clear();
  s_hangarStart = s_hangarFinish = 0.0;
}

void Reset() {
  s_gameLoadFinish = 0.0f;
  s_stages = Vector<Stage>();
  s_hangarStart = s_hangarFinish = 0.0;
  s_hangarName = 0;
}
}  // namespace LoginTiming
