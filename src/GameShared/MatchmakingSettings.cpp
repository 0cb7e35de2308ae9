/*
 * Holds the settings code for three separate storages: region delays and fall-backs, battle-server
 * spawning, and the split of queues over matchmaker shards. Reading is lenient and keeps bad data
 * visible, for example by storing an unknown region name as kAuthRegionUnexpected, so that
 * Validate can report it later. The region and shard checks collect all their faults, while the
 * script check ends at the first. Shard lookup uses the list position as the shard number, which
 * is why reading and writing preserve empty positions.
 */
#include "GameShared/MatchmakingSettings.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/ScriptState/OneshotLuaState.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

const EnumInfo& Regions() { return SettingsEnumInfo(SettingsEnum::AuthRegion); }

// Validation relies on this range test to catch names that ReadRegion could not match, so
// kAuthRegionUnexpected has to stay outside the range. A region added after AUTH_REGION_AU would
// be refused until the bound here and the loops over the same range are extended.
bool Unexpected(i32 region) { return region < AUTH_REGION_UNKNOWN || region > AUTH_REGION_AU; }

// NameOf can give null for a value without a name. The empty text keeps the result usable for "%s"
// in reports and for writing.
const char* RegionName(i32 region) {
  const char* name = Regions().NameOf(region);
  return name ? name : "";
}

i32 ReadRegion(const Dict& d, const char* key) { return Settings::ReadEnum(d, key, Regions(), kAuthRegionUnexpected); }

}  // namespace

// ---- region rules ----

void MmRegionDelayRule::ReadFromDict(const Dict& in) {
  region = ReadRegion(in, "region");
  delay = Settings::ReadInt(in, "delay");
}

void MmRegionDelayRule::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "region", Regions(), region);
  Settings::WriteInt(out, "delay", delay);
}

void MmRegionDelaySettings::ReadFromDict(const Dict& in) {
  region = ReadRegion(in, "region");
  Settings::ReadRecordList(in, "delays", delays);
}

void MmRegionDelaySettings::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "region", Regions(), region);
  Settings::WriteRecordList(out, "delays", delays);
}

void MmRegionFallbackRule::ReadFromDict(const Dict& in) {
  fromRegion = ReadRegion(in, "fromRegion");
  toRegions.Clear();
  const DictValue* v = Settings::Find(in, "toRegions");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  for (const DictValue& element : *array) {
    const String text = Settings::ValueText(element);
    i32 region = kAuthRegionUnexpected;
    // The value is set again on failure so that the result does not depend on what FromString
    // leaves in it. The unknown region is still added, because dropping it would hide the mistake
    // from Validate.
    if (!Regions().FromString(text.View(), &region)) region = kAuthRegionUnexpected;
    toRegions.PushBack(region);
  }
}

void MmRegionFallbackRule::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "fromRegion", Regions(), fromRegion);
  DictArray& array = Settings::WriteArray(out, "toRegions", toRegions.Size());
  for (i32 region : toRegions) array.Append().SetString(RegionName(region));
}

bool MmRegionSettings::Load() {
  // Rules are appended to what is already there, so this expects an empty rule list. The result
  // passes the fall-back part of Validate: each region in the range has a rule, and no rule names
  // its own region.
  for (i32 from = AUTH_REGION_UNKNOWN; from <= AUTH_REGION_AU; ++from) {
    MmRegionFallbackRule& rule = regionFallbackRules.EmplaceBack();
    rule.fromRegion = from;
    for (i32 to = AUTH_REGION_UNKNOWN; to <= AUTH_REGION_AU; ++to)
      if (to != from) rule.toRegions.PushBack(to);
  }
  return true;
}

bool MmRegionSettings::Validate(String& errors) const {
  // The result is judged by whether the report grew, so text the caller already had in it does not
  // count as a failure.
  const u32 before = errors.Length();
  const char* unexpected = "In \"%s\": Unexpected region name.\n";
  // Delay settings are optional per region, unlike the fall-back rules below, but a region that is
  // listed must have at least one delay.
  for (const MmRegionDelaySettings& s : regionDelaySettings) {
    if (Unexpected(s.region)) errors.AppendFormat(unexpected, "regionDelaySettings");
    if (s.delays.Empty())
      errors.AppendFormat(
          "In \"regionDelaySettings\": Expected to find region delays for \"%s\", but found empty list.\n",
          RegionName(s.region));
    for (const MmRegionDelayRule& r : s.delays)
      if (Unexpected(r.region)) errors.AppendFormat(unexpected, "regionDelaySettings");
  }
  for (const MmRegionFallbackRule& r : regionFallbackRules)
    if (Unexpected(r.fromRegion)) errors.AppendFormat(unexpected, "regionFallbackRules");
  // Each region of the range, AUTH_REGION_UNKNOWN included, needs a fall-back rule. The first rule
  // found for a region is the one whose targets are examined.
  for (i32 region = AUTH_REGION_UNKNOWN; region <= AUTH_REGION_AU; ++region) {
    const MmRegionFallbackRule* rule = nullptr;
    for (const MmRegionFallbackRule& r : regionFallbackRules)
      if (r.fromRegion == region) {
        rule = &r;
        break;
      }
    if (!rule) {
      errors.AppendFormat("In \"regionFallbackRules\": Expected to find fallback regions for \"%s\", but found none.\n",
                          RegionName(region));
      // Without a rule there is no target list to look at, and going on would dereference null.
      continue;
    }
    if (rule->toRegions.Empty())
      errors.AppendFormat(
          "In \"regionFallbackRules\": Expected to find fallback regions for \"%s\", but found empty list.\n",
          RegionName(region));
    for (i32 to : rule->toRegions)
      if (Unexpected(to)) errors.AppendFormat(unexpected, "regionFallbackRules");
  }
  return errors.Length() == before;
}

void MmRegionSettings::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "regionDelaySettings", regionDelaySettings);
  Settings::ReadRecordList(in, "regionFallbackRules", regionFallbackRules);
}

void MmRegionSettings::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "regionDelaySettings", regionDelaySettings);
  Settings::WriteRecordList(out, "regionFallbackRules", regionFallbackRules);
}

// ---- battle-server spawning ----

void DSSpawnSettingsData::ReadFromDict(const Dict& in) {
  // The fallbacks repeat the member defaults in the header. Change both together, or a missing key
  // and a freshly built object will disagree.
  gamesPerTick = Settings::ReadInt(in, "gamesPerTick", 100);
  startGameRetries = Settings::ReadInt(in, "startGameRetries", 3);
  farmDSCacheStep = Settings::ReadInt(in, "farmDSCacheStep", 1);
  dsFarmSkip0Rated = Settings::ReadFlag(in, "dsFarmSkip0Rated", true);
  dsFarmSelection = Settings::ReadInt(in, "dsFarmSelection", 0);
  Settings::ReadTextList(in, "dsFarmRatingScripts", dsFarmRatingScripts);
}

void DSSpawnSettingsData::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "gamesPerTick", gamesPerTick);
  Settings::WriteInt(out, "startGameRetries", startGameRetries);
  Settings::WriteInt(out, "farmDSCacheStep", farmDSCacheStep);
  Settings::WriteFlag(out, "dsFarmSkip0Rated", dsFarmSkip0Rated);
  Settings::WriteInt(out, "dsFarmSelection", dsFarmSelection);
  Settings::WriteTextList(out, "dsFarmRatingScripts", dsFarmRatingScripts);
}

bool DSSpawnSettings::Validate(String& errors) const {
  // Being static, the arena takes no 16 KB of stack, but it is shared by all calls, so two
  // validations must not run at the same time.
  alignas(16) static u8 arena[kScriptArenaBytes];
  OneshotLuaState lua;
  lua.arenaBase = arena;
  lua.arenaSize = sizeof(arena);
  for (const String& script : settings.dsFarmRatingScripts) {
    const char* fault = nullptr;
    String luaError;
    // luaL_loadbuffer takes both source text and binary chunks and tells them apart by their
    // opening bytes. The signature therefore has to be looked for before the script reaches Lua.
    // The length test keeps the comparison within a shorter script.
    if (script.Length() >= 4 && std::memcmp(script.c_str(), LUA_SIGNATURE, 4) == 0) {
      fault = "precompiled chunks are not accepted";
    } else if (!lua.NewState()) {
      // The load compiles the script and leaves the chunk on the stack without running it, so an
      // accepted script can still fail at run time.
      fault = "not enough memory";
    } else if (luaL_loadbuffer(lua.luaState, script.c_str(), script.Length(), "?") != 0) {
      // The message is copied because the text belongs to the Lua state. lua_tostring gives null
      // for an error value that is neither a string nor a number, hence the fallback.
      const char* text = lua_tostring(lua.luaState, -1);
      luaError = String(text ? text : "unknown error");
      fault = luaError.c_str();
    }
    if (!fault) continue;
    CORE_LOG(LOG_ERROR, "OneshotLuaState::LoadScript(): %s", fault);
    // The report quotes at most 400 bytes of the script, so a long one does not fill it.
    errors.AppendFormat("Failed to load Lua script `%.400s`: %s.\n", script.c_str(), fault);
    return false;
  }
  return true;
}

void DSSpawnSettings::ReadFromDict(const Dict& in) {
  // Starting from a fresh object ensures nothing from an earlier read survives when the input
  // leaves it out.
  settings = DSSpawnSettingsData();
  settings.ReadFromDict(Settings::Nested(in, "settings"));
}

void DSSpawnSettings::WriteToDict(Dict& out) const { settings.WriteToDict(Settings::WriteNested(out, "settings")); }

// ---- matchmaker shards ----

u32 MMShardingContainer::GetQueueShard(const SharedString& queue) const {
  const u32 shards = s_shardCount ? s_shardCount() : 1;
  if (shards <= 1) return 0;
  // Lists at or past the shard count are not searched. With 2 shards and a queue named only in the
  // third list, the loop ends after index 1 and the queue goes to shard 0, as an unlisted queue
  // does.
  for (u32 i = 0; i < items.Size() && i < shards; ++i)
    for (const SharedString& name : items[i])
      if (name == queue) return i;
  return 0;
}

SOAddress MMShardingContainer::GetShardAddress(u32 shard) {
  return s_shardAddress ? s_shardAddress(shard) : SOAddress{};
}

bool MMShardingContainer::Validate(String& errors) const {
  // Content may arrive before the definitions have loaded: it is refused, not a reason to stop.
  if (!GameDefinitions::IsLoaded()) {
    errors.Append(kQueueDefsNotLoaded);
    return false;
  }
  bool ok = true;
  // All lists are checked, including those beyond the current shard count, and each unknown name
  // gets its own line with the index of its list.
  for (u32 i = 0; i < items.Size(); ++i)
    for (const SharedString& name : items[i])
      if (!GameDefinitions::Get().HasDef(DefKind::Queue, name)) {
        errors.AppendFormat("Unknown queue '%s' at config[ %u ] \n", name.c_str(), i);
        ok = false;
      }
  return ok;
}

void MMShardingContainer::ReadFromDict(const Dict& in) {
  items.Clear();
  const DictValue* v = Settings::Find(in, "items");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  items.Reserve(array->Count());
  for (const DictValue& element : *array) {
    // The list is added before the element is examined. An element that is not an array thus
    // becomes an empty list, and the following ones keep their shard numbers.
    Vector<SharedString>& config = items.EmplaceBack();
    const DictArray* names = element.AsArray();
    if (!names) continue;
    config.Reserve(names->Count());
    for (const DictValue& name : *names) {
      const String text = Settings::ValueText(name);
      config.PushBack(SharedString(text.View()));
    }
  }
}

void MMShardingContainer::WriteToDict(Dict& out) const {
  DictArray& array = Settings::WriteArray(out, "items", items.Size());
  for (const Vector<SharedString>& config : items) {
    // An empty list is written as an empty array, so the positions, and with them the shard
    // numbers, survive a round trip.
    DictArray& names = array.Append().MakeArray();
    names.Reserve(config.Size());
    for (const SharedString& name : config) names.AppendSharedString(name);
  }
}
