// The designs bots drive: a pool read from the bot design table (or the custom games' preset), a
// rating window around the players' designs, a preselection drawn by the level seed with a share of
// helicopters where allowed, the picks of the placed bots, the fixed rotation of "no-random-bots" and
// the custom games' picks by rating range.
//
// The design files are read and rated by the car designs' owner (RulesServices::readDesignFile and
// rateDesign); the special bots come from the modes' table (RulesServices::specialBots).
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"

using namespace Rules;

// At 0, SelectBotDesigns draws no helicopters into its quota and BalanceHelicopterBots returns at
// once. BalanceBotBlueprintType does not read it.
CVar Gameplay_AllowHelicopterBots("Gameplay.AllowHelicopterBots", "0", 0, 1, 0);

// Static, so the rotation of SelectNextBotDesign carries on from one rules object to the next
// instead of starting over.
u32 GameplayRules_Kep::s_botRotation = 0;
bool GameplayRules_Kep::s_botRotationStarted = false;

namespace bot_designs {
constexpr const char* kDefaultBotTable = "DesignPreset_BotDefault";
// These are blueprintType values, except kAnyType, which serves only as a filter.
constexpr i32 kCar = 0, kHelicopter = 2, kAnyType = 3;
bool TypeFits(i32 type, i32 filter) { return filter == kAnyType || type == filter; }
const char* BlueprintTypeName(i32 type) {
  switch (type) {
    case 0: return "Car";
    case 1: return "Leviathan";
    case 2: return "Helicopter";
    default: return "Any";
  }
}
// Modes whose bots drive the designs the battle deals them (no preselection to draw from).
bool FixedDesigns(const GameplayRules_Kep& rules) {
  return rules.gameplayType == MODE_FIELD_BATTLE || rules.gameplayType == MODE_DRONEPOCALYPSE ||
         rules.gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN ||
         (rules.customGameKind == 1 && rules.customGameParams.onLeaderDesign);
}
}  // namespace bot_designs

// Fills the pool and the special bots that all the picks below draw from, so it has to run before
// SelectBotDesigns.
void GameplayRules_Kep::LoadBotDesigns() {
  using namespace bot_designs;
  // The preselection stores indexes into the pool and the special list, so the three are always
  // emptied together.
  botDesignPool.clear();
  botPreselection.clear();
  specialBots.clear();
  LoadSpecialBotList();
  const char* table = kDefaultBotTable;
  // Custom games of kind 1 stay with the default table. Elsewhere the queue's table comes first,
  // then the battle mode's own, then the default.
  if (customGameKind != 1) {
    const char* folder = GameplayParams().GetString("bot-folder", "");
    if (folder[0] != '\0') {
      // The folder form needs the file system's listing, which the designs' owner provides with it.
      CORE_LOG(LOG_WARNING, "GameplayRules: bot-folder '%s' is not read by this build; the bot design table is used",
               folder);
    }
    if (hasQueueDef && !queueDef.botDesign.Empty()) {
      table = queueDef.botDesign.c_str();
    } else if (const char* own = nullptr;
               GameplayDefTable().IsValid() && GameplayDefTable().GetString("bot_design", own) && own && own[0] != '\0') {
      // A battle mode of its own (the one that shows the cars' own parts) names its bots' table where no
      // queue names one.
      table = own;
    }
  }
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable designs;
  // A missing or empty table leaves the pool empty, but the special bots loaded above remain.
  if (!scripts || !scripts->Globals().GetTable(table, designs) || designs.IsEmpty()) {
    CORE_LOG(LOG_ERROR, "Cannot find global scrptTable '%s' for bot spawn (or it's empty)", table);
    return;
  }
  const i32 n = designs.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* file = nullptr;
    // Entries that are not strings are skipped, and a file that fails is logged and left out
    // without stopping the loop.
    if (designs.GetStringAt(i, file) && file) PreloadBotDesigns(file);
  }
}

// The hand-made bots of the players' rating window, outside custom games, in modes whose type row does
// not set the flag column, and never for the partner publisher (who has no such bots).
void GameplayRules_Kep::LoadSpecialBotList() {
  if (customGameKind == 1 || gameplayTypeFlag || !RulesExternal().specialBots) return;
  if (PlayerManager::Hooks().partnerPublisher && PlayerManager::Hooks().partnerPublisher()) return;
  // The window depends on the humans in the player table at this moment. SelectBotDesigns computes
  // its own later, so the two can differ if players have joined or left.
  const BotRatingRange range = GetBotRatingRange();
  RulesExternal().specialBots(range.minUR, range.maxUR, &specialBots);
}

// Reading the file is required, rating it is optional: without a rateDesign service the entry
// joins the pool with its default rating and type.
void GameplayRules_Kep::PreloadBotDesigns(const char* file) {
  const RulesServices& services = RulesExternal();
  BotDesignEntry entry;
  if (!services.readDesignFile || !services.readDesignFile(file, &entry.design)) {
    CORE_LOG(LOG_ERROR, "PreloadBotDesigns. Failed to read file '%s'.", file);
    return;
  }
  if (services.rateDesign && !services.rateDesign(entry.design, &entry.ur, &entry.blueprintType)) {
    CORE_LOG(LOG_ERROR, "PreloadBotDesigns. Failed to parse CarDesign '%s'.", file);
    return;
  }
  entry.file = file;
  botDesignPool.push_back(std::move(entry));
}

// Computes the rating window for bots: the spread of the humans' designs, widened when it is
// narrower than botDelta, then cut by a custom game's bounds. Nothing is stored, so each call
// reflects the current players.
BotRatingRange GameplayRules_Kep::GetBotRatingRange() const {
  BotRatingRange range;
  // 1. One value per human, a party's best for the whole party.
  std::vector<i32> values;
  std::vector<std::pair<u64, i32>> parties;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    // Humans count in every state but empty, so those who are not active yet already shape the
    // window.
    if (p.state == PlayerTable::PLAYER_EMPTY || p.bot) continue;
    if (p.partyId == 0) {
      values.push_back(p.designUr);
      continue;
    }
    // Party members rated 3000 and 7000 count as a single 7000, so the weaker one does not pull
    // the lower bound down.
    auto it = std::find_if(parties.begin(), parties.end(), [&](const auto& e) { return e.first == p.partyId; });
    if (it == parties.end())
      parties.emplace_back(p.partyId, p.designUr);
    else
      it->second = std::max(it->second, p.designUr);
  }
  for (const auto& e : parties) values.push_back(e.second);
  // 2.
  if (values.empty()) {
    // With no humans at all, the mode's parameters set the bounds.
    range.minUR = GameplayParams().GetInt("minUR", 0);
    range.maxUR = GameplayParams().GetInt("maxUR", 99999);
  } else {
    range.minUR = *std::min_element(values.begin(), values.end());
    range.maxUR = *std::max_element(values.begin(), values.end());
  }
  // 4.
  range.botDelta = IsLocalGame() ? 10000 : 1000;
  // A negative delta means that the queue sets none. Zero is a real value and turns the widening
  // below off.
  if (hasQueueDef && queueDef.botRatingDelta >= 0) range.botDelta = queueDef.botRatingDelta;
  // The sum is taken in 64 bits because two large ratings could overflow an i32.
  range.midUR = static_cast<i32>((static_cast<i64>(range.minUR) + range.maxUR) / 2);
  // 5.
  if (IsNoRandomBots()) {
    // Every rating fits now, but midUR keeps the middle of the players' ratings unless a custom
    // game recomputes it below.
    range.minUR = INT_MIN;
    range.maxUR = INT_MAX;
  } else if (hasQueueDef && queueDef.competitiveBotSelection) {
    // The window hangs from the best player and ignores the weakest: a maximum of 8000 and a delta
    // of 1000 give 7000 to 8000.
    range.minUR = range.maxUR - range.botDelta;
  } else if (static_cast<i64>(range.maxUR) - range.minUR < range.botDelta) {
    // A single human at 5000 with a delta of 1000 gets 4500 to 5500. Players at 4000 and 7000 are
    // already further apart than that and keep their own spread.
    range.minUR = range.midUR - range.botDelta / 2;
    range.maxUR = range.midUR + range.botDelta / 2;
  }
  // 6. A custom game's own bounds.
  if (customGameKind != 0) {
    const Dict& selection = customGameParams.brawl.carDesignSelection;
    const i32 low = selection.GetInt("minUR", 0), high = selection.GetInt("maxUR", 0);
    // Zero stands for no bound, and a bound can only narrow the window here.
    if (low != 0) range.minUR = std::max(range.minUR, low);
    if (high != 0) range.maxUR = std::min(range.maxUR, high);
    // Equal bounds ask for one rating and replace the window instead of cutting it: 5000 gives
    // 4500 to 5500, and 300 gives 0 to 800.
    if (low != 0 && low == high) {
      range.minUR = std::max(low - 500, 0);
      range.maxUR = low + 500;
    }
    // The bounds may have moved, and SelectBotDesigns uses this middle to find the closest design
    // when none fits.
    range.midUR = static_cast<i32>((static_cast<i64>(range.minUR) + range.maxUR) / 2);
  }
  return range;
}

// Bit n of carDesignSlotTypes stands for blueprint type n, so 1 is the car and 4 the helicopter.
// An empty mask does not restrict cars, and a queue that excludes them overrules the custom game's
// setting.
bool GameplayRules_Kep::BotCarsAllowed() const {
  if (hasQueueDef && queueDef.carDesignSlotTypes != 0 && (queueDef.carDesignSlotTypes & 1u) == 0) return false;
  if (customGameKind != 0) return customGameParams.brawl.carDesignSelection.GetBool("allowCars", true);
  return true;
}

// Any one source is enough to allow helicopters, and without one they are off. A kind 1 game
// without the flag still goes on to the allowHelicopters setting.
bool GameplayRules_Kep::BotHelicoptersAllowed() const {
  if (hasQueueDef && (queueDef.carDesignSlotTypes & 4u) != 0) return true;
  if (customGameKind == 1 && customGameAllowHelicopter) return true;
  if (customGameKind != 0) return customGameParams.brawl.carDesignSelection.GetBool("allowHelicopters", false);
  return false;
}

// Draws the designs that the bots' picks are later taken from. The result depends on the level
// seed, the pool, the special bots and the current players' ratings.
void GameplayRules_Kep::SelectBotDesigns(u32 count) {
  using namespace bot_designs;
  // Cleared before the early return, so modes without a preselection end up with an empty one and
  // not with the last battle's.
  botPreselection.clear();
  const i32 layout = GetTeamLayout();
  const bool fixedDesigns = FixedDesigns(*this);
  if (layout == LAYOUT_PVE || layout < LAYOUT_TEAMS || layout > LAYOUT_FREE_FOR_ALL || IsNoRandomBots() || fixedDesigns)
    return;
  const bool cvarOn = Gameplay_AllowHelicopterBots.Int() != 0;
  // With the variable off, the restrictions on cars are not consulted: bots drive cars and nothing
  // else.
  const bool carsAllowed = cvarOn ? BotCarsAllowed() : true;
  const bool helisAllowed = cvarOn ? BotHelicoptersAllowed() : false;
  // 1. The window's cars and helicopters, and the designs closest to its middle.
  const BotRatingRange range = GetBotRatingRange();
  std::vector<u32> cars, helis;
  i32 closestCar = -1, closestOther = -1;
  i64 closestCarDistance = 0, closestOtherDistance = 0;
  for (u32 i = 0; i < botDesignPool.size(); ++i) {
    const BotDesignEntry& e = botDesignPool[i];
    // Only cars and helicopters are tested here. A design of another type passes, but it joins
    // neither list and can only become closestOther.
    if ((e.blueprintType == kCar && !carsAllowed) || (e.blueprintType == kHelicopter && !helisAllowed)) continue;
    if (e.ur >= range.minUR && e.ur <= range.maxUR) {
      if (e.blueprintType == kCar) cars.push_back(i);
      if (e.blueprintType == kHelicopter) helis.push_back(i);
    }
    // Distance is measured for designs outside the window too, since these are the ones needed
    // when the window is empty.
    const i64 distance = std::llabs(static_cast<i64>(e.ur) - range.midUR);
    if (e.blueprintType == kCar && (closestCar < 0 || distance < closestCarDistance)) {
      closestCar = static_cast<i32>(i);
      closestCarDistance = distance;
    } else if (e.blueprintType != kCar && (closestOther < 0 || distance < closestOtherDistance)) {
      closestOther = static_cast<i32>(i);
      closestOtherDistance = distance;
    }
  }
  // 2.
  const u32 found = static_cast<u32>(cars.size() + helis.size());
  // An empty window is logged as an error, but the selection goes on with the closest designs.
  if (found > 0)
    CORE_LOG(LOG_INFO, "BotDesign: Found %i appropriate designs for minUR = %i, maxUR = %i, botDelta = %i",
             static_cast<i32>(found), range.minUR, range.maxUR, range.botDelta);
  else
    CORE_LOG(LOG_ERROR, "BotDesign: Cant select any carDesign for bots for minUR = %i, maxUR = %i, botDelta = %i",
             range.minUR, range.maxUR, range.botDelta);
  // 3.
  if (cars.empty() && closestCar >= 0) cars.push_back(static_cast<u32>(closestCar));
  // The last resort when there is no car whatsoever; closestOther may be of any type but car.
  if (cars.empty() && helis.empty() && closestOther >= 0) helis.push_back(static_cast<u32>(closestOther));
  // 4. The helicopters' quota.
  u32 quota = 0;
  if (cvarOn && helisAllowed && (layout == LAYOUT_TEAMS || layout == LAYOUT_COOP || layout == LAYOUT_FREE_FOR_ALL)) {
    const u32 desired = GetDesiredBotCount();
    // Without cars the helicopters may fill every place. With both allowed they get half, so 8
    // desired bots give 4, except in free for all, where they get none.
    quota = !carsAllowed ? desired : layout != LAYOUT_FREE_FOR_ALL ? desired / 2 : 0;
  }
  const u32 teams = GetGameplayTeamCount();
  // The preselection covers one team. For two teams, a count of 10 and a quota of 4 become 5 and
  // 2, and the cooperative layout adds the quota on top, giving 7.
  if (teams >= 2) {
    quota /= teams;
    count /= teams;
    if (layout == LAYOUT_COOP) count += quota;
  }
  // 5. Drawn by the level seed: one step for each design taken.
  SeedRandom random(RandomSeed());
  // Holds indexes, so that a special bot can be crossed off during the draw while specialBots
  // itself stays whole.
  std::vector<u32> specials;
  for (u32 i = 0; i < specialBots.size(); ++i) specials.push_back(i);
  u32 takenHelis = 0;
  for (u32 k = 0; k < count; ++k) {
    // Helicopters are drawn first, until the quota is met or the list runs out; cars and special
    // bots take the remaining turns. What is drawn is erased from its list, so no design is drawn
    // twice.
    if (helisAllowed && !helis.empty() && takenHelis < quota) {
      const u32 at = random.Step() % static_cast<u32>(helis.size());
      botPreselection.push_back({helis[at], false});
      helis.erase(helis.begin() + at);
      ++takenHelis;
    } else if (carsAllowed && (!cars.empty() || !specials.empty())) {
      // One number covers both lists, special bots first: with 2 of them and 5 cars, a result of 1
      // is the second special bot and a result of 4 is cars[2].
      const u32 at = random.Step() % static_cast<u32>(specials.size() + cars.size());
      if (at < specials.size()) {
        botPreselection.push_back({specials[at], true});
        specials.erase(specials.begin() + at);
      } else {
        botPreselection.push_back({cars[at - specials.size()], false});
        cars.erase(cars.begin() + (at - specials.size()));
      }
    } else if (botPreselection.empty() && !botDesignPool.empty()) {
      // Reached only while nothing has been drawn: one design from the whole pool, whatever its
      // rating or type. The preselection is not empty after that, so it happens at most once.
      botPreselection.push_back({random.Step() % static_cast<u32>(botDesignPool.size()), false});
    }
  }
}

// Returns the preselected design for a pick number. A special bot is handed out once and then
// leaves the lists, while a pool design stays and can be returned again. The pointer to a special
// bot refers to a scratch entry that the next special bot overwrites.
const BotDesignEntry* GameplayRules_Kep::GetSelectedBotDesign(u32 pick, i32 filter, bool& special) {
  using namespace bot_designs;
  special = false;
  std::vector<u32> candidates;
  for (u32 i = 0; i < botPreselection.size(); ++i) {
    const BotPick& p = botPreselection[i];
    // An index out of range counts as a car, which lets it through to the error message below
    // instead of reading past the list.
    const i32 type = p.special ? (p.index < specialBots.size() ? specialBots[p.index].blueprintType : kCar)
                               : (p.index < botDesignPool.size() ? botDesignPool[p.index].blueprintType : kCar);
    if (TypeFits(type, filter)) candidates.push_back(i);
  }
  if (!candidates.empty()) {
    // Pick numbers wrap around: pick 7 among 3 candidates takes candidate 1. The candidates are
    // positions in the preselection, not in the pool.
    const u32 at = candidates[pick % candidates.size()];
    // A copy is needed because the erase below would invalidate a reference.
    const BotPick chosen = botPreselection[at];
    if (chosen.special) {
      if (chosen.index < specialBots.size()) {
        // Moved out: the last special takes its place, and the preselection follows it there.
        m_specialBotScratch = std::move(specialBots[chosen.index]);
        // With 4 special bots and index 1 taken, number 3 moves into place 1, and picks that named
        // 3 are changed to name 1.
        const u32 last = static_cast<u32>(specialBots.size() - 1);
        if (chosen.index != last) specialBots[chosen.index] = std::move(specialBots[last]);
        specialBots.pop_back();
        botPreselection.erase(botPreselection.begin() + at);
        for (BotPick& p : botPreselection)
          if (p.special && p.index == last) p.index = chosen.index;
        special = true;
        return &m_specialBotScratch;
      }
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetSelectedBotDesign incorrect special bot design idx %i",
               static_cast<i32>(chosen.index));
    } else if (chosen.index < botDesignPool.size()) {
      return &botDesignPool[chosen.index];
    } else {
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetSelectedBotDesign incorrect bot design idx %i",
               static_cast<i32>(chosen.index));
    }
  } else {
    const i32 layout = GetTeamLayout();
    // A mode of fixed designs has no preselection by design: only the others lack one.
    if ((layout == LAYOUT_TEAMS || layout == LAYOUT_COOP || layout == LAYOUT_FREE_FOR_ALL) && !FixedDesigns(*this))
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetSelectedBotDesign no preselected blueprints fit specified type '%s'",
               BlueprintTypeName(filter));
  }
  // Reached when no candidate fits or the index was bad. The filter is not applied here, and an
  // empty pool gives null.
  return GetRandomBotDesign();
}

const BotDesignEntry* GameplayRules_Kep::GetRandomBotDesign() const {
  if (botDesignPool.empty()) return nullptr;
  return &botDesignPool[SharedRandom::NextIndex(static_cast<u32>(botDesignPool.size()))];
}

// Walks the special bots and then the pool in a circle, without removing anything and without
// regard to rating or type.
const BotDesignEntry* GameplayRules_Kep::SelectNextBotDesign() {
  const u32 n = static_cast<u32>(specialBots.size() + botDesignPool.size());
  if (n == 0) return nullptr;
  if (!s_botRotationStarted) {
    // Only the first call draws a random start; after that the order is fixed.
    s_botRotation = SharedRandom::NextIndex(n);
    s_botRotationStarted = true;
  }
  // The designs' own checks belong to their owner: every candidate passes here, so the first one at
  // the cursor is taken and the rotation moves on by one.
  const u32 at = s_botRotation % n;
  s_botRotation = at + 1;
  if (at < specialBots.size()) {
    CORE_LOG(LOG_INFO, "Select special bot design: index=%d, path=%s", static_cast<i32>(at),
             specialBots[at].file.c_str());
    return &specialBots[at];
  }
  const BotDesignEntry& e = botDesignPool[at - specialBots.size()];
  CORE_LOG(LOG_INFO, "Select bot design: index=%d, path=%s", static_cast<i32>(at), e.file.c_str());
  return &e;
}

// Returns an index into botDesignPool, or -1 when the pool is empty. An empty range is not a
// failure, because the closest design takes its place.
i32 GameplayRules_Kep::PickBotDesignInRange(i32 minUR, i32 maxUR) const {
  if (botDesignPool.empty()) {
    CORE_LOG(LOG_ERROR, "BotDesign: Cant select any carDesign for bot with minUR = %i, maxUR = %i", minUR, maxUR);
    return -1;
  }
  std::vector<u32> candidates;
  for (u32 i = 0; i < botDesignPool.size(); ++i)
    if (botDesignPool[i].ur >= minUR && botDesignPool[i].ur <= maxUR) candidates.push_back(i);
  if (candidates.empty()) {
    // For 4000 to 5000 the middle is 4500, so a design at 5600 (1100 away) beats one at 3000 (1500
    // away). On a tie the earlier design stays.
    const i64 mid = (static_cast<i64>(minUR) + maxUR) / 2;
    u32 best = 0;
    for (u32 i = 1; i < botDesignPool.size(); ++i)
      if (std::llabs(botDesignPool[i].ur - mid) < std::llabs(botDesignPool[best].ur - mid)) best = i;
    candidates.push_back(best);
  }
  CORE_LOG(LOG_INFO, "BotDesign: Found appropriate designs for minUR = %i, maxUR = %i", minUR, maxUR);
  return static_cast<i32>(candidates[SharedRandom::NextIndex(static_cast<u32>(candidates.size()))]);
}

// Copies a preselected pool design to the caller and changes nothing, so it can be called
// repeatedly. It passes over special bots and has no random fallback: when it returns false, out
// is untouched and the bot keeps its design.
bool GameplayRules_Kep::GetSelectedBotCarDesign(u32 pick, BotDesignEntry& out, i32 filter) const {
  using namespace bot_designs;
  std::vector<u32> candidates;
  for (const BotPick& p : botPreselection)
    if (!p.special && (p.index >= botDesignPool.size() || TypeFits(botDesignPool[p.index].blueprintType, filter)))
      candidates.push_back(p.index);
  if (candidates.empty()) return false;
  const u32 index = candidates[pick % candidates.size()];
  // Indexes out of range were kept as candidates whatever the filter, so that picking one is
  // reported here.
  if (index >= botDesignPool.size()) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetSelectedBotCarDesign invalid bot design idx %i", static_cast<i32>(index));
    return false;
  }
  out = botDesignPool[index];
  return true;
}

namespace bot_designs {
// Places a design in a bot's slot (its rating and type in the player table).
void ApplyBotDesign(GameplayRules_Kep& rules, u32 slot, const BotDesignEntry& design) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  // Rating and type change together with the design, because the balancing below counts
  // helicopters by the type in the player table.
  r.designUr = design.ur;
  r.blueprintType = static_cast<u8>(design.blueprintType);
  rules.botCarDesign[slot] = design.design;
  rules.playerCarDesign[slot] = design.design;
}
}  // namespace bot_designs

// Adjusts a single bot's type to the teams' helicopter counts. Special bots keep their design.
void GameplayRules_Kep::BalanceBotBlueprintType(u32 slot) {
  using namespace bot_designs;
  CORE_CHECK(slot < kSlots);
  // Team numbers index the array below directly, with entry 0 unused, so the count is limited to
  // kMaxTeam.
  const u32 teams = std::min<u32>(GetGameplayTeamCount(), static_cast<u32>(kMaxTeam));
  const bool fixedDesigns = gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_DRONEPOCALYPSE ||
                            gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN;
  if (teams < 2 || IsNoRandomBots() || fixedDesigns || specialBot[slot]) return;
  i32 helis[kTeams] = {};
  for (u32 s = 0; s < kSlots; ++s) {
    // Humans and bots both count, and so does the slot being adjusted.
    const PlayerTable::Record& p = PlayerTable::At(s);
    if (p.state != PlayerTable::PLAYER_EMPTY && p.blueprintType == kHelicopter && p.relationshipGroup >= 1 &&
        p.relationshipGroup <= static_cast<i32>(teams))
      ++helis[p.relationshipGroup];
  }
  // d is the smallest count, e the largest and M the team that has it, the lower number on a tie.
  // Counts of 1 and 3 give d = 1, e = 3 and M = 2.
  i32 d = helis[1], e = helis[1], M = 1;
  for (u32 t = 2; t <= teams; ++t) {
    d = std::min(d, helis[t]);
    if (helis[t] > e) {
      e = helis[t];
      M = static_cast<i32>(t);
    }
  }
  const bool cars = BotCarsAllowed(), helicopters = BotHelicoptersAllowed();
  // When only one type is allowed, the bot is steered to it whatever the counts say.
  bool makeCar = cars && !helicopters, makeHeli = helicopters && !cars;
  const i32 team = PlayerTable::At(slot).relationshipGroup;
  const i32 layout = GetTeamLayout();
  if (layout == LAYOUT_TEAMS) {
    // A difference of one is left alone, since a swap would only move it to the other side. With 3
    // against 1, a bot of the first team becomes a car and one of the second a helicopter.
    if (e - d >= 2) {
      if (team == M)
        makeCar = true;
      else
        makeHeli = true;
    }
  } else if (layout == LAYOUT_COOP) {
    // This layout steers team 1 towards one helicopter more than the others. At 2 against 2 its
    // bot becomes a helicopter and a bot of team 2 a car, 2 against 1 stays, and at 3 against 1
    // both change the other way.
    const bool equal = d == e || M != 1;
    if (team == 1) {
      makeCar = makeCar || d + 1 < helis[1];
      makeHeli = makeHeli || equal;
    } else if (team >= 1 && team <= static_cast<i32>(teams)) {
      makeCar = makeCar || equal;
      makeHeli = makeHeli || helis[team] + 1 < helis[1];
    }
  } else {
    return;
  }
  BotDesignEntry chosen;
  // The slot number serves as the pick, so the same slot gets the same design as long as the
  // preselection does not change.
  if (makeCar && PlayerTable::At(slot).blueprintType != kCar && GetSelectedBotCarDesign(slot, chosen, kCar))
    ApplyBotDesign(*this, slot, chosen);
  if (makeHeli && PlayerTable::At(slot).blueprintType != kHelicopter && GetSelectedBotCarDesign(slot, chosen, kHelicopter))
    ApplyBotDesign(*this, slot, chosen);
}

// Goes over all active bots at once and makes up for human helicopters: a team whose humans fly
// fewer than the leading team's gets helicopter bots, and surplus ones go back to cars.
void GameplayRules_Kep::BalanceHelicopterBots() {
  using namespace bot_designs;
  const u32 teams = std::min<u32>(GetGameplayTeamCount(), static_cast<u32>(kMaxTeam));
  // Both types must be allowed, because bots are swapped in both directions.
  if (Gameplay_AllowHelicopterBots.Int() == 0 || !BotHelicoptersAllowed() || !BotCarsAllowed() || teams < 2 ||
      IsNoRandomBots())
    return;
  i32 humanHelis[kTeams] = {}, heliBots[kTeams] = {}, target[kTeams] = {};
  for (u32 s = 0; s < kSlots; ++s) {
    const PlayerTable::Record& p = PlayerTable::At(s);
    if (p.state != PlayerTable::PLAYER_ACTIVE || p.relationshipGroup < 1 || p.relationshipGroup > static_cast<i32>(teams))
      continue;
    if (!p.bot && p.blueprintType == kHelicopter) ++humanHelis[p.relationshipGroup];
    // Special bots that fly are counted here although the loop below never swaps them.
    if (p.bot && p.blueprintType == kHelicopter) ++heliBots[p.relationshipGroup];
  }
  i32 h = 0;
  for (u32 t = 1; t <= teams; ++t) h = std::max(h, humanHelis[t]);
  const i32 layout = GetTeamLayout();
  for (u32 t = 1; t <= teams; ++t) {
    const i32 lead = h - humanHelis[t];
    // With 3 human helicopters against none, team 2 has a lead of 3 to make up: its target is 3 in
    // the teams layout and 2 in the cooperative one. A lead of 1 is ignored, and the target stays
    // 0.
    if (lead > 1) target[t] = layout == LAYOUT_TEAMS ? lead : layout == LAYOUT_COOP ? lead - 1 : 0;
  }
  BotDesignEntry chosen;
  for (u32 s = 0; s < kSlots; ++s) {
    const PlayerTable::Record& p = PlayerTable::At(s);
    if (p.state != PlayerTable::PLAYER_ACTIVE || !p.bot || specialBot[s]) continue;
    const i32 t = p.relationshipGroup;
    if (t < 1 || t > static_cast<i32>(teams)) continue;
    // The count follows each swap, so the lowest slots change first and the swaps stop once the
    // target is reached. If the preselection has no design of the wanted type, the bot stays as it
    // is.
    if (p.blueprintType == kCar && heliBots[t] < target[t] && GetSelectedBotCarDesign(s, chosen, kHelicopter)) {
      ApplyBotDesign(*this, s, chosen);
      // p refers to the record that ApplyBotDesign has just changed; the else below keeps the same
      // slot from being swapped straight back.
      ++heliBots[t];
    } else if (p.blueprintType == kHelicopter && heliBots[t] > target[t] && GetSelectedBotCarDesign(s, chosen, kCar)) {
      ApplyBotDesign(*this, s, chosen);
      --heliBots[t];
    }
  }
}
