/*
 * Picks bots' looks from script tables and builds the special bot list. Install gives the rules
 * two hooks: one draws a look for a player slot, the other loads the bots of a rating window. Both
 * reach AssignBotAppearance, whose draws advance the shared random generator, so a change in their
 * order or number shifts what later draws give.
 */
#include "Game/Gameplay/Modes/BotAppearance.h"

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"

namespace {
bool GlobalTable(const char* name, ScriptTable& out) {
  ScriptSystem* scripts = ScriptSystem::Get();
  return scripts && scripts->Globals().GetTable(name, out);
}

// One draw from an array of texts; an element that is not a text gives the empty name. False (and no
// draw) for an empty array.
bool Draw(const ScriptTable& names, SharedString& out) {
  const i32 n = names.Length();
  if (n <= 0) return false;
  const i32 at = static_cast<i32>(SharedRandom::NextIndex(static_cast<u32>(n)));
  // Only a text names a look: a number is not read as its text here.
  lua_State* L = names.State();
  names.Push();
  // Lua arrays count from 1 and the drawn index from 0: of 3 names, index 2 reads element 3.
  lua_rawgeti(L, -1, at + 1);
  size_t length = 0;
  const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
  out = text ? SharedString::FromText(text, static_cast<u32>(length)) : SharedString();
  // Takes off the element and the table. The text pointer is only sure to hold while the element
  // is on the stack, so the name is made first.
  lua_pop(L, 2);
  return true;
}
}  // namespace

void AssignBotAppearance(i32 ur, PlayerAppearance& record) {
  ScriptTable avatars;
  if (GlobalTable("BotAvatars", avatars)) Draw(avatars, record.avatar);
  ScriptTable tiers;
  if (!GlobalTable("BotBanners", tiers)) return;
  const i32 count = tiers.Length();
  i32 previous = 0;
  for (i32 i = 0; i < count; ++i) {
    ScriptTable tier;
    if (!tiers.GetTableAt(i, tier)) continue;
    i32 maxUR = 0;
    tier.GetInt("maxUR", maxUR);
    if (maxUR <= previous) CORE_LOG(LOG_ERROR, "BotBanners[%u].maxUR less then previous.", static_cast<u32>(i));
    previous = maxUR;
    // The first tier that reaches the rating wins: with maxUR 1000, 2000 and 3000, a rating of
    // 1500 or 2000 takes the second, while 3500 takes none and leaves banner and stamp as they
    // were.
    if (maxUR < ur) continue;
    ScriptTable list;
    if (tier.GetTable("banners", list)) Draw(list, record.banner);
    // The level changes only along with a drawn stamp, so a record without a stamp pool keeps its
    // old pair.
    if (tier.GetTable("stamps", list) && Draw(list, record.stamp)) record.stampLevel = -1;
    return;
  }
}

Vector<SpecialBot> LoadSpecialBots(i32 minUR, i32 maxUR) {
  Vector<SpecialBot> out;
  ScriptTable bots;
  CarSpawning* spawning = CarSpawning::Get();
  if (!GlobalTable("SpecialBots", bots) || !spawning) return out;
  ScriptTableIterator it(bots);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (it.GetValueLuaType() != LUA_TTABLE || !it.GetKeyString(key) || !key || !*key) continue;
    const ScriptTable entry = it.GetValueTable();
    String path;
    if (!entry.GetString("car_design", path) || path.Empty()) continue;  // no design: passed over silently
    SpecialBot bot;
    spawning->ReadDesignFile(path.View(), bot.design);
    if (bot.design.Count() == 0) continue;  // missing or unreadable (the reader said which)
    i32 ur = 0, blueprint = 0;
    if (Rules::RulesExternal().rateDesign) Rules::RulesExternal().rateDesign(bot.design, &ur, &blueprint);
    // The upper bound is exclusive, so neighbouring windows share no bot: a rating of 1000 falls
    // in 1000 to 2000, not in 0 to 1000. Testing before the look is drawn keeps rejected bots from
    // using up random numbers.
    if ((minUR >= 0 && ur < minUR) || (maxUR >= 0 && ur >= maxUR)) continue;
    AssignBotAppearance(ur, bot.appearance);
    // Fixed values replace drawn ones afterwards; the draws happen either way, so an override does
    // not shift the random sequence.
    const char* text = nullptr;
    if (entry.GetString("avatar", text) && text) bot.appearance.avatar = SharedString(text);
    if (entry.GetString("banner", text) && text) bot.appearance.banner = SharedString(text);
    if (entry.GetString("stamp", text) && text) {
      bot.appearance.stamp = SharedString(text);
      i32 level = -1;
      entry.GetInt("stampLevel", level);
      bot.appearance.stampLevel = level;
    }
    bot.designPath = path;
    bot.name = String(StringView(key));
    out.PushBack(std::move(bot));
  }
  return out;
}

namespace BotAppearance {
namespace {
void AssignLook(u32 slot, i32 ur) {
  if (slot >= PlayerTable::kSlots) return;
  // Starts from a fresh look, so the slot's earlier one does not linger where a pool is missing.
  PlayerAppearance look;
  AssignBotAppearance(ur, look);
  PlayerTable::Record& r = PlayerTable::At(slot);
  r.avatar = String(look.avatar.View());
  r.appearance = look;
}

// The rules' special bot list: each loaded bot as a design entry with its rating, type, name and look.
void SpecialBotEntries(i32 minUR, i32 maxUR, std::vector<Rules::BotDesignEntry>* out) {
  Vector<SpecialBot> bots = LoadSpecialBots(minUR, maxUR);
  for (SpecialBot& bot : bots) {
    Rules::BotDesignEntry e;
    // SpecialBot carries no rating, so it is worked out again here, before the design is moved
    // away.
    if (Rules::RulesExternal().rateDesign) Rules::RulesExternal().rateDesign(bot.design, &e.ur, &e.blueprintType);
    e.design = std::move(bot.design);
    e.file = std::move(bot.designPath);
    e.name = std::move(bot.name);
    e.look = bot.appearance;
    out->push_back(std::move(e));
  }
}
}  // namespace

void Install() {
  Rules::RulesExternal().assignBotLook = &AssignLook;
  Rules::RulesExternal().specialBots = &SpecialBotEntries;
}
}  // namespace BotAppearance
