// `ScreenFade`: a script fades one player's screen to a colour, holds it and fades back, through the
// script fade object; the player's own machine fades its fade window, and the gameplay rules hear
// when the colour is fully shown. Without the object (no game logic) every call fails.
#include "Core/Colors/Color.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/UI/UiServices.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Control/ScriptFadeLogic.h"

namespace {
class LocalFadeWindow final : public ScriptFadeLogic::Listener {
 public:
  void OnFade(u32 slot, u32 targetColour, f32 seconds) override {
    if (static_cast<i32>(slot) == GameLogic::LocalPlayerSlot()) UI::FadeScreen(targetColour, seconds, FadeWnd::TIME_GAME);
  }
  void OnShown(u32 slot, u32 sequence) override {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnScriptFadeShown(slot, sequence);
  }
};
LocalFadeWindow s_localFadeWindow;
}  // namespace

namespace GameScript {

ScriptFadeLogic::Listener& ScriptFadeListener() { return s_localFadeWindow; }

i32 ScreenFade(ScriptArgs& a) {
  ScriptFadeLogic* fades = ScriptFadeLogic::Get();
  if (!fades) return a.Fail("ScriptFadeLogic not initialized.");
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Table, &status)) return status;
  const ScriptTable params = a.GetTable(0);  // every raising read is done
  i64 slot = 0;
  f32 fadeTime = 0.0f, hideTime = 0.0f;
  params.GetInt("playerIdx", slot);
  params.GetFloat("fadeTime", fadeTime);
  params.GetFloat("hideTime", hideTime);
  if (slot < 0 || slot >= static_cast<i64>(ScriptFadeLogic::kSlots)) return a.Fail("ScreenFade: Incorrect playerIdx.");
  const char* colourText = nullptr;
  u32 colour = 0;
  if (!params.GetString("color", colourText) || !colourText || !ParseColor(StringView(colourText), colour))
    return a.Fail("ScreenFade: Incorrect color name.");
  // Times that are not finite or below zero would never end the fade: none then.
  if (!(fadeTime >= 0.0f) || fadeTime > 1e6f) fadeTime = 0.0f;
  if (!(hideTime >= 0.0f) || hideTime > 1e6f) hideTime = 0.0f;
  a.PushInt(fades->Start(static_cast<u32>(slot), colour, fadeTime, hideTime, g_FrameTimer.gameTime,
                         &s_localFadeWindow));
  return 0;
}

}  // namespace GameScript
