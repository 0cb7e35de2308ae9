// "ShowUiHint", "CloseUiHint" and "GetCurrentUiHint": scripts name the tutorial hints, the game UI
// shows and closes them by number. Without a game UI the calls do nothing (the current hint is none).
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/UiHints.h"

namespace {
// The hint the first argument names; false (logged, the call failed) for a name not in the table.
bool HintArgument(ScriptArgs& a, UiHint* hint, i32* status) {
  if (!a.CheckCount(1, status) || !a.CheckArg(0, ScriptValueType::String, status)) return false;
  const char* name = a.GetString(0);
  *hint = UiHintFromName(StringView(name));
  if (*hint == UiHint::None) {
    CORE_LOG(LOG_ERROR, "Wrong hint name '%s'!", name);
    *status = a.Fail("Wrong hint name '%s'!", name);
    return false;
  }
  return true;
}
}  // namespace

namespace GameScript {

i32 ShowUiHint(ScriptArgs& a) {
  UiHint hint = UiHint::None;
  i32 status = 0;
  if (!HintArgument(a, &hint, &status)) return status;
  if (GameUi* ui = GameUi::Get()) ui->ShowUiHint(hint);
  return 0;
}

i32 CloseUiHint(ScriptArgs& a) {
  UiHint hint = UiHint::None;
  i32 status = 0;
  if (!HintArgument(a, &hint, &status)) return status;
  if (GameUi* ui = GameUi::Get()) ui->CloseUiHint(hint);
  return 0;
}

i32 GetCurrentUiHint(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  const GameUi* ui = GameUi::Get();
  a.PushString(UiHintName(ui ? ui->CurrentUiHint() : UiHint::None));
  return 0;
}

}  // namespace GameScript
