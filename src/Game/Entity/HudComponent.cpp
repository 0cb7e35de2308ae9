/*
 * Loads the HUD type definitions from script and gives each HUD component its own copy of one.
 * LoadAll fills the table, and BuildIndex must follow: it sorts the definitions, assigns their
 * final indices and enables lookup by SharedString. A component picks a definition by name or by
 * received index, and ApplyHudTypeDef copies it into `shown`, where the entity's own definition
 * may override icon and names. The network state carries only the index and the three HUD
 * visibility modes, so both ends need tables with the same names.
 */
#include "Game/Entity/HudComponent.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/GameplayHooks.h"

u32 HudComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind HudComponent::s_kind = HudComponentType::Describe("HudComponent");
const HudTypeDefTable* HudTypeDefTable::s_instance = nullptr;

namespace {
constexpr StringView kDefault("default");
}

HudVisibility HudVisibilityFromName(StringView name) {
  // The position in this list is the enum value, so the order must match HudVisibility.
  static const char* const kNames[7] = {"none",   "radar_component", "sight",    "own_radar",
                                        "radius", "attached",        "aim_sight"};
  for (u8 i = 0; i < 7; ++i) {
    const u32 n = static_cast<u32>(std::strlen(kNames[i]));
    // Lengths are compared first because a StringView carries its own length and need not end in a
    // zero; it also keeps a mere prefix from matching.
    if (name.len == n && std::memcmp(name.ptr, kNames[i], n) == 0) return static_cast<HudVisibility>(i);
  }
  return HUD_VIS_UNKNOWN;
}

HudTypeDefTable::~HudTypeDefTable() { Clear(); }

// The table owns its definitions, so pointers obtained from Add, Find or At dangle after this
// call. LoadAll begins with it too.
void HudTypeDefTable::Clear() {
  for (HudTypeDef* d : m_defs) delete d;
  m_defs.Clear();
  m_buckets.Clear();
  m_chain.Clear();
  m_indexed = false;
}

// Does not look for an existing definition of the same name. The index given here is provisional
// until BuildIndex sorts the table, and clearing `m_indexed` keeps the hashed Find from using
// buckets that lack the new entry. Returns null when the table is full.
HudTypeDef* HudTypeDefTable::Add(StringView name) {
  if (m_defs.Size() >= kMaxDefs) return nullptr;
  HudTypeDef* d = new HudTypeDef();
  d->name = NameTable::Intern(name);
  d->key = SharedString(name);
  d->index = static_cast<i16>(m_defs.Size());
  m_defs.PushBack(d);
  m_indexed = false;
  return d;
}

// A linear search by text that works before BuildIndex as well, and does not add the searched name
// to the name table.
const HudTypeDef* HudTypeDefTable::Find(StringView name) const {
  for (const HudTypeDef* d : m_defs) {
    const u32 n = NameTable::GetLength(d->name);
    if (n == name.len && std::memcmp(NameTable::GetText(d->name), name.ptr, n) == 0) return d;
  }
  return nullptr;
}

// Follows one bucket's chain, comparing keys because different names can share a bucket. Before
// BuildIndex it finds nothing. The mask picks buckets evenly only if kBuckets is a power of two.
const HudTypeDef* HudTypeDefTable::Find(const SharedString& name) const {
  if (!m_indexed) return nullptr;
  for (u32 i = m_buckets[name.Hash() & (kBuckets - 1)]; i != 0xFFFFFFFFu; i = m_chain[i])
    if (m_defs[i]->key == name) return m_defs[i];
  return nullptr;
}

// Any index outside the table gives null, including the -1 of a component without a definition.
const HudTypeDef* HudTypeDefTable::At(i32 index) const {
  return index >= 0 && static_cast<u32>(index) < m_defs.Size() ? m_defs[static_cast<u32>(index)] : nullptr;
}

namespace {

template <u32 N>
bool Lookup(const char* text, const char* const (&names)[N], u8& out) {
  // A null name marks a value that text cannot select; its slot keeps the following values in
  // place, so "hp" in kProgressTypes gives 1.
  for (u32 i = 0; i < N; ++i)
    if (names[i] && std::strcmp(text, names[i]) == 0) {
      out = static_cast<u8>(i);
      return true;
    }
  return false;
}

u32 NameField(const ScriptTable& t, const char* key, u32 fallback) {
  const char* text = nullptr;
  const ScriptValueType kind = t.GetFieldType(key);
  // The type is checked first so that only strings and numbers count as text. An empty string is
  // still a value and does not give the fallback.
  if ((kind != ScriptValueType::String && kind != ScriptValueType::Number) || !t.GetString(key, text) || !text)
    return fallback;
  return NameTable::Intern(StringView(text));
}

void TextField(const ScriptTable& t, const char* key, String& out) {
  const ScriptValueType kind = t.GetFieldType(key);
  const char* text = nullptr;
  if ((kind == ScriptValueType::String || kind == ScriptValueType::Number) && t.GetString(key, text) && text) out = text;
}

void ColorField(const ScriptTable& t, const char* key, u32& out, bool* given = nullptr) {
  i64 v = 0;
  if (t.GetFieldType(key) == ScriptValueType::Number || t.GetFieldType(key) == ScriptValueType::String) {
    if (!t.GetInt(key, v)) return;
    // Keeps the low 32 bits, so a script value of -1 becomes 0xFFFFFFFF.
    out = static_cast<u32>(v);
    // Lets the caller tell a colour that was given from a default of the same value.
    if (given) *given = true;
  }
}

void FloatField(const ScriptTable& t, const char* key, f32& out) {
  f32 v = 0.0f;
  if (t.GetFloat(key, v)) out = v;
}

void BoolField(const ScriptTable& t, const char* key, bool& out) { t.GetBool(key, out); }

// Each array element interned; an element that is not a string is the empty name.
template <class List>
void NameListField(const ScriptTable& t, const char* key, List& out) {
  ScriptTable list;
  if (!t.GetTable(key, list)) return;
  lua_State* L = list.State();
  const i32 n = list.Length();
  // Pushes the table once for the whole loop. Each element is popped after use and the table at
  // the end, so the Lua stack leaves as it came.
  list.Push();
  for (i32 i = 0; i < n; ++i) {
    lua_rawgeti(L, -1, i + 1);
    size_t len = 0;
    // The type test comes before lua_tolstring, which would otherwise convert a number inside the
    // script's own table into a string. An empty name stands in for such elements so that later
    // ones keep their positions.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : "";
    out.PushBack(NameTable::Intern(StringView(text, static_cast<u32>(len))));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// A visibility key: a name in the list (the map keys refuse "sight" and "aim_sight"), else the default.
void VisibilityField(const ScriptTable& t, const char* key, bool map, u8& out) {
  const char* text = nullptr;
  if (t.GetFieldType(key) != ScriptValueType::String || !t.GetString(key, text) || !text) return;
  const HudVisibility v = HudVisibilityFromName(StringView(text));
  // A refused or unknown name leaves `out` alone without a log line, so the caller must have
  // stored the default beforehand.
  if (v == HUD_VIS_UNKNOWN || (map && (v == HUD_VIS_SIGHT || v == HUD_VIS_AIM_SIGHT))) return;
  out = v;
}

template <u32 N>
void EnumField(const ScriptTable& t, const char* key, const char* const (&names)[N], u8& out) {
  const char* text = nullptr;
  const ScriptValueType kind = t.GetFieldType(key);
  if ((kind != ScriptValueType::String && kind != ScriptValueType::Number) || !t.GetString(key, text) || !text) return;
  // An unknown name is logged and leaves the earlier value in place.
  if (!Lookup(text, names, out)) CORE_LOG(LOG_ERROR, "Unknown %s : '%s'.", key, text);
}

// In these lists the position of a name is the value stored in the record, so reordering them
// changes the meaning of every stored value.
const char* const kHudTypes[] = {"default", "car", "base", "common", "mob", "task", "info", "activatable", "temporary"};
const char* const kProgressTypes[] = {nullptr, "hp", "use", "filled", "hp_use", "ttl", "perk"};
const char* const kCounterTypes[] = {nullptr, "game_timer"};
const char* const kColorSchemes[] = {"default", "team", "def"};
const char* const kMobRanks[] = {"meat", "officer", "boss"};

}  // namespace

// The keys in their order; the ally and enemy values default to the plain key's value read before them.
void HudTypeDefTable::ReadRecord(HudTypeDef& d, const ScriptTable& t) {
  // Stays HUD_UNKNOWN when the key is missing or its name is not in the list; ApplyHudTypeDef
  // later shows that as HUD_DEFAULT.
  d.hudType = HUD_UNKNOWN;
  const char* text = nullptr;
  if (t.GetFieldType("hud_type") == ScriptValueType::String && t.GetString("hud_type", text) && text)
    Lookup(text, kHudTypes, d.hudType);
  d.hudIco = NameField(t, "hud_ico", 0);
  d.hudIcoVip = NameField(t, "hud_ico_vip", 0);
  d.hudMapIco = NameField(t, "hud_map_ico", 0);
  d.hudMapIcoVip = NameField(t, "hud_map_ico_vip", 0);
  NameListField(t, "hud_map_ico_list", d.hudMapIcoList);
  NameListField(t, "hud_map_ico_vip_list", d.hudMapIcoVipList);
  TextField(t, "ui_name", d.uiName);
  TextField(t, "quick_msg_ui_name", d.quickMsgUiName);
  TextField(t, "map_text", d.mapText);
  d.hudTemplate = NameField(t, "hud_template", 0);
  d.hudTemplateOutside = NameField(t, "hud_template_outside", 0);
  d.hudColor = 0xFFFFFFFFu;
  ColorField(t, "hud_color", d.hudColor);
  // Must come after the plain colour is read and before the two side colours. If only hud_color
  // and hud_color_enemy are given, allies get hud_color.
  d.hudColorAlly = d.hudColorEnemy = d.hudColor;
  ColorField(t, "hud_color_ally", d.hudColorAlly);
  ColorField(t, "hud_color_enemy", d.hudColorEnemy);
  ColorField(t, "color_use", d.colorUse, &d.colorUseGiven);
  BoolField(t, "map_out_pointer", d.mapOutPointer);
  BoolField(t, "vip_view", d.vipView);
  BoolField(t, "primary_task", d.primaryTask);
  d.markerOnTop = true;
  BoolField(t, "marker_on_top", d.markerOnTop);
  d.minPosDelta = 3.0f;
  FloatField(t, "min_pos_delta", d.minPosDelta);
  FloatField(t, "pos_delta", d.posDelta);
  FloatField(t, "pos_shift", d.posShift);
  // HUD, HUD ally, HUD enemy, map, map ally, map enemy.
  d.visibility[0] = HUD_VIS_RADAR_COMPONENT;
  VisibilityField(t, "hud_visibility", false, d.visibility[0]);
  // The side modes inherit the plain mode just read: with hud_visibility "radius" and no side
  // keys, all three become "radius".
  d.visibility[1] = d.visibility[2] = d.visibility[0];
  VisibilityField(t, "hud_visibility_ally", false, d.visibility[1]);
  VisibilityField(t, "hud_visibility_enemy", false, d.visibility[2]);
  d.visibility[3] = HUD_VIS_RADAR_COMPONENT;
  VisibilityField(t, "map_visibility", true, d.visibility[3]);
  d.visibility[4] = d.visibility[5] = d.visibility[3];
  VisibilityField(t, "map_visibility_ally", true, d.visibility[4]);
  VisibilityField(t, "map_visibility_enemy", true, d.visibility[5]);
  FloatField(t, "visibility_radius", d.visibilityRadius);
  EnumField(t, "progress_type", kProgressTypes, d.progressType);
  EnumField(t, "progress_counter_type", kCounterTypes, d.progressCounterType);
  BoolField(t, "progress_hide_on_limited_use", d.progressHideOnLimitedUse);
  EnumField(t, "color_scheme", kColorSchemes, d.colorScheme);
  EnumField(t, "mob_rank", kMobRanks, d.mobRank);
  d.mobTypeIco = NameField(t, "mob_type_ico", 0);
  i32 team = -1;
  if (t.GetInt("team", team)) d.team = team;
  FloatField(t, "marker_off_screen_max_dist", d.markerOffScreenMaxDist);
}

// Replaces the whole table and returns the number of definitions kept. Entries whose key is not a
// string, whose value is not a table or whose name fails CheckDefName are skipped. The hashed Find
// stays empty until BuildIndex runs.
u32 HudTypeDefTable::LoadAll(const ScriptTable& types) {
  Clear();
  if (!types.IsValid() || !types.IsTable()) return 0;
  m_defs.Reserve(static_cast<u32>(types.CountEntries()) < kMaxDefs ? static_cast<u32>(types.CountEntries()) : kMaxDefs);
  u32 refused = 0;
  ScriptTableIterator it(types);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key || it.GetValueType() != ScriptValueType::Table) continue;
    const StringView name(key);
    if (!CheckDefName(name, "HudTypeDef")) continue;
    HudTypeDef* d = Add(name);
    if (!d) {
      // The loop goes on after the table is full, so that the log line can tell how many types
      // were left out.
      ++refused;
      continue;
    }
    ReadRecord(*d, it.GetValueTable());
  }
  it.End();
  if (refused)
    CORE_LOG(LOG_ERROR, "HudTypeDef: %u types past the first %u were refused", refused, kMaxDefs);
  return m_defs.Size();
}

void HudTypeDefTable::BuildIndex() {
  // Script tables are walked in no fixed order, so sorting by hash and then by text is what gives
  // the same set of names the same indices on every machine. The network state relies on that.
  std::sort(m_defs.begin(), m_defs.end(), [](const HudTypeDef* a, const HudTypeDef* b) {
    if (a->key.Hash() != b->key.Hash()) return a->key.Hash() < b->key.Hash();
    return std::strcmp(a->key.c_str(), b->key.c_str()) < 0;
  });
  m_buckets.Clear();
  for (u32 i = 0; i < kBuckets; ++i) m_buckets.PushBack(0xFFFFFFFFu);
  m_chain.Clear();
  for (u32 i = 0; i < m_defs.Size(); ++i) {
    // Replaces the provisional index from Add; a component that took its index before this call
    // may now name another definition.
    m_defs[i]->index = static_cast<i16>(i);
    u32& head = m_buckets[m_defs[i]->key.Hash() & (kBuckets - 1)];
    // Each entry goes in front of its bucket's chain: if entries 3 and 7 share a bucket, the head
    // is 7, m_chain[7] is 3 and m_chain[3] is the end mark 0xFFFFFFFF.
    m_chain.PushBack(head);
    head = i;
  }
  m_indexed = true;
}

// An unknown name is logged and falls back to the "default" definition. If that is absent as well,
// ApplyHudTypeDef receives null and handles it.
void HudComponent::SetHudType(StringView name) {
  const HudTypeDefTable* table = HudTypeDefTable::Get();
  const HudTypeDef* def = table ? table->Find(name) : nullptr;
  if (!def) {
    CORE_LOG(LOG_WARNING, "HudComponent: could not find hud type def '%.*s'", static_cast<int>(name.len), name.ptr);
    def = table ? table->Find(kDefault) : nullptr;
  }
  ApplyHudTypeDef(def);
}

// Null asks for the "default" definition. The definition is copied, so later changes to `shown`
// affect this component alone.
void HudComponent::ApplyHudTypeDef(const HudTypeDef* def) {
  if (!def) {
    const HudTypeDefTable* table = HudTypeDefTable::Get();
    def = table ? table->Find(kDefault) : nullptr;
  }
  if (!def) {
    CORE_LOG(LOG_ERROR, "HudComponent: could not find default def");
    // Without any definition the component still gets a valid name and type, while the rest of
    // `shown` keeps its earlier values.
    hudTypeName = NameTable::Intern(kDefault);
    shown.hudType = HUD_DEFAULT;
    hudTypeIndex = -1;
    return;
  }
  hudTypeName = def->name;
  hudTypeIndex = def->index;
  shown.hudType = def->hudType == HUD_UNKNOWN ? static_cast<u8>(HUD_DEFAULT) : def->hudType;
  // Without an owner only the name, index and type are set; the other fields of the definition are
  // not copied.
  if (!entity) return;
  const EntityDef* ownerDef = entity->Def();
  const ScriptTable* own = ownerDef ? ownerDef->scriptTable : nullptr;
  defName = ownerDef ? ownerDef->nameId : 0;
  // The copy below would bring HUD_UNKNOWN back from the definition, so the resolved type is saved
  // and restored. The copy also overwrites modes set earlier through SetVisibility.
  const u8 type = shown.hudType;
  shown = *def;
  shown.hudType = type;
  const char* text = nullptr;
  if (own && own->GetString("hud_ico", text) && text) shown.hudIco = NameTable::Intern(StringView(text));
  // The hook may not be installed, in which case the entity counts as no car. Cars take the icon
  // from their own definition, but keep the names of the HUD type.
  const bool car = Gameplay().isCar && Gameplay().isCar(entity);
  if (!car && own) {
    if (own->GetString("ui_name", text) && text) shown.uiName = text;
    if (own->GetString("quick_msg_ui_name", text) && text) shown.quickMsgUiName = text;
  }
}

void HudComponent::SetVisibility(StringView mode) {
  const HudVisibility m = HudVisibilityFromName(mode);
  // Changes the plain, ally and enemy HUD modes; the map modes in slots 3 to 5 stay as the
  // definition set them.
  shown.visibility[0] = shown.visibility[1] = shown.visibility[2] = m;
}

void HudComponent::WriteNetState(BitStreamDelta& stream) const {
  // An index of -1 travels as 0xFFFF, and the cast in ReadNetState turns it back into -1.
  stream.WriteU16(static_cast<u16>(hudTypeIndex));
  for (u32 i = 0; i < 3; ++i) stream.WriteU8(shown.visibility[i]);
}

bool HudComponent::ReadNetState(BitStreamDelta& stream) {
  const i16 index = static_cast<i16>(stream.ReadU16());
  u8 modes[3];
  for (u8& m : modes) m = stream.ReadU8();
  // Everything is read into locals before this test, so a failed stream leaves the component as it
  // was.
  if (stream.failed) return false;
  const HudTypeDefTable* table = HudTypeDefTable::Get();
  // An unchanged index skips the costly copy. An index outside the table keeps the current type,
  // but the modes received with it are still taken.
  if (index != hudTypeIndex && table && index >= 0 && static_cast<u32>(index) < table->Count())
    ApplyHudTypeDef(table->At(index));
  // Must follow ApplyHudTypeDef, whose copy of the definition would otherwise overwrite the
  // received modes. Only the first three slots are sent.
  std::memcpy(shown.visibility, modes, sizeof modes);
  return true;
}
