/*
 * Maps tag names to bits of a 64-bit mask by their position in one shared list. Rebuild fills the
 * list from the definitions, and MaskOf, GetBit and GetTagMask then search it. Since a bit follows
 * from the position, masks computed before a rebuild may stand for other tags afterwards and have
 * to be computed again.
 */
#include "Game/CarParts/Hooks/ItemTags.h"

#include <cstring>
#include <string>
#include <vector>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace ItemTags {
namespace {
// Names are appended or cleared together; removing one from the middle would move the bits of
// those behind it.
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}
i32 IndexOf(StringView name) {
  const std::vector<std::string>& names = Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == name.len && std::memcmp(names[i].data(), name.ptr, name.len) == 0) return static_cast<i32>(i);
  return -1;
}
// The remainder keeps the shift below 64, where it is defined. Index 66 therefore shares bit 2
// with index 2.
u64 BitOf(u32 index) { return u64{1} << (index % 64u); }

// Calls `each` for every name of the list under `key`: an array of texts, or one text split at "|".
template <class F>
void ForEachName(const ScriptTable& definition, const char* key, F&& each) {
  if (!definition.IsTable()) return;
  ScriptTable list;
  // An array takes precedence: when the key holds a table, the text form is not tried. The array
  // ends at the first index that yields no string.
  if (definition.GetTable(key, list)) {
    const char* name = nullptr;
    for (i32 i = 0; list.GetStringAt(i, name); ++i)
      if (name && *name) each(StringView(name, static_cast<u32>(std::strlen(name))));
    return;
  }
  const char* text = nullptr;
  if (!definition.GetString(key, text) || !text) return;
  // Empty pieces are skipped, so "a||b|" yields a and b.
  while (*text) {
    const char* end = std::strchr(text, '|');
    const u32 length = end ? static_cast<u32>(end - text) : static_cast<u32>(std::strlen(text));
    if (length > 0) each(StringView(text, length));
    text += length;
    if (*text == '|') ++text;
  }
}

// Weapons get 0 for an unknown tag, whereas spells get the spare bit from GetTagMask.
u64 WeaponTagBit(const char* name) {
  return name ? GetBit(StringView(name, static_cast<u32>(std::strlen(name)))) : 0;
}
u64 SpellTagMask(StringView name) { return GetTagMask(name); }
}  // namespace

void Clear() { Names().clear(); }

u64 Register(StringView name) {
  const i32 known = IndexOf(name);
  if (known >= 0) return BitOf(static_cast<u32>(known));
  Names().emplace_back(name.ptr, name.len);
  return BitOf(static_cast<u32>(Names().size() - 1));
}

void Rebuild(const std::vector<EntityDefEntry>& records) {
  Clear();
  for (const EntityDefEntry& r : records) ForEachName(r.table, "item_tags", [](StringView name) { Register(name); });
}

u64 GetBit(StringView name) {
  const i32 i = name.len ? IndexOf(name) : -1;
  return i >= 0 ? BitOf(static_cast<u32>(i)) : 0;
}

u64 GetTagMask(StringView name) {
  // With three tags registered on bits 0 to 2, an unknown name gives 8, a mask that is not empty
  // yet matches none of them.
  if (const u64 bit = GetBit(name)) return bit;
  const size_t n = Names().size();
  return n < 64 ? BitOf(static_cast<u32>(n)) : 0;
}

u32 Count() { return static_cast<u32>(Names().size()); }

u64 MaskOf(const ScriptTable& definition, const char* key) {
  u64 mask = 0;
  ForEachName(definition, key, [&mask](StringView name) { mask |= GetBit(name); });
  return mask;
}

void Install() {
  ItemTagDef& reader = ItemTagDef::Reader();
  if (!reader.maskOf) reader.maskOf = &MaskOf;
  if (!reader.tagMask) reader.tagMask = &GetTagMask;
  WeaponServices& weapons = GetWeaponServices();
  if (!weapons.itemTagBit) weapons.itemTagBit = &WeaponTagBit;
  SpellDefServices& spells = GetSpellDefServices();
  if (!spells.itemTagBit) spells.itemTagBit = &SpellTagMask;
}
}  // namespace ItemTags
