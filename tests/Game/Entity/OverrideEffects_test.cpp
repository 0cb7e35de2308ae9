// Override effects: records read from script data, their check, and the choice of one per level.
#include "Game/Entity/OverrideEffects.h"

#include <string>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Entity_OverrideEffects_test {
namespace {
// Equal texts intern to equal ids, so an id made here can be compared directly with one read from
// script.
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

class OverrideEffects : public ScriptFixture {
 protected:
  // The table is installed before any script is loaded because shell names are resolved to
  // definitions during the load. Only these two names exist, so "missing" in the scripts resolves
  // to null.
  void SetUp() override {
    ScriptFixture::SetUp();
    EntityDefEntry entries[2];
    entries[0].nameId = Id("rocket");
    entries[1].nameId = Id("pumpkin_rocket");
    defs.AddDefinitions(entries, 2);
    EntityDefTable::Install(&defs);
  }
  // The records hold pointers to definitions, so they are cleared before the table that owns the
  // definitions is uninstalled and emptied.
  void TearDown() override {
    OverrideEffectsDef::Clear();
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    ScriptFixture::TearDown();
  }
  // A failed assertion leaves only this helper, not the calling test. The tests therefore check
  // the record count or the found record before they use it.
  void Load(const char* text) {
    ASSERT_EQ(Run(text), "ok");
    OverrideEffectsDef::LoadAll(L);
  }
  // Gives a text even without an active record, so that cases which expect no choice can use the
  // same string comparison.
  const char* Active() { return ActiveOverrideEffects ? NameTable::GetText(ActiveOverrideEffects->name) : "none"; }
  EntityDefTable defs;
};

TEST_F(OverrideEffects, RecordsReadTheirKeysWithTheirDefaults) {
  Load(R"(OverrideEffectsDef = {
    halloween = { festival = "HALLOWEEN", gameplay = { "race", "duel" }, environment_preset_id = { 4, 9 },
                  shells = { { main_def = "rocket", def = { "pumpkin_rocket", "missing" } }, { main_def = "rocket" } },
                  suicide_flare_effect = "fx/flare", shield_work_effect_user_param = 3 },
    odd = { festival = "MIDSUMMER", environment_preset_id = 7, shield_work_effect_user_param = -1 },
    [5] = { gameplay = "duel" },
    skipped = 12,
  })");
  // Four entries are in the table, but `skipped` is a number and not a table, so it makes no
  // record. The entry with the number key 5 does count.
  ASSERT_EQ(OverrideEffectsDef::Count(), 3u);
  const OverrideEffectsDef* h = OverrideEffectsDef::Find(Id("halloween"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->festival, FESTIVAL_HALLOWEEN);
  ASSERT_EQ(h->gameplays.Size(), 2u);
  EXPECT_EQ(h->gameplays[1], Id("duel"));
  // The key takes a list, as here, or a single number, as in `odd`. The same holds for `gameplay`,
  // which is a plain string in record 5.
  ASSERT_EQ(h->environmentPresetIds.Size(), 2u);
  EXPECT_EQ(h->environmentPresetIds[1], 9u);
  ASSERT_EQ(h->shells.Size(), 2u);
  EXPECT_EQ(h->shells[0].mainDef, Id("rocket"));
  ASSERT_EQ(h->shells[0].defs.Size(), 2u);
  EXPECT_EQ(h->shells[0].defs[0], defs.Find(Id("pumpkin_rocket")));
  // A name without a definition keeps its slot as null, so slot positions still match the order in
  // the script.
  EXPECT_EQ(h->shells[0].defs[1], nullptr);
  ASSERT_EQ(h->shells[1].defs.Size(), 1u) << "a shell always has one slot";
  EXPECT_EQ(h->shells[1].defs[0], nullptr);
  EXPECT_EQ(h->suicideFlareEffect, Id("fx/flare"));
  // A key that is absent leaves the id 0.
  EXPECT_EQ(h->suicideBurnEffect, 0u);
  // The parameter is held within 0 to 1: the 3 in this record becomes 1, and the -1 in `odd`
  // becomes 0.
  EXPECT_FLOAT_EQ(h->shieldWorkEffectUserParam, 1.0f);
  const OverrideEffectsDef* odd = OverrideEffectsDef::Find(Id("odd"));
  ASSERT_NE(odd, nullptr);
  // An unknown festival name does not drop the record. It is kept with a marker value, which the
  // check below reports.
  EXPECT_EQ(odd->festival, FESTIVAL_UNKNOWN);
  EXPECT_FLOAT_EQ(odd->shieldWorkEffectUserParam, 0.0f);
  EXPECT_NE(OverrideEffectsDef::Find(Id("5")), nullptr) << "a number key is converted";

  // The check reports and removes nothing.
  TestLog log;
  // The callback decides which gameplay names exist, and here that is only "race". Of the two
  // names in `halloween`, "duel" is therefore reported and "race" is not.
  OverrideEffectsDef::CheckAll([](u32 id) { return id == Id("race"); });
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef.halloween: Invalid gameplay def name 'duel'."));
  EXPECT_FALSE(log.Has(LOG_ERROR, "Invalid gameplay def name 'race'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef.halloween: Invalid shell def name."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef.halloween: Duplicate main shell def name 'rocket'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef.odd: Invalid festival filter name."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef: Invalid name '5'."));
  EXPECT_EQ(OverrideEffectsDef::Count(), 3u);
}

TEST_F(OverrideEffects, TheSelectionPrefersRecordsThatGainTwoFilters) {
  Load(R"(OverrideEffectsDef = {})");
  LevelStartParams params;
  // With no records the selection leaves the pointer null, and the user parameter falls back to
  // 0.5.
  OverrideEffectsDef::SelectActive(params);
  EXPECT_EQ(ActiveOverrideEffects, nullptr);
  EXPECT_FLOAT_EQ(OverrideEffectsDef::ShieldWorkEffectUserParam(), 0.5f);

  // These three values give each kind of filter something to match: a festival, a gameplay and an
  // environment preset.
  params.festivals.PushBack(FESTIVAL_EASTER);
  params.gameplayDef = Id("race");
  params.environmentPresetId = 4;
  // Array entries are walked in order: record "1" first, then "2".
  struct Case {
    const char* records;
    const char* chosen;
  } cases[] = {
      {"{ festival = 'EASTER' }, { gameplay = 'race' }", "1"},  // one more flag does not replace
      {"{ gameplay = 'race' }, { festival = 'EASTER', environment_preset_id = 4 }", "2"},  // two do
      {"{ festival = 'EASTER', gameplay = 'race' }, { festival = 'EASTER', gameplay = 'race', environment_preset_id = "
       "4 }",
       "1"},  // the later one gains one flag only
      {"{ festival = 'EASTER', gameplay = 'race', environment_preset_id = 4 }, { festival = 'EASTER', gameplay = "
       "'race', environment_preset_id = 4 }",
       "1"},                                                  // a full match ends the scan
      {"{ festival = 'NONE' }, { gameplay = 'duel' }", "1"},  // no filter matches every level
      {"{ festival = 'MIDSUMMER' }, { environment_preset_id = { 5, 6 } }", "none"},
      {"{ gameplay = 'duel' }, { environment_preset_id = { 5, 4 } }", "2"},
  };
  // Every pass replaces the script table and loads again, and the count of 2 shows that a load
  // replaces the old records. A filter that is stated but not met rules its record out, as in the
  // "none" case. In the second case record "1" meets only gameplay, and record "2" meets festival
  // and preset, two filters the first lacks, so "2" takes over.
  for (const Case& c : cases) {
    const std::string script = "OverrideEffectsDef = { " + std::string(c.records) + " }";
    ASSERT_EQ(Run(script.c_str()), "ok");
    OverrideEffectsDef::LoadAll(L);
    ASSERT_EQ(OverrideEffectsDef::Count(), 2u);
    // The expected names depend on the walk order, so the order is checked before the choice is.
    // Array keys become the texts "1" and "2".
    ASSERT_EQ(OverrideEffectsDef::At(0).name, Id("1"));
    OverrideEffectsDef::SelectActive(params);
    EXPECT_STREQ(Active(), c.chosen) << c.records;
  }
  // A load clears the active record, which pointed into the records it destroys.
  ASSERT_EQ(Run("OverrideEffectsDef = { A = { gameplay = 'race' } }"), "ok");
  OverrideEffectsDef::LoadAll(L);
  OverrideEffectsDef::SelectActive(params);
  EXPECT_STREQ(Active(), "A");
  // The same script is loaded again and record A would still match, but nothing is active until
  // `SelectActive` runs once more.
  OverrideEffectsDef::LoadAll(L);
  EXPECT_EQ(ActiveOverrideEffects, nullptr);
}

TEST_F(OverrideEffects, ALookupFindsTheLastRecordOfANameAndTheCheckReportsTheOthers) {
  // Two records of one name can only come from keys that convert to the same text: 5 and "5".
  Load(R"(OverrideEffectsDef = { [5] = { gameplay = 'a' }, ["5"] = { gameplay = 'b' } })");
  ASSERT_EQ(OverrideEffectsDef::Count(), 2u);
  // The result is compared with the last position and not with gameplay 'b', because Lua does not
  // fix the order in which the keys 5 and "5" are walked.
  EXPECT_EQ(OverrideEffectsDef::Find(Id("5")), &OverrideEffectsDef::At(1));
  TestLog log;
  // The check also runs without a gameplay callback, and name checks such as this one still
  // report.
  OverrideEffectsDef::CheckAll(nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "OverrideEffectsDef: Duplicate name '5'."));
}
}  // namespace

namespace {
// The shells' replacement definitions go through their class routine; the blow table's pieces and
// effects and the two suicide effects are added; nothing without an active record.
TEST_F(OverrideEffects, TheActiveRecordPrecachesWhatItReplacesThingsWith) {
  // This definition has to be in the table before the script is loaded, since the record resolves
  // its shell names at that point. `classRecord` is what leads the precache to the handler
  // registered below.
  EntityDefEntry e;
  e.nameId = Id("pumpkin_shell");
  e.classRecord = &BaseEntity::s_class;
  defs.AddDefinitions(&e, 1);
  Rtti::RegisterClass(&BaseEntity::s_class);
  // The handler puts the definition's name among the models, so the name turning up there proves
  // that the handler ran for that definition.
  PrecacheHandlerTable::Register(BaseEntity::s_class, [](PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
    set.AddModel(def.nameId);
  });
  Load(R"(OverrideEffectsDef = { pumpkins = { festival = "HALLOWEEN",
      shells = { { main_def = "rocket", def = { "pumpkin_shell", "missing" } } },
      suicide_burn_effect = "fx/burn",
      blow_effects = { death_effect = "fx/pumpkin_blow", broken_parts = { { model = "models/pumpkin_piece" } } } } })");
  PreservedAssetSet none;
  LevelStartParams params;
  // The parameters hold no festival yet, so the only record is ruled out and there is nothing to
  // precache.
  OverrideEffectsDef::SelectActive(params);
  OverrideEffectsDef::PrecacheActive(none);
  EXPECT_TRUE(none.models.empty() && none.effects.empty()) << "no festival, no record, nothing";

  params.festivals.PushBack(FESTIVAL_HALLOWEEN);
  OverrideEffectsDef::SelectActive(params);
  PreservedAssetSet assets;
  OverrideEffectsDef::PrecacheActive(assets);
  // The handler is taken out again before the expectations, as `TearDown` does not do it and the
  // table would carry it into later tests.
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
  // The order is part of the check: the shell definition comes before the broken pieces, and the
  // blow effect before the burn effect. The null slot left by "missing" adds nothing, and neither
  // does "rocket", the definition being replaced.
  EXPECT_EQ(assets.models, (std::vector<u32>{Id("pumpkin_shell"), Id("models/pumpkin_piece")}));
  EXPECT_EQ(assets.effects, (std::vector<u32>{Id("fx/pumpkin_blow"), Id("fx/burn")}));
}
}  // namespace
}  // namespace Game_Entity_OverrideEffects_test
