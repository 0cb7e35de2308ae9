// Definition lookups for mission scripts: a HUD type's icon, the experience a faction level needs,
// an avatar's interface icon. Unknown HUD types and avatars give no value and no log; a bad faction
// or level is logged and fails the call with the last argument as its text.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Entity/HudComponent.h"
#include "GameShared/Durnvale/ProgressionDefs.h"

namespace {
// Names are interned over at most their first 64 bytes.
SharedString DefName(const char* text) {
  const u32 n = static_cast<u32>(std::strlen(text));
  return SharedString(StringView(text, n < 64 ? n : 64));
}

i32 PushNameText(ScriptArgs& a, u32 nameId) {
  a.PushString(NameTable::GetText(nameId));
  return 0;
}
}  // namespace

namespace GameScript {

i32 GetHudTypeDefIco(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  const HudTypeDefTable* table = HudTypeDefTable::Get();
  const HudTypeDef* def = table ? table->Find(DefName(a.GetString(0))) : nullptr;
  return def ? PushNameText(a, def->hudIco) : 0;
}

i32 GetAvatarDefUiIcon(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  const AvatarDef* def = AvatarDefs::Global().Find(DefName(a.GetString(0)));
  return def ? PushNameText(a, def->uiIcon) : 0;
}

// A faction the table holds no record for (fewer than seven), or one without levels, is refused like a
// level out of range rather than read past the table.
i32 GetFactionLevelRequiredExperience(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Number, &status))
    return status;
  const char* name = a.GetString(0);
  const i32 faction = FactionByName(name);
  if (faction < 0 || faction >= static_cast<i32>(FactionDefs::kFactionCount)) {
    CORE_LOG(LOG_ERROR, "GetFactionLevelRequiredExperience(): Invalid faction name '%s'.", name);
    return -1;
  }
  const FactionDef* def = FactionDefs::Global().At(static_cast<u32>(faction));
  const u32 levels = def ? def->levels.Size() : 0;
  const i64 level = a.GetInt(1);
  if (level > 0 && level < static_cast<i64>(levels)) {
    a.PushInt(def->levels[static_cast<u32>(level)].requiredExperience);
    return 0;
  }
  const i32 shown = level < INT32_MIN ? INT32_MIN : (level > INT32_MAX ? INT32_MAX : static_cast<i32>(level));
  CORE_LOG(LOG_ERROR, "GetFactionLevelRequiredExperience(): Invalid level %d for faction '%s'. %s's available levels: 1-%u.",
           shown, name, name, levels > 0 ? levels - 1 : 0u);
  return -1;
}

}  // namespace GameScript
