// [SECTION] names  [SECTION] value rules  [SECTION] reading a spell  [SECTION] table and lookups
// [SECTION] check and precache  [SECTION] parameter texts
#include "Game/Skills/SpellDefs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "Core/Localize/Localize.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PrecacheHandlers.h"

// [SECTION] names

namespace {
// The position in this table is the enum value: Enum() stores the index of the matching text and
// SpellAuraTargetName() reads it back, so "CARS_AROUND" at index 5 becomes rule 5. The order must
// follow the enumerators; a name inserted in the middle shifts every rule after it.
const char* const kTargetNames[kSpellAuraTargetCount] = {
    "SELF",           "TARGET_CAR",         "TARGET_ALLY_CAR",     "TARGET_ENEMY_CAR",
    "TARGET_QZENTITY", "CARS_AROUND",       "ALLY_CARS_AROUND",    "ALLY_CARS_VISIBLE",
    "ALLY_CARS_AROUND_EXCLUDE_SELF",        "ENEMY_CARS_AROUND",   "ENEMY_CARS_VISIBLE",
    "NEAREST_CAR",    "NEAREST_ALLY_CAR",   "NEAREST_ENEMY_CAR",   "TARGET_POSITION",
    "ENEMY_DRONES_AROUND",                  "ENEMIES_AROUND",      "ENEMIES_AROUND_VISIBLE"};
// Also indexed by enum value. "NONE" has to stay first, because an unknown influence name falls
// back to 0.
const char* const kInfluenceNames[kSpellInfluenceCount] = {
    "NONE", "APPLY_AURA", "HEAL", "FULL_HEAL", "KILL", "CLEANSE", "SET_COOLDOWN", "REFILL_AMMO", "DETACH_ROPE",
    "DIRECT_DAMAGE", "DISPELL_AURA"};

// Shortest aura period Validate() lets through; smaller values are raised to it.
constexpr f32 kMinPeriod = 0.06f;
// Marks an empty bucket and the end of a chain. It cannot clash with a real record, since the
// table stops at kMaxSpellDefs entries.
constexpr u32 kNoRecord = 0xFFFFFFFFu;
// Must be a power of two: BuildIndex() doubles it and uses capacity - 1 as the bucket mask.
constexpr u32 kMinIndexCapacity = 32;
constexpr const char* kSpellFile = "gamedata/spell/spell.xml";
}  // namespace

// Takes a plain i32 so that a value outside the enum, negative ones included, can be passed in; it
// gives null then and the caller supplies its own text.
const char* SpellAuraTargetName(i32 rule) {
  return rule >= 0 && rule < kSpellAuraTargetCount ? kTargetNames[rule] : nullptr;
}
const char* SpellInfluenceName(i32 influence) {
  return influence >= 0 && influence < kSpellInfluenceCount ? kInfluenceNames[influence] : nullptr;
}

// ItemTags() consults these services while a spell is being read, so itemTagBit has to be set
// before the table loads; otherwise every ignore_item_tags mask reads as 0.
SpellDefServices& GetSpellDefServices() {
  static SpellDefServices services;
  return services;
}

// [SECTION] value rules

namespace {
// Reads single attributes of one Spell element into fields. For Bool, Float, Unsigned and Enum an
// absent attribute leaves the field as it was, so the struct's defaults survive; Name, DamageKind
// and ItemTags give the empty id or 0 instead.
struct SpellReader {
  // Both members are borrowed: the element and the name text must outlive the reader.
  const XmlNode& element;
  const char* spellName;

  // Null means the attribute is absent, which is different from present but empty: an empty Bool,
  // for instance, sets false instead of keeping the default.
  const char* Text(const char* key) const {
    return element.HasAttribute(key) ? element.GetAttribute(key) : nullptr;
  }
  void Bool(const char* key, bool& out) const {
    // Only the first character counts: "1", "true" and "Yes" give true, anything else false.
    // strchr also finds the terminating zero of its search string, so without the second test an
    // empty value would read as true.
    if (const char* v = Text(key)) out = std::strchr("1TtYy", v[0]) != nullptr && v[0] != '\0';
  }
  // "nan", "inf" and numbers past the float range would reach every cast's arithmetic: they keep the
  // default.
  void Float(const char* key, f32& out) const {
    const char* v = Text(key);
    if (!v) return;
    // The check comes after narrowing to f32 because "1e39" is still finite as a double. Text that
    // does not start with a number parses as 0, which is finite and is stored.
    const f32 value = static_cast<f32>(std::strtod(v, nullptr));
    if (std::isfinite(value))
      out = value;
    else
      CORE_LOG(LOG_ERROR, "Spell '%s' has a non-finite %s = '%s'; the default stays", spellName, key, v);
  }
  // Blanks and one sign skipped, decimal or "0x" hex digits; negative reads 0, too large 0xFFFFFFFF.
  static u32 ParseUnsigned(const char* v) {
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r' || *v == '\f' || *v == '\v') ++v;
    // The sign is remembered before it is skipped, as the digits are accumulated unsigned and a
    // negative value is turned into 0 only at the end.
    const bool negative = *v == '-';
    if (*v == '-' || *v == '+') ++v;
    u64 value = 0;
    bool overflow = false;
    // "0x1F" gives 1 * 16 + 15 = 31. A prefix without hex digits after it gives 0.
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
      for (v += 2;; ++v) {
        const char c = *v;
        const i32 d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + static_cast<u64>(d);
        // Pulling the value back to 32 bits after each digit keeps the next multiplication within
        // u64, however long the digit string is.
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
      }
    } else {
      // Stops at the first character that is not a digit, so "12.7" reads 12 and a word reads 0.
      for (; *v >= '0' && *v <= '9'; ++v) {
        value = value * 10 + static_cast<u64>(*v - '0');
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
      }
    }
    // Tested before the overflow, so a huge negative number also reads 0.
    if (negative) return 0;
    return overflow ? 0xFFFFFFFFu : static_cast<u32>(value);
  }
  void Unsigned(const char* key, u32& out) const {
    if (const char* v = Text(key)) out = ParseUnsigned(v);
  }
  // Unlike Float or Unsigned, this overwrites the field even when the attribute is absent or
  // empty, so a default set earlier would be lost.
  void Name(const char* key, u32& out) const {
    const char* v = Text(key);
    out = v && *v ? NameTable::Intern(StringView(v)) : NameTable::kEmptyId;
  }
  // An enumeration: absent keeps the default, an unknown name logs and gives 0.
  template <typename E>
  void Enum(const char* key, const char* const* names, u32 count, E& out, const char* message) const {
    // The comparison is exact, including case. `count` must be the length of `names`.
    const char* v = Text(key);
    if (!v) return;
    for (u32 i = 0; i < count; ++i)
      if (std::strcmp(v, names[i]) == 0) {
        out = static_cast<E>(i);
        return;
      }
    // A custom message needs two %s, the spell name first and the bad value second.
    if (message)
      CORE_LOG(LOG_ERROR, message, spellName, v);
    else
      CORE_LOG(LOG_ERROR, "Spell '%s' has unknown %s = '%s'", spellName, key, v);
    // For a target rule 0 is SELF, for an influence NONE.
    out = static_cast<E>(0);
  }
  // Yields a single damage bit, matched without regard to case. Absent or unknown text, including
  // a combination such as "blast|flame", gives 0 without a log line.
  u32 DamageKind(const char* key) const {
    const char* v = Text(key);
    if (!v) return 0;
    static const struct {
      const char* name;
      u32 bit;
    } kKinds[] = {{"generic", DMG_GENERIC}, {"direct", DMG_DIRECT}, {"blast", DMG_BLAST}, {"collision", DMG_COLLISION},
                  {"flame", DMG_FLAME},     {"energy", DMG_ENERGY}, {"frost", DMG_FROST}, {"saw", DMG_SAW}};
    for (const auto& k : kKinds)
      if (strcasecmp(v, k.name) == 0) return k.bit;
    return 0;
  }
  // Collects the bits of a '|'-separated list. Empty pieces are skipped, so "a||b" asks for "a"
  // and "b" only; blanks are not trimmed and reach the service as part of the tag.
  u64 ItemTags(const char* key) const {
    const char* v = Text(key);
    const SpellDefServices& s = GetSpellDefServices();
    if (!v || !s.itemTagBit) return 0;
    u64 mask = 0;
    while (*v) {
      const char* end = std::strchr(v, '|');
      const u32 length = end ? static_cast<u32>(end - v) : static_cast<u32>(std::strlen(v));
      if (length > 0) mask |= s.itemTagBit(StringView(v, length));
      // Moves to the separator or the end, then steps over a '|' only, so the terminating zero
      // still ends the loop.
      v += length;
      if (*v == '|') ++v;
    }
    return mask;
  }
};

// Copies the aura attributes into the definition with little checking; limits and forbidden
// combinations are left to Validate(), which ReadSpell() runs once everything is read.
void ReadAura(const SpellReader& r, SpellAuraDef& a) {
  if (const char* v = r.Text("aura"); v && !ParseSpellAuraType(StringView(v), &a.auraType)) {
    CORE_LOG(LOG_ERROR, "Spell '%s' has unknown aura = '%s'", r.spellName, v);
    a.auraType = SpellAuraType::NONE;
  }
  r.Enum("aura_target", kTargetNames, kSpellAuraTargetCount, a.aura_target, nullptr);
  // The default depends on the rule just read, so this has to stand after aura_target and before
  // the min_targets_count attribute, which may override it.
  a.min_targets_count = IsSingleTargetRule(a.aura_target) ? 1u : 0u;
  r.Float("aura_range", a.aura_range);
  r.Float("aura_param", a.aura_param);
  r.Float("aura_param2", a.aura_param2);
  r.Float("aura_param3", a.aura_param3);
  r.Float("period", a.period);
  r.Float("duration", a.duration);
  // Capped before the conversion because 0xFFFFFFFF would turn into -1 as an i32. "0" and "-3"
  // both read as 0 and become one stack below.
  if (const char* v = r.Text("max_stack")) a.max_stack = static_cast<i32>(std::min(SpellReader::ParseUnsigned(v), 0x7FFFFFFFu));
  if (a.max_stack <= 0) a.max_stack = 1;
  r.Bool("ignore_stacks", a.ignore_stacks);
  r.Bool("gameplay_specific", a.gameplay_specific);
  r.Bool("dispell_weakest_auras", a.dispell_weakest_auras);
  r.Float("aura_diminish_time", a.aura_diminish_time);
  r.Unsigned("min_targets_count", a.min_targets_count);
  r.Unsigned("max_targets_count", a.max_targets_count);
  r.Bool("updateble_aura_targets_list", a.updateble_aura_targets_list);
  a.aura_damage_type = r.DamageKind("aura_damage_type");
  r.Name("ui_hud_ico", a.ui_hud_ico);
  r.Bool("one_at_a_time", a.one_at_a_time);
  r.Bool("hud_show_aura_radius_for_enemy", a.hud_show_aura_radius_for_enemy);
  if (const char* v = r.Text("aura_holder_def")) a.aura_holder_def = SharedString(v);
  r.Name("weapon_effect", a.weapon_effect);
  r.Name("aura_target_fx", a.aura_target_fx);
  r.Name("aura_apply_fx", a.aura_apply_fx);
  r.Name("aura_cancel_fx", a.aura_cancel_fx);
  r.Name("period_fx", a.period_fx);
  r.Name("period_sound", a.period_sound);
  r.Name("period_holder_sound", a.period_holder_sound);
  r.Name("aura_fx", a.aura_fx);
  r.Name("spell_cancel_fx", a.spell_cancel_fx);
  r.Name("aura_sound", a.aura_sound);
  r.Name("aura_target_sound", a.aura_target_sound);
  r.Float("velocity_base", a.velocity_base);
  r.Float("velocity_time", a.velocity_time);
  r.Float("velocity_mass", a.velocity_mass);
  r.Float("fading_power", a.fading_power);
  r.Float("max_mass", a.max_mass);
  r.Float("motor_sound_switch_up_end_coef", a.motor_sound_switch_up_end_coef);
  r.Float("motor_sound_switch_up_start_coef", a.motor_sound_switch_up_start_coef);
  r.Float("motor_sound_switch_down_start_coef", a.motor_sound_switch_down_start_coef);
  r.Float("motor_sound_post_switch_ratio_coef", a.motor_sound_post_switch_ratio_coef);
  r.Float("motor_sound_acceleration_ratio_coef", a.motor_sound_acceleration_ratio_coef);
  // The order must match the indices of weightClasses. Each suffix completes three attribute
  // names, so index 0 reads "max_speed_mul_light", "engine_power_mul_light" and
  // "protections_light".
  static const char* const kClasses[kSpellWeightClasses] = {"light", "medium", "heavy"};
  for (u32 c = 0; c < kSpellWeightClasses; ++c) {
    StaticString512_t key;
    key.Format("max_speed_mul_%s", kClasses[c]);
    r.Float(key.c_str(), a.weightClasses[c].max_speed_mul);
    key.Format("engine_power_mul_%s", kClasses[c]);
    r.Float(key.c_str(), a.weightClasses[c].engine_power_mul);
    key.Format("protections_%s", kClasses[c]);
    r.Float(key.c_str(), a.weightClasses[c].protections);
  }
  a.ignore_item_tags = r.ItemTags("ignore_item_tags");
  // Bool() leaves its output alone when the attribute is absent, so the flag is reset before each
  // read; otherwise one dispel condition would carry over into the next. The comma runs the read
  // first and then tests the result.
  bool flag = false;
  if (r.Bool("dispel_on_fire", flag), flag) a.dispelFlags |= kDispelOnFire;
  flag = false;
  if (r.Bool("dispel_on_damage", flag), flag) a.dispelFlags |= kDispelOnDamage;
  flag = false;
  if (r.Bool("dispel_on_move", flag), flag) a.dispelFlags |= kDispelOnMove;
}

// The findings of a read spell, each replaced by its default; the spell stays.
void Validate(SpellDef& d) {
  const char* name = d.name.c_str();
  SpellAuraDef& a = d.aura;
  // An aura type decides the influence: a spell with influence="HEAL" and a known aura ends up as
  // APPLY_AURA. DISPELL_AURA is exempt and keeps both its influence and its aura type.
  if (a.auraType != SpellAuraType::NONE && d.influenceType != SpellInfluence::DISPELL_AURA)
    d.influenceType = SpellInfluence::APPLY_AURA;
  if (static_cast<i32>(d.influenceType) < 0 || static_cast<i32>(d.influenceType) >= kSpellInfluenceCount) {
    CORE_LOG(LOG_ERROR, "Invalid spell '%s' influenceType %d", name, static_cast<int>(d.influenceType));
    d.influenceType = SpellInfluence::NONE;
  }
  // Only a warning; the spell keeps its target and influence.
  if (d.target == SpellAuraTarget::TARGET_POSITION && d.influenceType != SpellInfluence::APPLY_AURA)
    CORE_LOG(LOG_WARNING, "Spell.%s.target cast into POSITION but do not create aura (something wrong)", name);
  // Written as a negated >= so that NaN would fail as well. A period of 0.05 becomes 0.06. Spells
  // without an aura are checked too.
  if (!(a.period >= kMinPeriod)) {
    CORE_LOG(LOG_ERROR, "SpellAura '%s' has too short period (minimum allowed period %0.06f)", name,
             static_cast<double>(kMinPeriod));
    a.period = kMinPeriod;
  }
  const SpellAuraTarget t = a.aura_target;
  // These rules are refused only as the aura's own target; the spell's `target` may use them and
  // is not checked here. The aura falls back to SELF.
  if (t == SpellAuraTarget::TARGET_CAR || t == SpellAuraTarget::TARGET_ALLY_CAR ||
      t == SpellAuraTarget::TARGET_ENEMY_CAR || t == SpellAuraTarget::TARGET_POSITION) {
    const char* rule = SpellAuraTargetName(static_cast<i32>(t));
    CORE_LOG(LOG_ERROR, "'%s'. SpellAuraTarget::%s can not be set as aura_target", name, rule ? rule : "unk");
    a.aura_target = SpellAuraTarget::SELF;
  }
  // The unsigned cast turns a negative value into a large one, so one comparison covers both ends.
  if (static_cast<u32>(a.auraType) >= kSpellAuraTypeCount) {
    CORE_LOG(LOG_ERROR, "Invalid spell '%s' auraType %d", name, static_cast<int>(a.auraType));
    a.auraType = SpellAuraType::NONE;
  }
  // The casts and auras keep at most MAX_SPELL_TARGETS targets in fixed storage.
  if (a.max_targets_count > MAX_SPELL_TARGETS) {
    CORE_LOG(LOG_ERROR, "SpellDef.%s: 'max_targets_count' > MAX_SPELL_TARGETS [%d].", name,
             static_cast<int>(MAX_SPELL_TARGETS));
    a.max_targets_count = MAX_SPELL_TARGETS;
  }
}

// Orders by hash, then bytes, then length, so the result is not alphabetical. Nothing but the name
// counts, so two machines with the same set of distinct names get the same indices whatever the
// order in their documents. Message 184 depends on that, since it sends the spell as an index.
bool NameLess(const SpellDef* a, const SpellDef* b) {
  const SharedStringEntry* x = a->name.Entry();
  const SharedStringEntry* y = b->name.Entry();
  if (x->hash != y->hash) return x->hash < y->hash;
  // Reached only when two hashes are equal. The common part is compared first; if it ties, the
  // shorter name comes first.
  const u32 n = std::min(x->length, y->length);
  const i32 c = std::memcmp(x->Text(), y->Text(), n);  // unsigned bytes
  if (c != 0) return c < 0;
  return x->length < y->length;
}
}  // namespace

// [SECTION] reading a spell

SpellDef* SpellDefTable::ReadSpell(const XmlNode& element) {
  // The definition is built by placement new in pool memory, so it must be released as Clear()
  // does, with an explicit destructor call and then Free(), never with delete.
  void* memory = m_pool.Allocate();
  // Has to precede the constructor; afterwards it would wipe the defaults and the strings.
  std::memset(memory, 0, sizeof(SpellDef));
  SpellDef* d = new (memory) SpellDef();
  // A spell without a name is still kept, with an empty one; CheckData() reports it and the name
  // lookups never return it.
  const char* nameText = element.HasAttribute("name") ? element.GetAttribute("name") : "";
  d->name = SharedString(nameText);
  // The reader borrows the text of d->name for its log lines, so the name is set first.
  const SpellReader r{element, d->name.c_str()};
  r.Enum("target", kTargetNames, kSpellAuraTargetCount, d->target, nullptr);
  r.Float("target_range", d->target_range);
  r.Enum("influence", kInfluenceNames, kSpellInfluenceCount, d->influenceType,
         "Spell '%s' has unknown influence = '%s'");
  r.Float("influence_param", d->influence_param);
  ReadAura(r, d->aura);
  r.Name("cast_fx", d->cast_fx);
  r.Name("cast_sound", d->cast_sound);
  r.Name("cast_position_fx", d->cast_position_fx);
  r.Name("influence_fx", d->influence_fx);
  r.Name("influence_sound", d->influence_sound);
  // Worked out once here so that a cast can skip the effects message with one test. Only the
  // spell's own effects and sounds count, not those of its aura. The test relies on the empty name
  // id being 0.
  d->hasCastEffects = d->cast_fx || d->cast_sound || d->cast_position_fx || d->influence_fx || d->influence_sound;
  r.Bool("hide_aura_effect", d->hide_aura_effect);
  // Runs last because its rules compare fields with each other, such as the aura type with the
  // influence.
  Validate(*d);
  return d;
}

// [SECTION] table and lookups

SpellDefTable& SpellDefTable::Get() {
  static SpellDefTable table;
  return table;
}

// Replaces the whole table from the spell file: old definitions are destroyed, the elements are
// read and checked one by one, then sorted, numbered and hashed. Every SpellDef pointer or index
// taken before is stale afterwards.
void SpellDefTable::OnFileLoaded() {
  SpellDefTable& table = Get();
  table.m_loaded = false;
  table.Clear();
  XmlDocument document;
  if (!document.LoadFile(StringView(kSpellFile))) {
    CORE_LOG(LOG_WARNING, "SpellDefTable: cannot load '%s'; no spells", kSpellFile);
    // An empty table still counts as loaded, so lookups return null instead of failing their
    // CORE_CHECK.
    table.m_loaded = true;
    return;
  }
  table.Load(document);
}

void SpellDefTable::Load(const XmlDocument& document) { LoadFromRoot(document.Root()); }

void SpellDefTable::LoadFromRoot(const XmlNode& root) {
  // Loading replaces and never merges, so a second document does not add to the first.
  Clear();
  XmlNode list;
  // Accepts the list as the root itself or as a direct child of it, and takes the first one found.
  // Without a list the table ends up empty but loaded.
  for (XmlNode n = root.IsElement() && std::strcmp(root.Name(), "SpellList") == 0 ? root : root.FirstChild(); n;
       n = n.NextSibling())
    if (n.IsElement() && std::strcmp(n.Name(), "SpellList") == 0) {
      list = n;
      break;
    }
  if (list) {
    const u32 count = list.CountChildrenNamed("Spell");
    m_defs.Reserve(std::min(count, kMaxSpellDefs));
    bool refused = false;
    for (XmlNode e = list.Child("Spell"); e; e = e.NextSibling("Spell")) {
      // The index travels in 16 bits: a document past the limit keeps its first spells.
      if (m_defs.Size() >= kMaxSpellDefs) {
        if (!refused)
          CORE_LOG(LOG_ERROR, "SpellDefTable: %u spells, more than %u; the rest are left out", count, kMaxSpellDefs);
        refused = true;
        break;
      }
      m_defs.PushBack(ReadSpell(e));
    }
  }
  // Must come before BuildIndex(), which takes each spell's position as its index.
  std::sort(m_defs.begin(), m_defs.end(), &NameLess);
  BuildIndex();
  m_loaded = true;
}

// Builds a chained hash index over the sorted definitions: m_buckets holds the first record of
// each chain and m_next, parallel to m_defs, the following one.
void SpellDefTable::BuildIndex() {
  const u32 n = m_defs.Size();
  u32 capacity = kMinIndexCapacity;
  while (capacity <= n) capacity *= 2;
  // The capacity is a power of two greater than the count, so 31 spells use 32 buckets and 32
  // spells use 64. This keeps the mask valid and the chains short.
  m_buckets.Resize(capacity);
  for (u32& b : m_buckets) b = kNoRecord;
  m_mask = capacity - 1;
  m_next.Resize(n);
  m_hashes.Resize(n);
  m_entries.Resize(n);
  for (u32 i = 0; i < n; ++i) {
    SpellDef* d = m_defs[i];
    d->index = i;
    // Entry and hash are copied into parallel arrays so that a lookup walks a chain without
    // touching the definitions.
    m_entries[i] = d->name.Entry();
    m_hashes[i] = m_entries[i]->hash;
    u32& head = m_buckets[m_hashes[i] & m_mask];
    // Each record goes to the front of its chain. If 3 and then 9 fall into one bucket, the head
    // is 9, m_next[9] is 3 and m_next[3] is kNoRecord. Of equal names, the one with the highest
    // index is therefore found first.
    m_next[i] = head;
    head = i;
  }
}

// Destroys the definitions and leaves the table unloaded, so a lookup fails its CORE_CHECK until
// the next load.
void SpellDefTable::Clear() {
  for (SpellDef* d : m_defs) {
    d->~SpellDef();
    m_pool.Free(d);
  }
  m_defs.Clear();
  m_next.Clear();
  m_hashes.Clear();
  m_entries.Clear();
  // The buckets keep their size but must be emptied, as their record numbers would point past the
  // cleared arrays.
  for (u32& b : m_buckets) b = kNoRecord;
  m_loaded = false;
}

// Finds a spell by raw text, without creating a shared string. The hash function used here has to
// be the one that fills SharedStringEntry::hash, or no name would match.
const SpellDef* SpellDefTable::FindByName(const char* text, u32 length) const {
  CORE_CHECK(m_loaded);
  if (!text || length == 0 || m_buckets.Empty()) return nullptr;
  const u32 hash = Fnv1a32Prefix64(text, length);
  for (u32 i = m_buckets[hash & m_mask]; i != kNoRecord; i = m_next[i]) {
    // Different hashes can share a bucket; this cheap test avoids most text comparisons.
    if (m_hashes[i] != hash) continue;
    const SharedStringEntry* e = m_entries[i];
    if (e->length == length && std::memcmp(e->Text(), text, length) == 0) return m_defs[i];
  }
  return nullptr;
}

// Compares entry pointers instead of text, so it relies on equal strings sharing one entry. It
// follows the same chains as FindByName().
const SpellDef* SpellDefTable::FindByKey(const SharedString& key) const {
  CORE_CHECK(m_loaded);
  const SharedStringEntry* entry = key.Entry();
  if (entry->length == 0 || m_buckets.Empty()) return nullptr;
  for (u32 i = m_buckets[entry->hash & m_mask]; i != kNoRecord; i = m_next[i])
    if (m_entries[i] == entry) return m_defs[i];
  return nullptr;
}

// An index past the end gives null, which matters for one that arrived over the network.
const SpellDef* SpellDefTable::GetByIndex(u32 index) const {
  CORE_CHECK(m_loaded);
  return index < m_defs.Size() ? m_defs[index] : nullptr;
}

// [SECTION] check and precache

void SpellDefTable::CheckData() const {
  // Only logs; no definition is changed or removed. The table must be loaded, since the duplicate
  // test goes through FindByName().
  constexpr u32 kMaxName = 64;
  for (const SpellDef* d : m_defs) {
    const char* name = d->name.c_str();
    const u32 length = d->name.Entry()->length;
    bool valid = true;
    if (length == 0) {
      CORE_LOG(LOG_ERROR, "Empty %.*s name.", 8, "SpellDef");
      valid = false;
    } else if (length > kMaxName) {
      CORE_LOG(LOG_ERROR, "Too long %.*s name '%.*s'. Max %d chars allowed.", 8, "SpellDef", int(length), name,
               int(kMaxName));
      valid = false;
    } else {
      for (u32 i = 0; i < length; ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The first character must be a letter, later ones may also be digits or underscores:
        // "fire_2" passes, "2fire" is reported at position 1. Checking stops at the first bad
        // character.
        if (i == 0 ? letter : (letter || (c >= '0' && c <= '9') || c == '_')) continue;
        CORE_LOG(LOG_ERROR, "Invalid %.*s name '%.*s'. Contain invalid character at pos (%d) '%c'", 8, "SpellDef",
                 int(length), name, int(i + 1), c);
        valid = false;
        break;
      }
    }
    if (!valid) CORE_LOG(LOG_ERROR, "SpellDef: Invalid name '%s'.", name);
    // A lookup returns just one of several equal names, so every other one finds a different
    // definition: three spells of the same name give two errors.
    if (length > 0 && FindByName(name, length) != d) CORE_LOG(LOG_ERROR, "SpellDef: Duplicate name '%s'.", name);
    if (d->aura.max_targets_count > MAX_SPELL_TARGETS)
      CORE_LOG(LOG_ERROR, "SpellDef.%s: 'max_targets_count' > MAX_SPELL_TARGETS [%d].", name,
               static_cast<int>(MAX_SPELL_TARGETS));
  }
}

// Adds what a spell needs to the preserved set: the assets of its aura holder and its effects. A
// null or unknown name adds nothing.
void PrecacheSpell(PreservedAssetSet& set, const char* name) {
  const SpellDefTable& table = SpellDefTable::Get();
  // IsLoaded() is asked first because FindByName() would fail its check on a table that is not
  // loaded.
  const SpellDef* d = name && table.IsLoaded() ? table.FindByName(StringView(name)) : nullptr;
  if (!d) return;
  const SpellAuraDef& a = d->aura;
  if (a.aura_holder_def.Entry()->length != 0) {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* holder = defs ? defs->Find(NameTable::Intern(a.aura_holder_def.View())) : nullptr;
    if (holder) PrecacheHandlerTable::Precache(set, *holder, nullptr);
  }
  // Effects are listed by hand, so a new effect field has to be added here to be preserved.
  for (u32 effect : {d->cast_fx, d->influence_fx, d->cast_position_fx, a.aura_apply_fx, a.aura_cancel_fx, a.aura_fx,
                     a.aura_target_fx, a.period_fx, a.spell_cancel_fx, a.weapon_effect})
    if (effect != NameTable::kEmptyId) set.AddEffect(effect);
}

// [SECTION] parameter texts

namespace {
// A signed bonus as a multiplier.
f32 BonusMultiplier(f32 p) { return p >= 0.0f ? 1.0f + p : 1.0f / (1.0f - p); }

// The decimal point in the current language's form (then language 0's); a missing text or "." keeps it.
void Localised(StaticString512_t& out) {
  const char* dot = Localize::FindText(StringView("format_decimal_dot"), Localize::CurrentLanguage, true);
  // With "," as the text, "12.5" becomes "12,5". All dots are replaced, so this may run only on a
  // bare number.
  if (dot && !(dot[0] == '.' && dot[1] == 0)) out.ReplaceAll(StringView("."), StringView(dot));
}
}  // namespace

// Turns aura_param into the number shown in texts; the aura type decides whether it is a
// percentage, a plain number, or signed. Localised() comes last since it works on the finished
// digits.
void SpellAuraDef::FormatParam(StaticString512_t& out) const {
  out.Clear();
  const f32 p = aura_param;
  switch (auraType) {
    case SpellAuraType::WEAPON_DAMAGE_MOD:
    case SpellAuraType::CHAIN_SAW_DAMAGE_MOD:
    case SpellAuraType::FAST_MOVEMENT:
    case SpellAuraType::SHOOTING_COOLDOWN_MOD:
    case SpellAuraType::RELOAD_MOD:
    case SpellAuraType::SLOW_RELOAD:
    case SpellAuraType::FIRE_RATE:
    case SpellAuraType::PROJECTILE_SPEED_MOD:
    case SpellAuraType::PROJECTILE_RANGE_MOD:
      // Shows the size of the change in percent without its sign: 0.25 gives a multiplier of 1.25
      // and "25", while -0.25 gives 1 / 1.25 = 0.8 and "20".
      out.Format("%0.0f", static_cast<double>(std::fabs(BonusMultiplier(p) - 1.0f) * 100.0f));
      break;
    case SpellAuraType::SLOW_AIM:
    case SpellAuraType::SLOW_MOVEMENT:
    case SpellAuraType::REDUCING_ENGINE_POWER:
    case SpellAuraType::EXHAUSTION:
    case SpellAuraType::DAMAGE_PERIODIC:
    case SpellAuraType::DAMAGE_PARTS_PERIODIC:
      // Keeps one decimal and the sign: 0.125 gives "12.5".
      out.Format("%.1f", static_cast<double>(p * 100.0f));
      break;
    case SpellAuraType::CHAIN_SAW_CALCINATION_PERIODIC: out.Format("%0.0f", static_cast<double>(std::fabs(p))); break;
    case SpellAuraType::VULNERABILITY: out.Format("%0.0f", static_cast<double>(p * 100.0f)); break;
    // Types without a rule of their own show the magnitude with six decimals, so -2 gives
    // "2.000000".
    default: out.Format("%f", static_cast<double>(std::fabs(p))); break;
  }
  Localised(out);
}

void SpellAuraDef::FormatParam2(StaticString512_t& out) const {
  out.Clear();
  switch (auraType) {
    case SpellAuraType::CHAIN_SAW_DAMAGE_MOD:
    case SpellAuraType::DAMAGE_PERIODIC:
    case SpellAuraType::DAMAGE_PARTS_PERIODIC:
    case SpellAuraType::PROJECTILE_SPEED_MOD:
    case SpellAuraType::PROJECTILE_RANGE_MOD:
      // A plain fraction in percent, not run through BonusMultiplier(), so -0.25 gives "-25".
      out.Format("%0.0f", static_cast<double>(aura_param2 * 100.0f));
      break;
    case SpellAuraType::REDUCING_ENGINE_POWER: out.Format("%.1f", static_cast<double>(aura_param * 100.0f)); break;
    case SpellAuraType::VULNERABILITY: out.Format("%0.0f", static_cast<double>(std::fabs(aura_param2))); break;
    default: out.Format("%f", static_cast<double>(std::fabs(aura_param2))); break;
  }
  Localised(out);
}

void SpellAuraDef::FormatParam3(StaticString512_t& out) const {
  out.Clear();
  // Only VULNERABILITY treats the third parameter as a fraction, 0.3 giving "30"; other types show
  // its magnitude.
  if (auraType == SpellAuraType::VULNERABILITY)
    out.Format("%0.0f", static_cast<double>(aura_param3 * 100.0f));
  else
    out.Format("%f", static_cast<double>(std::fabs(aura_param3)));
  Localised(out);
}
