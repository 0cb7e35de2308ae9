/*
 * Converts a player's car design, look and quests between their own types and one Dict.
 * WriteLocalProfile gathers them from the installed hooks, and ReadProfile puts them into a slot's
 * record. Both must use the same keys: "design", "avatar" and "quests". Reading replaces the old
 * values, so a missing part ends up empty instead of keeping what the slot had before.
 */
#include "Game/Players/PlayerProfile.h"

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace {
SharedString StringMember(const Dict& d, const char* key) {
  const DictValue* v = d.Find(SharedStringKey(key));
  return v && v->IsString() ? v->ToSharedString() : SharedString();
}
}  // namespace

void WriteAppearance(Dict& dict, const char* key, const PlayerAppearance& a) {
  Dict& obj = dict.GetOrAddDict(SharedStringKey(key));
  obj.SetSharedString(SharedStringKey("avatar"), a.avatar);
  obj.SetSharedString(SharedStringKey("banner"), a.banner);
  obj.SetSharedString(SharedStringKey("bannerEffect"), a.bannerEffect);
  obj.SetSharedString(SharedStringKey("stamp"), a.stamp);
  obj.SetInt(SharedStringKey("stampLevel"), a.stampLevel);
}

void ReadAppearanceFromDict(const Dict& dict, const char* key, PlayerAppearance& a) {
  a = PlayerAppearance{};
  const Dict* obj = dict.FindDict(SharedStringKey(key));
  if (!obj) return;
  a.avatar = StringMember(*obj, "avatar");
  a.banner = StringMember(*obj, "banner");
  a.bannerEffect = StringMember(*obj, "bannerEffect");
  a.stamp = StringMember(*obj, "stamp");
  const DictValue* level = obj->Find(SharedStringKey("stampLevel"));
  if (level && level->IsInt()) a.stampLevel = level->ToInt32();
}

void ReadDesignFromDict(const Dict& dict, const char* key, CarDesign& design) {
  SOCodec<CarDesign>::FromDict(design, dict, key);
}

namespace PlayerManager {
void WriteLocalProfile(Dict& dict) {
  CarDesign design;
  if (!Hooks().localDesign || !Hooks().localDesign(design)) {
    CORE_LOG(LOG_ERROR, "Can't load players CarDesign!");
    // A failed hook may have filled the design partly, so it is emptied and still written.
    design.Clear();
  }
  SOCodec<CarDesign>::ToDict(design, dict, "design");
  PlayerAppearance look;
  // Without the hook the default look is written, with stampLevel -1.
  if (Hooks().localAppearance) Hooks().localAppearance(look);
  WriteAppearance(dict, "avatar", look);
  Dict quests;
  // The key is left out when there are no quests; ReadProfile takes that as an empty Dict.
  if (Hooks().localQuests && Hooks().localQuests(quests)) dict.SetObject(SharedStringKey("quests"), quests);
}

void ReadProfile(u32 slot, const Dict& dict) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  ReadDesignFromDict(dict, "design", r.design);
  ReadAppearanceFromDict(dict, "avatar", r.appearance);
  const Dict* quests = dict.FindDict(SharedStringKey("quests"));
  r.quests = quests ? *quests : Dict();
}
}  // namespace PlayerManager
