// The modes' start work when the server starts the battle.
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/WorldEntities/BombSite.h"
#include "Game/WorldEntities/TagPoint.h"

using namespace Rules;

// Picks the work by gameplayType; a mode without a case gets none. Nothing is returned: a missing
// service is passed over silently and a boss or assault bomb that could not be made is at most
// logged, so the caller goes on without it.
void GameplayRules_Kep::SV_StartModeWork() {
  const RulesServices& s = RulesExternal();
  switch (gameplayType) {
    case MODE_DRONEPOCALYPSE:
      for (i32 team = 1; team <= kMaxTeam; ++team) {
        if (!s.spawnTeamBoss) break;
        EngineEntity* boss = nullptr;
        // A result of 1 means no spawn spot and 2 a finished spawn; after anything but 2 the
        // team's objective keeps the entity it had. A 2 with a null boss puts the default entity
        // there.
        const i32 made = s.spawnTeamBoss(team, &boss);
        if (made == 1) CORE_LOG(LOG_ERROR, "GameplayRules can't find spawn spot for boss team %d.", team);
        if (made != 2) continue;
        teamObjectives[team].entity = boss ? Game::MakeEntityReference(boss) : TeamObjective().entity;
      }
      break;
    case MODE_HANGAR_VISIT:
      if (s.setupHangarShowroom) s.setupHangarShowroom();
      if (s.triggerEntity) s.triggerEntity("StartPreviewRelay");
      break;
    case MODE_BOMBER_ASSAULT: {
      static constexpr const char* kBombs[2] = {"first_team_bomb", "second_team_bomb"};
      EntityWorld* world = GameLogic::MainWorld();
      const EntityDefTable* defs = EntityDefTable::Get();
      for (u32 i = 0; i < 2; ++i) {
        EngineEntity* tag = world ? world->Container().FindEntityByName(kBombs[i], TagPoint::s_class) : nullptr;
        if (!tag) {
          CORE_LOG(LOG_ERROR, "GameplayRules can't find tag point for spawn assault bomb %s.", kBombs[i]);
          // This leaves the loop, not just the pass: when the first bomb fails, the second is not
          // tried.
          break;
        }
        const char* defName = nullptr;
        const EntityDef* def = nullptr;
        if (GameplayDefTable().IsValid() && GameplayDefTable().GetString(kBombs[i], defName) && defName && defs)
          def = defs->Find(NameTable::Intern(StringView(defName)));
        if (!def || !def->classRecord) {
          CORE_LOG(LOG_ERROR, "GameplayRules can't found def of assault bomb %s.", kBombs[i]);
          break;
        }
        // world needs no check here, because a null world yields no tag and has already left the
        // loop.
        EngineEntity* bomb = world->Container().CreateEntity(def, *def->classRecord, Guid(), 0, 3,
                                                             nullptr, tag->GetTransform(), 0, nullptr, false);
        if (!bomb) {
          CORE_LOG(LOG_ERROR, "GameplayRules can't spawn assault bomb %s.", kBombs[i]);
          break;
        }
        m_bombEntityIds[i] = static_cast<i32>(bomb->Handle());
      }
      break;
    }
    // The defenders alternate with the round: roundNumber 0 gives group 1, 1 gives 2, and 2 gives
    // 1 again.
    case MODE_BOMB_PLANTING: {
      // The team that does not attack this round defuses.
      BombSite::SetDefenderGroup(roundNumber % 2 + 1);
      EngineEntity* bomb = SpawnPortableBomb(nullptr);
      bombEntity = bomb && !bomb->IsRemoved() ? Game::MakeEntityReference(bomb) : Game::EntityReference{0, 0xFFFFFFFFu, -1};
      break;
    }
    default:
      break;
  }
}

// Scales a bot's car damage at most once per slot. The flag is set only after every condition
// holds, so a call that came too early can be repeated. A scale of zero or below is passed as 0.
void GameplayRules_Kep::ApplyBotHeroDamageScale(u32 slot) {
  if (slot >= kSlots || botHeroScaled[slot] || !PlayerTable::At(slot).bot) return;
  if (!anyCarHero || botCarHeroDamageScale == 1.0f || GetTeamLayout() == LAYOUT_PVE) return;
  if (!RulesExternal().scaleCarDamage) return;
  botHeroScaled[slot] = true;
  RulesExternal().scaleCarDamage(slot, botCarHeroDamageScale > 0.0f ? botCarHeroDamageScale : 0.0f);
}
