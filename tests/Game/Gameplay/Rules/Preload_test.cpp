// What a battle mode hands the level's preloader: its designs by file or record, the definitions of
// what it will spawn by mode, and the player view effect; unknown definitions add nothing.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Gameplay_Rules_Preload_test {
using namespace Rules;

// Checks which designs, definitions and effects GameplayRules_Kep::Precache asks for, and in what
// order. Three recorders stand in for the real preloading and append a tagged line to the shared
// s_seen: "def:" for an entity definition, "file:" for a design file, "record:" for a design held
// in a Dict. The fixture installs them along with a small definition table; each test then fills
// in a rules object, calls Precache and compares the whole list. The list outlives a test, so it
// must be emptied before every Precache call that is checked.
std::vector<std::string> s_seen;
void RecordDef(PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
  s_seen.push_back(std::string("def:") + NameTable::GetText(def.nameId));
}
// Built from pointer and length, so the view need not end in a zero.
void RecordFile(PreservedAssetSet&, StringView file) { s_seen.push_back("file:" + std::string(file.ptr, file.len)); }
void RecordDesign(PreservedAssetSet&, const Dict& design) {
  s_seen.push_back(std::string("record:") + design.GetString(SharedStringKey("name"), ""));
}
// Interning gives an id even to text that no definition uses, which is how a test can name an
// unknown definition.
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }
Dict Named(const char* name) {
  Dict d;
  d.SetString("name", name);
  return d;
}

class Preload : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    // Handlers are registered by class, and all the definitions below share BaseEntity's class
    // record, so this one handler sees each of them.
    PrecacheHandlerTable::Register(BaseEntity::s_class, &RecordDef);
    const char* names[] = {"tiebreak_area", "storm_area", "bomb_portable", "bomb_dropped",
                           "mob_car",       "editor_bot", "boss_a",        "boss_b"};
    std::vector<EntityDefEntry> entries;
    for (const char* n : names) {
      EntityDefEntry e;
      e.nameId = Name(n);
      e.classRecord = &BaseEntity::s_class;
      entries.push_back(e);
    }
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
    // The reset must come before the hook is set, or it would wipe it.
    RulesExternal() = RulesServices();
    RulesExternal().precacheDesignRecord = &RecordDesign;
    // Kept so that TearDown can put back the hook that was there before; the rules services simply
    // go back to their defaults.
    m_savedFile = ScriptPrecacheHooks().carDesign;
    ScriptPrecacheHooks().carDesign = &RecordFile;
    s_seen.clear();
  }
  void TearDown() override {
    ScriptPrecacheHooks().carDesign = m_savedFile;
    RulesExternal() = RulesServices();
    PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
    // The installed table is a member of this fixture, so the global pointer is dropped before the
    // fixture dies.
    EntityDefTable::Install(nullptr);
    EntitySystem::Shutdown();
  }
  EntityDefTable defs;
  void (*m_savedFile)(PreservedAssetSet&, StringView) = nullptr;
};

TEST_F(Preload, TheModesAssetsInOrder) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_BOMB_PLANTING;
  rules.team1Designs = {TeamDesign{String("t1.xml"), Dict()}};
  // With an empty file name the design comes from its record, hence "record:vip2" rather than a
  // "file:" line.
  rules.team2VipDesigns = {TeamDesign{String(), Named("vip2")}};
  DesignFlagSet flags;
  flags.unlockDesigns = {TeamDesign{String("unlocked.xml"), Dict()}};
  rules.designFlagSets = {flags};
  rules.tiebreakerDeathAreaEnabled = true;
  rules.tiebreakerDeathAreaDef = Name("tiebreak_area");
  rules.stormDuration = 0.0f;  // no storm: its area is not needed
  rules.stormAreaName = Name("storm_area");
  rules.portableBombDef = Name("bomb_portable");
  rules.droppedBombDef = Name("unknown_bomb");  // not a definition: nothing
  rules.mobDef = SharedString("mob_car");
  rules.botDesignPool = {BotDesignEntry{Named("pool0"), 0, String(), 0}, BotDesignEntry{Dict(), 0, String("pool1.xml"), 0}};
  rules.botPreselection = {{1, false}, {5, false}};  // a pick past the pool adds nothing
  Dict bot;
  // The bot's design sits in a nested "botDesign" Dict, and its name is read from there.
  bot.GetOrAddDict("botDesign").SetString("name", "custom_bot");
  rules.customGameParams.bots.Append().SetDictCopy(bot);
  rules.customGameParams.leaderDesign = Named("leader");
  rules.playerViewEffect = Name("view_fx");
  PreservedAssetSet collector;
  rules.Precache(collector);
  // The team designs give their own designs: the bots' picks are left out.
  EXPECT_EQ(s_seen, (std::vector<std::string>{"file:t1.xml", "record:vip2", "file:unlocked.xml", "def:tiebreak_area",
                                              "def:bomb_portable", "def:mob_car", "record:custom_bot",
                                              "record:leader"}));
  // The view effect goes into the collector by id and passes through none of the recorders.
  EXPECT_EQ(collector.effects, (std::vector<u32>{Name("view_fx")}));

  // Without team designs the bots' picks come in; a storm brings its area; the hangar its cars.
  s_seen.clear();
  rules.team1Designs.clear();
  rules.team2VipDesigns.clear();
  rules.designFlagSets.clear();
  rules.tiebreakerDeathAreaEnabled = false;
  rules.stormDuration = 30.0f;
  // The bomb and mob definitions stay set from the first run. Under this mode the list below has
  // no bomb_portable, while mob_car still appears.
  rules.gameplayType = MODE_HANGAR_VISIT;
  rules.editorBotDef = String("editor_bot");
  rules.hangarCarDesign = Named("hangar_car");
  rules.customGameParams = CustomGameParams();
  rules.playerViewEffect = 0;
  // A fresh collector, so the first run's view effect cannot show up in the check for no effects.
  PreservedAssetSet second;
  rules.Precache(second);
  // Pick 1 selects the pool's second entry, pool1.xml; pool0 is never picked and so is missing.
  EXPECT_EQ(s_seen, (std::vector<std::string>{"def:storm_area", "def:editor_bot", "record:hangar_car", "def:mob_car",
                                              "file:pool1.xml"}));
  EXPECT_TRUE(second.effects.empty());
}
// A Dronepocalypse preloads every boss its drawn "leviathans" element names; an unknown name adds nothing.
TEST_F(Preload, TheDronepocalypsesBosses) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  rules.tiebreakerDeathAreaEnabled = false;
  // The unknown name stands in the middle, so finding boss_b shows that a failed lookup does not
  // end the loop.
  rules.leviathanNames = {String("boss_a"), String("no_such_boss"), String("boss_b")};
  PreservedAssetSet collector;
  rules.Precache(collector);
  EXPECT_EQ(s_seen, (std::vector<std::string>{"def:boss_a", "def:boss_b"}));
}
}  // namespace Game_Gameplay_Rules_Preload_test
