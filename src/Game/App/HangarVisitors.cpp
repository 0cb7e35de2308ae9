#include "Game/App/HangarVisitors.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/Random.h"
#include "Game/Entity/GameModuleConsole.h"

CVar hangar_greeterName("hangar_greeterName", CVAR_STRING, "");

namespace {
// The line pick draws from a state of its own, so that the characters' chatter does not move the
// gameplay's shared sequence.
LehmerRandom s_linePick(1);
}  // namespace

HangarVisitors& HangarVisitors::Current() {
  static HangarVisitors visitors;
  return visitors;
}

void HangarVisitors::OnHangarStarted() {
  m_inHangar = true;
  const char* name = hangar_greeterName.GetString();
  m_greeter.Init(StringView(name ? name : ""));
}

void HangarVisitors::OnLevelStopped() {
  m_inHangar = false;
  m_greeter.Init(StringView());
}

void HangarVisitors::Update() {
  if (m_inHangar) m_greeter.Update();
}

i32 HangarVisitors::ForcedLine() { return GameUI_Hud_CharacterMsgRandom.Int(); }

u32 HangarVisitors::PickMessageLine(u32 count) {
  const i32 n = ForcedLine();
  if (n > 0) {
    if (static_cast<u32>(n - 1) < count) return static_cast<u32>(n - 1);
    CORE_LOG(LOG_WARNING, "DEBUG MSG: Line is missing! Get Random line.");
  }
  return (s_linePick.Next() - 1u) % count;
}
