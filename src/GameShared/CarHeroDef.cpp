// The car hero table: loading from "CarHero", the restriction and prohibition entries, the look-ups.
#include "GameShared/CarHeroDef.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "Core/Types/SharedString.h"
#include "GameShared/GameDefinitions.h"

namespace carherodef {
// A name's position is its CarHeroMechanics value, since ReadMechanics casts the index. The
// assertion below catches a missing name but not two swapped ones, so keep the order of the enum.
const char* const kMechanics[] = {"None",  "Agressor", "Sniper",  "Armor",   "Rogue",     "Ninja",  "Broodmother",
                                  "GreenFlame", "Bomber", "HawkEye", "Pointer", "Scavenger", "Egoist", "Dynamo"};
static_assert(sizeof(kMechanics) / sizeof(kMechanics[0]) == static_cast<size_t>(CarHeroMechanics::Count), "names");

Vector<CarHeroDef>& Table() {
  static Vector<CarHeroDef> s_table;
  return s_table;
}

// Id 0 means "no name" throughout the hero data; null and empty text both map to it without
// touching the name table.
u32 InternText(const char* text) { return text && *text ? NameTable::Intern(StringView(text)) : 0; }
// Leaves `out` alone when the key is absent or its text is empty, so the field keeps its default
// of 0.
void ReadName(const ScriptTable& t, const char* key, u32& out) {
  const char* text = nullptr;
  if (t.GetString(key, text) && text && *text) out = NameTable::Intern(StringView(text));
}
// Compares the text rather than ids, so a query with a plain string does not add that string to
// the name table. A null text matches nothing.
bool SameText(u32 id, const char* text) {
  const char* own = NameTable::GetText(id);
  return own && text && std::strcmp(own, text) == 0;
}
// The current value of a walk as text: strings and numbers only.
bool ValueText(const ScriptTableIterator& it, const char*& out) {
  const int type = it.GetValueLuaType();
  return (type == LUA_TSTRING || type == LUA_TNUMBER) && it.GetValueString(out);
}

// One subtype name into the mask; false (logged) for an empty name, a name the subtype table does not
// know, its first subtype, or an index the mask cannot hold.
bool AddSubtype(const char* name, u64& mask) {
  if (!name || !*name) {
    CORE_LOG(LOG_ERROR, "CarHeroDef::SubtypeModifierRestriction::Parse: Subtype name is empty");
    return false;
  }
  const i32 index = GameDefinitions::Get().SubtypeIndex(StringView(name));
  // The upper bound keeps the shift below within 64 bits. Index 5 sets 0x20; the 64-bit one in the
  // shift is needed for indices from 32 up.
  if (index <= 0 || index >= 64) {
    CORE_LOG(LOG_ERROR, "CarHeroDef::SubtypeModifierRestriction::Parse: Invalid subtype name: '%s'", name);
    return false;
  }
  mask |= u64{1} << index;
  return true;
}

// The pair under the walk: key = modifier name; value a subtype name, a list of names, or anything
// else for an empty mask. Every bad name fails the pair, the rest still go into the mask.
bool ParseRestriction(ScriptTableIterator& it, CarHeroDef::SubtypeModifierRestriction& out) {
  bool ok = true;
  const char* key = nullptr;
  if (it.GetKeyString(key) && key && *key) {
    out.modifier = NameTable::Intern(StringView(key));
  } else {
    CORE_LOG(LOG_ERROR, "CarHeroDef::SubtypeModifierRestriction::Parse: missing modifier name");
    ok = false;
  }
  const char* text = nullptr;
  // AddSubtype stands left of the && so that it runs, and logs a bad name, even when the modifier
  // name has already failed.
  if (ValueText(it, text)) return AddSubtype(text, out.mask) && ok;
  if (it.GetValueLuaType() != LUA_TTABLE) return ok;
  const ScriptTable names = it.GetValueTable();
  ScriptTableIterator inner(names);
  for (bool more = inner.Begin(); more; more = inner.Next()) {
    const char* name = nullptr;
    // An element that is neither string nor number becomes an empty name, which AddSubtype logs
    // and rejects.
    if (!ValueText(inner, name)) name = "";
    // Same order as above: after one bad name the remaining ones are still checked and logged.
    ok = AddSubtype(name, out.mask) && ok;
  }
  return ok;
}

// The pair under the walk: key = modifier name; value an item name or a list of them.
bool ParseProhibition(ScriptTableIterator& it, CarHeroDef::ItemModifierRestriction& out) {
  const char* key = nullptr;
  if (!it.GetKeyString(key) || !key || !*key) {
    CORE_LOG(LOG_ERROR, "CarHeroDef::ItemModifierRestriction::Parse: missing modifier name");
    return false;
  }
  out.modifier = NameTable::Intern(StringView(key));
  const char* text = nullptr;
  if (ValueText(it, text)) {
    out.items.PushBack(InternText(text));
  } else if (it.GetValueLuaType() == LUA_TTABLE) {
    const ScriptTable names = it.GetValueTable();
    ScriptTableIterator inner(names);
    for (bool more = inner.Begin(); more; more = inner.Next()) {
      const char* name = nullptr;
      // An element without usable text is stored as 0 instead of failing the pair;
      // IsModifierAllowed skips such entries. Only a missing modifier name makes this function
      // fail.
      out.items.PushBack(ValueText(inner, name) ? InternText(name) : 0);
    }
  }
  return true;
}

// The mechanics and the keys that only a hero with a "mechanics" text reads.
void ReadMechanics(const ScriptTable& t, const char* name, CarHeroDef& out) {
  const char* mechanics = nullptr;
  // The field type is tested first, so a number is not taken as a mechanics name. Returning here
  // leaves the fields read below, multipliers included, at their defaults.
  if (t.GetFieldType("mechanics") != ScriptValueType::String || !t.GetString("mechanics", mechanics) || !mechanics)
    return;
  for (u32 i = 0; i < static_cast<u32>(CarHeroMechanics::Count); ++i)
    if (std::strcmp(mechanics, kMechanics[i]) == 0) out.mechanics = static_cast<CarHeroMechanics>(i);
  // None after the loop means either no match or the literal text "None"; only the former is
  // logged. Both cases go on to read the parameters.
  if (out.mechanics == CarHeroMechanics::None && std::strcmp(mechanics, "None") != 0)
    CORE_LOG(LOG_ERROR, "CarHeroDef::LoadDefs: CarHeroDef '%s' unknown mechanics '%s'.", name, mechanics);
  const std::pair<const char*, f32*> numbers[] = {{"range", &out.range},   {"penalty", &out.penalty},
                                                   {"param", &out.param},   {"delay", &out.delay},
                                                   {"dead_zone_yaw", &out.dead_zone_yaw},
                                                   {"dead_zone_pitch", &out.dead_zone_pitch}};
  for (const auto& [key, value] : numbers) t.GetFloat(key, *value);
  // Degrees to radians (pi / 180): 90 becomes about 1.5708. This must run once, after the values
  // have been read.
  out.dead_zone_yaw *= 0.017453292f;
  out.dead_zone_pitch *= 0.017453292f;
  t.GetInt("perk_variations", out.perk_variations);
  ReadName(t, "ui_hud_icon", out.ui_hud_icon);
  ReadName(t, "active_icon", out.active_icon);
  const std::pair<const char*, f32*> multipliers[] = {
      {"hero_damage_mul", &out.hero_damage_mul},
      {"hero_spread_mul", &out.hero_spread_mul},
      {"hero_self_protection_mul", &out.hero_self_protection_mul},
      {"hero_blast_radius_mul", &out.hero_blast_radius_mul},
      {"hero_cumulative_blast_radius_mul", &out.hero_cumulative_blast_radius_mul},
      {"hero_cumulative_blast_depth_mul", &out.hero_cumulative_blast_depth_mul},
      {"hero_vulnerability_mul", &out.hero_vulnerability_mul},
      {"hero_flaming_area_radius_mul", &out.hero_flaming_area_radius_mul},
      {"hero_flame_range_mul", &out.hero_flame_range_mul},
      {"hero_flame_speed_mul", &out.hero_flame_speed_mul}};
  for (const auto& [key, value] : multipliers) t.GetFloat(key, *value);
}

// Restrictions, and only with a non-empty restrictions table the prohibitions.
void ReadRestrictions(const ScriptTable& t, const char* name, CarHeroDef& out) {
  ScriptTable restrictions;
  if (!t.GetTable("restrictions", restrictions) || restrictions.IsEmpty()) return;
  {
    ScriptTableIterator it(restrictions);
    for (bool more = it.Begin(); more; more = it.Next()) {
      CarHeroDef::SubtypeModifierRestriction r;
      // A failed entry is dropped whole, including bits already in its mask. A list with one good
      // and one bad subtype therefore adds no restriction for that modifier.
      if (ParseRestriction(it, r))
        out.restrictions.PushBack(r);
      else
        CORE_LOG(LOG_ERROR, "CarHeroDef::LoadDefs: CarHero '%s' has invalid modifier restriction", name);
    }
  }
  ScriptTable prohibitions;
  if (!t.GetTable("prohibitions", prohibitions) || prohibitions.IsEmpty()) return;
  ScriptTableIterator it(prohibitions);
  for (bool more = it.Begin(); more; more = it.Next()) {
    CarHeroDef::ItemModifierRestriction p;
    if (ParseProhibition(it, p))
      out.prohibitions.PushBack(std::move(p));
    else
      CORE_LOG(LOG_ERROR, "CarHeroDef::LoadDefs: CarHero '%s' has invalid modifier prohibition", name);
  }
}
}  // namespace carherodef

// The key order must follow CarHeroSound, because Load uses the same index for the key and for
// `sounds`. A value outside the enum gives an empty string, not null.
const char* CarHeroSoundKey(CarHeroSound sound) {
  static const char* const kKeys[] = {"hero_charge_sound", "hero_activation_sound", "hero_deactivation_sound"};
  const u32 i = static_cast<u32>(sound);
  return i < 3 ? kKeys[i] : "";
}

bool CarHeroDef::Load(const ScriptTable& t, const char* name, CarHeroDef& out) {
  using namespace carherodef;
  // Resets before the table check, so a failed load leaves a default hero and not the caller's old
  // values.
  out = CarHeroDef{};
  if (!t.IsTable()) return false;
  if (!name) name = "";
  out.name = InternText(name);
  ReadName(t, "spell", out.spell);
  // GetModifierForSubtype looks modifiers up here by key later on, which is why they have no
  // fields of their own.
  out.params = t;
  t.GetBool("disabled", out.disabled);
  t.GetInt("sortId", out.sortId);
  t.GetInt("unlock_price", out.unlock_price);
  const std::pair<const char*, f32*> bar[] = {{"max_value", &out.max_value},
                                               {"min_value", &out.min_value},
                                               {"activation_threshold", &out.activation_threshold},
                                               {"energy_loss", &out.energy_loss},
                                               {"energy_loss_active", &out.energy_loss_active},
                                               {"progress_unit", &out.progress_unit}};
  for (const auto& [key, value] : bar) t.GetFloat(key, *value);
  // Room for three amounts: the rest of a longer list is not read.
  ScriptTable units;
  if (t.GetTable("progress_units", units))
    for (i32 i = 0; i < 3; ++i) units.GetFloatAt(i, out.progress_units[i]);
  t.GetFloat("tick", out.tick);
  t.GetBool("while_active", out.while_active);
  t.GetBool("manual_trigger", out.manual_trigger);
  t.GetBool("one_unit_per_tick", out.one_unit_per_tick);
  ReadName(t, "voicepack", out.voicepack);
  for (u32 i = 0; i < 3; ++i) ReadName(t, CarHeroSoundKey(static_cast<CarHeroSound>(i)), out.sounds[i]);
  ReadMechanics(t, name, out);
  ReadRestrictions(t, name, out);
  return true;
}

void CarHeroDef::LoadDefs(const ScriptTable& globals) {
  using namespace carherodef;
  Vector<CarHeroDef>& table = Table();
  // Cleared before the global is looked up, so a failed reload leaves no heroes from the previous
  // data.
  table.Clear();
  ScriptTable heroes;
  if (!globals.IsTable() || !globals.GetTable("CarHero", heroes)) {
    CORE_LOG(LOG_WARNING, "CarHeroDef. Failed to find global table 'CarHero'");
    return;
  }
  // An upper bound: entries that are not tables or lack a text key are skipped below.
  table.Reserve(static_cast<u32>(heroes.CountEntries()));
  {
    ScriptTableIterator it(heroes);
    for (bool more = it.Begin(); more; more = it.Next()) {
      const char* key = nullptr;
      if (it.GetValueLuaType() != LUA_TTABLE || !it.GetKeyString(key) || !key || !*key) continue;
      CarHeroDef hero;
      if (Load(it.GetValueTable(), key, hero)) table.PushBack(std::move(hero));
    }
  }
  // Orders by name hash, then by bytes, then by length, so the result does not depend on the order
  // in which the script table is walked. The later steps matter only when hashes are equal: if
  // "Ann" and "Anna" collided, their first three bytes would match and the shorter name would come
  // first.
  const auto hash = [](u32 id) { return Fnv1a32Prefix64(NameTable::GetText(id), NameTable::GetLength(id)); };
  std::sort(table.begin(), table.end(), [&](const CarHeroDef& a, const CarHeroDef& b) {
    const u32 ha = hash(a.name), hb = hash(b.name);
    if (ha != hb) return ha < hb;
    const u32 la = NameTable::GetLength(a.name), lb = NameTable::GetLength(b.name);
    const int c = std::memcmp(NameTable::GetText(a.name), NameTable::GetText(b.name), la < lb ? la : lb);
    return c != 0 ? c < 0 : la < lb;
  });
  // Indices are assigned only now because sorting moves the heroes.
  for (u32 i = 0; i < table.Size(); ++i) table[i].index = static_cast<i32>(i);
}

void CarHeroDef::Clear() {
  Vector<CarHeroDef>& table = carherodef::Table();
  table.Free();
}

// Scans the table because its order follows the hash of the text, while the caller has only an id.
// Interned ids can be compared directly.
const CarHeroDef* CarHeroDef::Find(u32 name) {
  if (!name) return nullptr;
  for (const CarHeroDef& h : carherodef::Table())
    if (h.name == name) return &h;
  return nullptr;
}

const Vector<CarHeroDef>& CarHeroDef::Defs() { return carherodef::Table(); }

// The first entry for the modifier decides, even when its mask is 0; a later entry for the same
// modifier is never reached. Callers cannot tell a zero mask from a missing entry, and treat both
// as unrestricted.
u64 CarHeroDef::RestrictionMask(const char* modifier) const {
  for (const SubtypeModifierRestriction& r : restrictions)
    if (carherodef::SameText(r.modifier, modifier)) return r.mask;
  return 0;
}

const Vector<u32>* CarHeroDef::ProhibitedItems(const char* modifier) const {
  for (const ItemModifierRestriction& p : prohibitions)
    if (carherodef::SameText(p.modifier, modifier)) return &p.items;
  return nullptr;
}

bool CarHeroDef::IsModifierAllowed(const char* modifier, u32 itemName, i32 subtype) const {
  const u64 mask = RestrictionMask(modifier);
  // The range test comes before the shift, which is undefined for a negative count or one of 64
  // and more. With mask 0x24 (subtypes 2 and 5), subtype 5 tests 0x20 and passes, while subtype 3
  // tests 0x08 and is refused. Without a mask, even an out-of-range subtype gets through.
  if (mask != 0 && (subtype < 0 || subtype >= 64 || (mask & (u64{1} << subtype)) == 0)) return false;
  if (const Vector<u32>* items = ProhibitedItems(modifier))
    for (u32 item : *items)
      if (item != 0 && item == itemName) return false;
  return true;
}

bool CarHeroDef::IsModifierAllowed(const char* modifier, const SharedString& item) const {
  const ItemDefInfo* info = GameDefinitions::Get().FindItem(item);
  // Leaves before interning, so names unknown to the game data are not added to the name table
  // here.
  if (!info) return false;
  const u32 name = item.Empty() ? 0 : NameTable::Intern(StringView(item.c_str(), item.Length()));
  return IsModifierAllowed(modifier, name, info->subtype);
}

f32 CarHeroDef::GetModifierForSubtype(const char* modifier, i32 subtype) const {
  // Same mask test as in IsModifierAllowed, but a refused subtype gives the value 0. A null
  // modifier matches no restriction and is caught below, before the table look-up.
  const u64 mask = RestrictionMask(modifier);
  if (mask != 0 && (subtype < 0 || subtype >= 64 || (mask & (u64{1} << subtype)) == 0)) return 0.0f;
  f32 v = 0.0f;
  // Infinities and NaN from the scripts also become 0, so they do not spread into the caller's
  // arithmetic.
  if (!modifier || !params.IsTable() || !params.GetFloat(modifier, v) || !std::isfinite(v)) return 0.0f;
  return v;
}
