// What a battle mode will spawn, handed to the level's preloader before the battle starts: definitions
// through their classes' precache routines, design files through the script precache steps, design
// records through the car designs' answer. Nothing of the rules changes here.
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Entity/PrecacheHandlers.h"

using namespace Rules;

namespace rules_preload {
void Definition(PreservedAssetSet& collector, u32 name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  if (const EntityDef* def = name && defs ? defs->Find(name) : nullptr)
    PrecacheHandlerTable::Precache(collector, *def, nullptr);
}
void Definition(PreservedAssetSet& collector, const char* name) {
  if (name && name[0]) Definition(collector, NameTable::Intern(StringView(name)));
}
void DesignRecord(PreservedAssetSet& collector, const Dict& design) {
  if (!design.Empty() && RulesExternal().precacheDesignRecord) RulesExternal().precacheDesignRecord(collector, design);
}
void DesignFile(PreservedAssetSet& collector, const String& file) {
  if (!file.Empty() && ScriptPrecacheHooks().carDesign) ScriptPrecacheHooks().carDesign(collector, file.View());
}
// A design by its file when it has one, else by its record.
void Design(PreservedAssetSet& collector, const String& file, const Dict& design) {
  if (!file.Empty())
    DesignFile(collector, file);
  else
    DesignRecord(collector, design);
}
}  // namespace rules_preload

void GameplayRules_Kep::Precache(PreservedAssetSet& collector) { CollectPreloadAssets(collector); }

void GameplayRules_Kep::CollectPreloadAssets(PreservedAssetSet& collector) const {
  using namespace rules_preload;
  // 1. The team lists and the flag sets' designs.
  for (const std::vector<TeamDesign>* list : {&team1Designs, &team2Designs, &team1VipDesigns, &team2VipDesigns})
    for (const TeamDesign& d : *list) Design(collector, d.file, d.design);
  for (const DesignFlagSet& set : designFlagSets)
    for (const TeamDesign& d : set.unlockDesigns) Design(collector, d.file, d.design);
  // 2. The mob fight areas' presets come with the areas' own precache.
  const ScriptTable& def = GameplayDefTable();
  // 3. The ammo refill pool.
  f32 refillChance = 0.0f;
  if (def.IsValid() && def.GetFloat("refill_ammo_chance", refillChance) && refillChance > 0.0f)
    Definition(collector, "Gameplay_RefillAmmo");
  // 4-5. The death areas.
  if (tiebreakerDeathAreaEnabled) Definition(collector, tiebreakerDeathAreaDef);
  if (stormDuration > 0.0f) Definition(collector, stormAreaName);
  switch (gameplayType) {
    case MODE_DRONEPOCALYPSE:  // 6.
      for (const String& name : leviathanNames) Definition(collector, name.c_str());
      break;
    case MODE_BOMB_PLANTING:  // 7.
      Definition(collector, portableBombDef);
      Definition(collector, droppedBombDef);
      break;
    case MODE_BOMBER_ASSAULT:  // 8.
      for (const char* key : {"first_team_bomb", "second_team_bomb"}) {
        const char* name = nullptr;
        if (def.IsValid() && def.GetString(key, name)) Definition(collector, name);
      }
      break;
    case MODE_HANGAR_VISIT:  // 9. The decoration design is placed by the hangar's decoration system.
      Definition(collector, editorBotDef.c_str());
      for (const Dict* d : {&hangarCarDesign, &hangarLeviathanDesign, &hangarHelicopterDesign})
        DesignRecord(collector, *d);
      break;
    default:
      break;
  }
  // 10. The mob.
  if (!mobDef.Empty()) Definition(collector, mobDef.c_str());
  // 11. The bots' picks, when the mode does not give its own designs.
  if (team1Designs.empty() && team2Designs.empty())
    for (const BotPick& pick : botPreselection) {
      const std::vector<BotDesignEntry>& list = pick.special ? specialBots : botDesignPool;
      if (pick.index < list.size()) Design(collector, list[pick.index].file, list[pick.index].design);
    }
  // 12. The custom game's bots and its leader.
  for (const DictValue& v : customGameParams.bots)
    if (const Dict* e = v.AsDict())
      if (const Dict* own = e->FindDict("botDesign")) DesignRecord(collector, *own);
  DesignRecord(collector, customGameParams.leaderDesign);
  // 13.
  if (playerViewEffect != 0) collector.AddEffect(playerViewEffect);
}
