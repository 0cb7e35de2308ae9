// Game data definitions for the settings tests: a few items, hold rules and named definitions,
// installed for the life of the object.
#pragma once
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Core/Containers/Vector.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace settingstest {

// Tests fill the public lists and the overrides search them from the front, so the first of two
// equal names wins. Pointers and references handed out lead into these lists: finish adding
// entries before keeping one, and do not use it after the object is gone.
class FakeGameDefinitions final : public GameDefinitions {
 public:
  Vector<ItemDefInfo> items;
  Vector<AuctionGoodsHoldDef> holds;
  // Looked up among the holds by DefaultHoldDef, which gives null unless a hold with this name has
  // been added.
  SharedString defaultHold;
  struct NamedDef {
    DefKind kind;
    SharedString name;
  };
  Vector<NamedDef> defs;
  Vector<SharedString> unobtainable;  // items no player can come to own
  struct Recipe {
    SharedString name;
    SharedString craftsman;
  };
  Vector<Recipe> recipes;

  struct Mission {
    SharedString name;
    bool enabledByDefault;
  };
  Vector<Mission> missions;

  // Bare pointers, so the strings must outlive the object; literals do. The position in the list
  // is the subtype's index.
  Vector<const char*> subtypes;  // the subtype table
  struct Preset {
    SharedString name;
    Vector<SharedString> qualifiers;
  };
  Vector<Preset> presets;
  i32 fusionItemCount = 2;
  struct MapEnv {
    SharedString map;
    Vector<MapEnvPreset> presets;
  };
  Vector<MapEnv> mapEnvs;
  Vector<HangarDef> hangars;
  Vector<SalvagePresetDef> salvagePresets;
  Vector<GameplayDefInfo> gameplays;
  Vector<QueueDefInfo> queues;  // also named definitions of DefKind::Queue
  Vector<MapGameplayDef> mapGameplays;
  Vector<BattlePassDefInfo> battlePasses;
  struct PeriodicPreset {
    SharedString name;
    u32 quests;
  };
  Vector<PeriodicPreset> periodicPresets;
  struct SlotCount {
    i32 type;
    u32 count;
  };
  Vector<SlotCount> questSlots;

  GameplayDefInfo& AddGameplay(const char* name, i32 teamSetup = 0, i32 gameModule = 0) {
    GameplayDefInfo& g = gameplays.EmplaceBack();
    g.name = SharedString(name);
    g.teamSetup = teamSetup;
    g.gameModule = gameModule;
    return g;
  }
  // Enters the queue twice, so that HasDef and FindQueue agree. A queue pushed straight into the
  // list would be found by FindQueue but not by HasDef.
  QueueDefInfo& AddQueue(const char* name, i32 gameModule = 0) {
    AddDef(DefKind::Queue, name);
    QueueDefInfo& q = queues.EmplaceBack();
    q.name = SharedString(name);
    q.gameModule = gameModule;
    q.carDesignSlotTypes = 1;
    return q;
  }
  // Gameplays as "name" (released) or "name=state".
  void AddMapGameplays(const char* map, std::initializer_list<const char*> entries) {
    MapGameplayDef& m = mapGameplays.EmplaceBack();
    m.map = SharedString(map);
    for (const char* e : entries) {
      // Splits at the first '='. An entry "duel=2" becomes the name "duel" with state 2, plain
      // "duel" gets MGS_RELEASED, and "duel=" gets 0 because atoi reads an empty text as 0.
      const char* eq = std::strchr(e, '=');
      // The copy supplies the terminating zero that the name's part of the entry lacks, since
      // SharedString is built from a C string below.
      const String name = eq ? String(StringView(e, u32(eq - e))) : String(StringView(e));
      m.gameplays.PushBack({SharedString(name.c_str()), eq ? std::atoi(eq + 1) : i32(MGS_RELEASED)});
    }
  }

  void AddRecipe(const char* name, const char* craftsman) {
    recipes.PushBack({SharedString(name), SharedString(craftsman)});
  }

  void AddDef(DefKind kind, const char* name) { defs.PushBack({kind, SharedString(name)}); }

  // Keep one object alive at a time: the destructor installs null and does not bring back
  // definitions that were installed before.
  FakeGameDefinitions() { Install(this); }
  ~FakeGameDefinitions() { Install(nullptr); }

  // The returned reference lets a test set further fields right after adding. Use it before the
  // next AddItem, which may move the list's elements.
  ItemDefInfo& AddItem(const char* name, bool tradeable = true, u32 gameModules = 1) {
    ItemDefInfo& item = items.EmplaceBack();
    item.name = SharedString(name);
    item.tradeable = tradeable;
    item.gameModules = gameModules;
    return item;
  }

  const ItemDefInfo* FindItem(const SharedString& name) const override {
    for (const ItemDefInfo& i : items)
      if (i.name == name) return &i;
    return nullptr;
  }
  const AuctionGoodsHoldDef* FindHoldDef(const SharedString& name) const override {
    for (const AuctionGoodsHoldDef& h : holds)
      if (h.name == name) return &h;
    return nullptr;
  }
  const AuctionGoodsHoldDef* DefaultHoldDef() const override { return FindHoldDef(defaultHold); }
  bool HasDef(DefKind kind, const SharedString& name) const override {
    for (const NamedDef& d : defs)
      if (d.kind == kind && d.name == name) return true;
    return false;
  }
  // Items take no qualifier here.
  bool IsValidItemStack(const ItemRef& item) const override {
    return FindItem(item.name) != nullptr && item.qualifier.Empty();
  }
  // Null means an unknown recipe. A known recipe without a craftsman gives a pointer to an empty
  // name instead.
  const SharedString* RecipeCraftsman(const SharedString& recipe) const override {
    for (const Recipe& r : recipes)
      if (r.name == recipe) return &r.craftsman;
    return nullptr;
  }
  bool FindMission(const SharedString& name, bool& enabledByDefault) const override {
    for (const Mission& m : missions)
      if (m.name == name) {
        // Written when the mission is found; for an unknown name the caller's value is left as it
        // was.
        enabledByDefault = m.enabledByDefault;
        return true;
      }
    return false;
  }
  // Counterpart of SubtypeName. An unknown name gives -1, which SubtypeName turns into an empty
  // text.
  i32 SubtypeIndex(StringView name) const override {
    for (u32 i = 0; i < subtypes.Size(); ++i)
      if (StringView(subtypes[i]) == name) return i32(i);
    return -1;
  }
  const char* SubtypeName(i32 index) const override {
    // The sign is tested before the cast, because -1 as u32 would be a huge index.
    return index >= 0 && u32(index) < subtypes.Size() ? subtypes[u32(index)] : "";
  }
  // A null qualifier asks whether the preset exists at all. Otherwise the first preset of that
  // name decides, even if a later one of the same name holds the qualifier.
  bool FusionPresetHas(const SharedString& preset, const SharedString* qualifier) const override {
    for (const Preset& p : presets)
      if (p.name == preset) return !qualifier || Settings::Contains(p.qualifiers, *qualifier);
    return false;
  }
  i32 FusionItemCount() const override { return fusionItemCount; }
  // Ranked events by name; the league is the first value divided by the event's league width.
  struct RankedEvent {
    SharedString name;
    i32 leagueWidth;
  };
  Vector<RankedEvent> rankedEvents;
  bool RankedEventLeague(const SharedString& event, i32 a, i32 b, i32 c, u32& league) const override {
    for (const RankedEvent& r : rankedEvents)
      if (r.name == event) {
        // Packs the three values into one number so that a test can see which were passed. With
        // width 10, the values 25, 3 and 1 give 2 * 100 + 3 * 10 + 1 = 231. The width must not be
        // zero, and b and c should stay within 0 to 9 to remain readable as digits.
        league = u32(a / r.leagueWidth) * 100 + u32(b) * 10 + u32(c);
        return true;
      }
    return false;
  }
  u32 ItemCount() const override { return items.Size(); }
  // The index is not checked here; callers keep it below ItemCount. The other counted lists follow
  // the same rule.
  const ItemDefInfo& ItemAt(u32 index) const override { return items[index]; }
  // Null means an unknown map, which differs from a known map with an empty preset list.
  const Vector<MapEnvPreset>* MapEnvPresets(const SharedString& map) const override {
    for (const MapEnv& m : mapEnvs)
      if (m.map == map) return &m.presets;
    return nullptr;
  }
  u32 HangarCount() const override { return hangars.Size(); }
  const HangarDef& HangarAt(u32 index) const override { return hangars[index]; }
  // Everything counts as obtainable unless listed, including names that no item has.
  bool CanAcquire(const SharedString& item) const override { return !Settings::Contains(unobtainable, item); }
  // A reward holding "invalid" fails, with one message naming the context.
  u32 SalvagePresetCount() const override { return salvagePresets.Size(); }
  const SalvagePresetDef& SalvagePresetAt(u32 index) const override { return salvagePresets[index]; }
  struct StampEvent {
    SharedString stamp;
    SharedString rankedEvent;
  };
  Vector<StampEvent> stampEvents;
  // An unknown stamp gives an empty name, the same answer as a stamp entered without an event.
  SharedString StampRankedEvent(const SharedString& stamp) const override {
    for (const StampEvent& s : stampEvents)
      if (s.stamp == stamp) return s.rankedEvent;
    return SharedString();
  }
  const GameplayDefInfo* FindGameplay(const SharedString& name) const override {
    for (const GameplayDefInfo& g : gameplays)
      if (g.name == name) return &g;
    return nullptr;
  }
  const QueueDefInfo* FindQueue(const SharedString& name) const override {
    for (const QueueDefInfo& q : queues)
      if (q.name == name) return &q;
    return nullptr;
  }
  const BattlePassDefInfo* FindBattlePass(const SharedString& name) const override {
    for (const BattlePassDefInfo& b : battlePasses)
      if (b.name == name) return &b;
    return nullptr;
  }
  bool PeriodicPresetQuestCount(const SharedString& name, u32& quests) const override {
    for (const PeriodicPreset& p : periodicPresets)
      if (p.name == name) {
        // Set on success alone, so callers must look at the return value before using the count.
        quests = p.quests;
        return true;
      }
    return false;
  }
  // A type that was not entered has 0 slots, so a test must add the types it wants to use.
  u32 QuestSlotCount(i32 type) const override {
    for (const SlotCount& s : questSlots)
      if (s.type == type) return s.count;
    return 0;
  }
  u32 MapGameplayCount() const override { return mapGameplays.Size(); }
  const MapGameplayDef& MapGameplayAt(u32 index) const override { return mapGameplays[index]; }
  bool CheckReward(const RewardDesc& reward, const char* context, String& errors) const override {
    // The presence of the key decides and its value is not read. Errors are appended, so earlier
    // messages stay in the text.
    if (!reward.data.Find(SharedStringKey("invalid"))) return true;
    errors.AppendFormat("%s: reward is not valid\n", context);
    return false;
  }
};

}  // namespace settingstest
