// The HUD type table read from a script table built by the input: entries under awkward names (a
// leading digit, spaces, 300 characters, numbers, the same text twice), values that are not tables,
// and every settings key given a value from a table of awkward ones (NaN, infinities, 2^31, 2^32,
// texts in and outside each list, long texts, arrays of mixed kinds, cyclic tables). Whatever the
// input: at most 4,095 records, each found again by its interned name once indexed and in hash
// order, every enumerated field within its list (the map visibilities never "sight" or
// "aim_sight"), the Lua stack as it was, and nothing found after a clear.
//
// Input: records of {name byte, value byte (bit 7: the entry is not a table), field count (low 4
// bits), then a key byte and a value byte per field}. Name byte 255 adds 4,100 empty entries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <lua.hpp>
#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "FuzzSupport.h"
#include "Game/Entity/HudComponent.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

const char* const kKeys[] = {
    "hud_type", "hud_ico", "hud_ico_vip", "hud_map_ico", "hud_map_ico_vip", "hud_map_ico_list",
    "hud_map_ico_vip_list", "ui_name", "quick_msg_ui_name", "map_text", "hud_template", "hud_template_outside",
    "hud_color", "hud_color_ally", "hud_color_enemy", "color_use", "map_out_pointer", "vip_view", "primary_task",
    "marker_on_top", "min_pos_delta", "pos_delta", "pos_shift", "hud_visibility", "hud_visibility_ally",
    "hud_visibility_enemy", "map_visibility", "map_visibility_ally", "map_visibility_enemy", "visibility_radius",
    "progress_type", "progress_counter_type", "progress_hide_on_limited_use", "color_scheme", "mob_rank",
    "mob_type_ico", "team", "marker_off_screen_max_dist", "no_such_key"};

const char* const kTexts[] = {"",       "default", "car",    "temporary", "Car",    "sight", "aim_sight",
                              "radius", "none",    "hp",     "perk",      "hpp",    "game_timer", "team",
                              "def",    "boss",    "meat",   "0x10",      "12",     "-3",    "1e999",
                              "nan",    " 7 ",     "\xff\xfe"};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

// Pushes the value chosen by `b` on the Lua stack.
void PushValue(lua_State* L, uint8_t b) {
  const uint8_t kind = b % 40;
  if (kind < 24) {
    lua_pushstring(L, kTexts[kind]);
    return;
  }
  switch (kind) {
    case 24: lua_pushboolean(L, 1); break;
    case 25: lua_pushboolean(L, 0); break;
    case 26: lua_pushnumber(L, std::nan("")); break;
    case 27: lua_pushnumber(L, HUGE_VAL); break;
    case 28: lua_pushnumber(L, -HUGE_VAL); break;
    case 29: lua_pushnumber(L, 2147483648.0); break;
    case 30: lua_pushnumber(L, 4294967296.0); break;
    case 31: lua_pushnumber(L, 4294967295.0); break;
    case 32: lua_pushnumber(L, -1.0); break;
    case 33: lua_pushnumber(L, 1.5); break;
    case 34: lua_pushnumber(L, 1e300); break;
    case 35: {
      const std::string big(static_cast<size_t>(b) * 64, 'w');
      lua_pushlstring(L, big.data(), big.size());
      break;
    }
    case 36: {  // an array of mixed kinds
      lua_newtable(L);
      lua_pushstring(L, "a");
      lua_rawseti(L, -2, 1);
      lua_pushnumber(L, 3);
      lua_rawseti(L, -2, 2);
      lua_newtable(L);
      lua_rawseti(L, -2, 3);
      lua_pushboolean(L, 1);
      lua_rawseti(L, -2, 4);
      break;
    }
    case 37: {  // a table that holds itself
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, -2, 1);
      lua_pushvalue(L, -1);
      lua_setfield(L, -2, "self");
      break;
    }
    case 38: lua_newtable(L); break;
    default: lua_pushnumber(L, static_cast<double>(b) - 100.0); break;
  }
}

// Pushes the entry's key chosen by `b`: mostly distinct valid names, some the name check refuses.
void PushName(lua_State* L, uint8_t b) {
  switch (b % 16) {
    case 0: lua_pushstring(L, "1st"); return;
    case 1: lua_pushstring(L, ""); return;
    case 2: lua_pushstring(L, "a b"); return;
    case 3: lua_pushstring(L, std::string(300, 'n').c_str()); return;
    case 4: lua_pushnumber(L, b); return;
    case 5: lua_pushstring(L, "same"); return;
    default: {
      char name[16];
      std::snprintf(name, sizeof name, "t%u", static_cast<unsigned>(b));
      lua_pushstring(L, name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    CoreStartup();
    return ScriptSystem::Create();
  }();
  Require(ready);
  lua_State* L = ScriptSystem::GetState();
  const int top = lua_gettop(L);
  Input in{data, size};

  lua_newtable(L);
  while (in.More()) {
    const uint8_t nameByte = in.Next();
    if (nameByte == 255) {
      for (int i = 0; i < 4100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "h%d", i);
        lua_newtable(L);
        lua_setfield(L, -2, name);
      }
      continue;
    }
    PushName(L, nameByte);
    const uint8_t valueByte = in.Next();
    if (valueByte & 0x80) {
      PushValue(L, valueByte);
      lua_rawset(L, -3);
      continue;
    }
    lua_newtable(L);
    const int fields = in.Next() & 15;
    for (int f = 0; f < fields; ++f) {
      const uint8_t key = in.Next();
      PushValue(L, in.Next());
      lua_setfield(L, -2, kKeys[key % (sizeof kKeys / sizeof kKeys[0])]);
    }
    lua_rawset(L, -3);
  }
  HudTypeDefTable table;
  {
    const ScriptTable types = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
    const u32 made = table.LoadAll(types);
    Require(made == table.Count() && made <= HudTypeDefTable::kMaxDefs);
  }
  table.BuildIndex();
  Require(lua_gettop(L) == top);

  for (u32 i = 0; i < table.Count(); ++i) {
    const HudTypeDef* d = table.At(static_cast<i32>(i));
    Require(d && d->index == static_cast<i16>(i));
    if (i > 0) Require(table.At(static_cast<i32>(i - 1))->key.Hash() <= d->key.Hash());
    Require(table.Find(d->key) == d);
    // By text the lookup walks the table: checked on the first records only, to keep the run quick.
    if (i < 64) Require(table.Find(StringView(d->key.c_str())) != nullptr);
    Require(d->hudType <= HUD_UNKNOWN && d->progressType <= HUD_PROGRESS_PERK && d->progressCounterType <= 1);
    Require(d->colorScheme <= HUD_COLOR_SCHEME_DEF && d->mobRank <= HUD_MOB_RANK_BOSS);
    for (int v = 0; v < 6; ++v) Require(d->visibility[v] <= HUD_VIS_AIM_SIGHT);
    for (int v = 3; v < 6; ++v) Require(d->visibility[v] != HUD_VIS_SIGHT && d->visibility[v] != HUD_VIS_AIM_SIGHT);
  }
  table.Clear();
  Require(table.Count() == 0 && table.Find(SharedString("t6")) == nullptr);
  return 0;
}
