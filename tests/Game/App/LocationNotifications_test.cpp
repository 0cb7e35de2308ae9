// What the game hears when something enters a location: the rules object and the level's scripts
// hear of cars and on-foot characters, with the location's and the entity's ids, the location's name
// and the entity's player slot; other entities, and everything on a client level, only reach the
// location's own "OnEnter".
#include "Game/App/LocationNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/TriggerBase.h"
#include "LevelTestSupport.h"

namespace Game_App_LocationNotifications_test {
namespace {
// The script and the scene below are tied by these keys: an entity's Def attribute in kYard has to
// be one of them. Crate names no class, which makes it the entity that is neither a car nor a
// character.
const char* const kDefs = R"(Def = {
  Spot = { class = "Location" },
  Truck = { class = "Car" },
  Walker = { class = "DvCharacter" },
  Crate = {},
})";
// SetUp looks the entities up by these Name values, and the expected strings repeat them, so a
// rename here has to be carried through the whole test.
const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Spot\" Name=\"depot\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0001\"/>"
    "<Entity Def=\"Truck\" Name=\"truck\" Guid=\"7a3e0c41-0022-4b2d-8e11-3c5f9d2a0002\" PosHex=\"41200000 0 0\"/>"
    "<Entity Def=\"Walker\" Name=\"walker\" Guid=\"7a3e0c41-0023-4b2d-8e11-3c5f9d2a0003\" PosHex=\"40a00000 0 0\"/>"
    "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0024-4b2d-8e11-3c5f9d2a0004\" PosHex=\"0 41000000 0\"/>"
    "</EntityContainer>";

// Rules that write down what they are told.
class EarRules : public GameplayRules {
 public:
  void OnCarEnterTrigger(Location& location, Car& car) override { heard.push_back(Line("car", location, car)); }
  void OnCharacterEnterTrigger(Location& location, DvCharacter& character) override {
    heard.push_back(Line("character", location, character));
  }
  // Takes the base entity type so that both overrides can share it; a truck entering the depot
  // gives "car truck in depot", the form the case table compares against.
  static std::string Line(const char* what, Location& location, EngineEntity& entity) {
    return std::string(what) + " " + std::string(entity.GetName().sv()) + " in " + std::string(location.GetName().sv());
  }
  // Kept in call order and never emptied by the class itself, so a test that reuses one object
  // clears it between cases.
  std::vector<std::string> heard;
};

class LocationNotifications : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    // Both data files have to be in the mounted folder before the game logic starts and the level
    // loads from them.
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", kYard);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    // This cast checks nothing at run time, so the IsA assertion below has to pass before a test
    // uses the pointer as a Location.
    depot = static_cast<Location*>(Named("depot"));
    truck = AsCar(Named("truck"));
    walker = AsCharacter(Named("walker"));
    crate = Named("crate");
    ASSERT_TRUE(depot && depot->IsA(Location::s_class));
    ASSERT_TRUE(truck && walker && crate);
    // Gives the truck slot 3 while the walker gets none, so the expected lines can tell a real
    // slot (3) from the answer for an entity without one (-1).
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(truck, 3));
    // The scripts' ear: each event as one line of the trace.
    ASSERT_TRUE(
        ScriptSystem::Get()->RunScriptChunk("trace = ''\n"
                                            "Sys_RegisterGameEventsHandler('ear', {\n"
                                            "  SV_OnCarEnterTrigger = function(self, p) trace = trace .. "
                                            "string.format('car %.0f %.0f %s %.0f;', p.triggerId, "
                                            "p.carId, p.triggerName, p.playerIdx) end,\n"
                                            "  SV_OnCharacterEnterTrigger = function(self, p) trace = trace .. "
                                            "string.format('character %.0f %.0f %s %.0f;', "
                                            "p.triggerId, p.characterId, p.triggerName, p.playerIdx) end })",
                                            StringView("ear"), true));
  }
  // Returns a copy, so the text stays valid when a later chunk resets the trace; a missing global
  // reads as the empty string.
  static std::string Trace() {
    const char* t = nullptr;
    ScriptSystem::Get()->Globals().GetString("trace", t);
    return t ? t : "";
  }
  // Mirrors the handler's string.format, which prints the ids with %.0f as whole numbers. For the
  // truck it builds "car", the depot's handle, the truck's handle, "depot" and "3;", parted by
  // single spaces.
  std::string Expected(const char* what, EngineEntity* e, i32 slot) const {
    return std::string(what) + " " + std::to_string(depot->Handle()) + " " + std::to_string(e->Handle()) + " depot " +
           std::to_string(slot) + ";";
  }

  // Borrowed from the level's world and filled in by SetUp; they must not be used once the game
  // logic has shut down.
  Location* depot = nullptr;
  Car* truck = nullptr;
  DvCharacter* walker = nullptr;
  EngineEntity* crate = nullptr;
};

TEST_F(LocationNotifications, ScriptsHearOfCarsAndCharactersEnteringALocation) {
  GameEvents* events = GameEvents::Get();
  ASSERT_NE(events, nullptr);
  // Goes through the location's own entry call, and so through the installed listener. The crate
  // and the null entry stand between and after the two real ones, so the exact comparison at the
  // end also proves that they add nothing and that the order is kept.
  depot->OnTriggerEnter(truck);
  depot->OnTriggerEnter(crate);
  depot->OnTriggerEnter(walker);
  depot->OnTriggerEnter(nullptr);
  EXPECT_EQ(Trace(), "") << "the events are queued for the next update";
  events->ProcessQueue();
  EXPECT_EQ(Trace(), Expected("car", truck, 3) + Expected("character", walker, -1));
}

TEST_F(LocationNotifications, TheRulesHearOfThemOnlyWhereTheLevelIsNotAClients) {
  EarRules rules;
  GameEvents* events = GameEvents::Get();
  struct Case {
    EngineEntity* entity;
    bool clientLevel;
    std::vector<std::string> rulesHear;
    std::string scriptsHear;
  };
  // Truck and walker appear with both values of clientLevel, so the flag alone accounts for the
  // empty expectations in the last two rows; the crate is silent even on a level that is not a
  // client's.
  const Case cases[] = {
      {truck, false, {"car truck in depot"}, Expected("car", truck, 3)},
      {walker, false, {"character walker in depot"}, Expected("character", walker, -1)},
      {crate, false, {}, ""},
      {truck, true, {}, ""},
      {walker, true, {}, ""},
  };
  for (const Case& c : cases) {
    rules.heard.clear();
    // The handler appends to the trace, so without this reset the walker's case would still hold
    // the truck's line.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("trace = ''", StringView("reset"), true));
    // Called directly instead of through the listener, which lets the test choose the rules object
    // and the client flag itself.
    GameLogic::NotifyLocationEntered(*depot, *c.entity, &rules, events, c.clientLevel);
    events->ProcessQueue();
    EXPECT_EQ(rules.heard, c.rulesHear) << c.entity->GetName().sv() << " " << c.clientLevel;
    EXPECT_EQ(Trace(), c.scriptsHear) << c.entity->GetName().sv() << " " << c.clientLevel;
  }
  // Without rules or events nothing breaks, and the other still hears.
  rules.heard.clear();
  // The last case left the trace empty. The single line expected at the end therefore also shows
  // that this call, made without events, queued nothing for the scripts.
  GameLogic::NotifyLocationEntered(*depot, *truck, &rules, nullptr, false);
  EXPECT_EQ(rules.heard, std::vector<std::string>{"car truck in depot"});
  GameLogic::NotifyLocationEntered(*depot, *truck, nullptr, events, false);
  events->ProcessQueue();
  EXPECT_EQ(Trace(), Expected("car", truck, 3));
}

TEST_F(LocationNotifications, TheListenerGoesWithTheGameLogic) {
  EXPECT_NE(Location::GetEnterListener(), nullptr);
  // The level is still active here, and TearDown calls Shutdown once more, so a repeated shutdown
  // has to be harmless.
  GameLogic::Shutdown();
  EXPECT_EQ(Location::GetEnterListener(), nullptr);
}

}  // namespace
}  // namespace Game_App_LocationNotifications_test
