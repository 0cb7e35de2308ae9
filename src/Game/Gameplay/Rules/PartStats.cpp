// The player report's "partStats": how each part item was used in a round.
#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

namespace Rules {

// The output is emptied first and then keyed by item name. Records with no item, or with an item
// that has no text, share the empty key.
void PartStatsToDict(const std::vector<PartStatsRecord>& records, Dict& out) {
  out.Clear();
  for (const PartStatsRecord& r : records) {
    Dict entry;
    entry.SetInt("count", r.count);
    entry.SetInt("takedowns", r.takedowns);
    entry.SetInt("detached", r.detached);
    entry.SetInt("activated", r.activated);
    entry.SetInt("shot_count", r.shotCount);
    entry.SetInt("hit_count", r.hitCount);
    entry.SetFloat("dmg_player_cabins", r.dmgPlayerCabins);
    entry.SetFloat("dmg_player_wheels", r.dmgPlayerWheels);
    entry.SetFloat("dmg_player_weapons", r.dmgPlayerWeapons);
    entry.SetFloat("dmg_player_skills", r.dmgPlayerSkills);
    entry.SetFloat("dmg_players", r.dmgPlayers);
    entry.SetFloat("dmg_bots", r.dmgBots);
    entry.SetFloat("dmg_other", r.dmgOther);
    entry.SetFloat("life_time", r.lifeTime);
    entry.SetFloat("dmg_taken", r.dmgTaken);
    const char* name = r.item ? NameTable::GetText(r.item) : "";
    out.SetObject(name ? name : "", entry);  // a name seen before takes the later record
  }
}

// The search is linear and keeps one record per item, provided records are added through here. The
// reference points into the vector: a later call that adds an item may move the storage, so don't
// hold it across another call.
PartStatsRecord& FindOrAddPartStats(std::vector<PartStatsRecord>& records, u32 item) {
  for (PartStatsRecord& r : records)
    if (r.item == item) return r;
  // The braces start the new record from its initial values before the item is filled in.
  records.push_back(PartStatsRecord{});
  records.back().item = item;
  return records.back();
}

}  // namespace Rules
