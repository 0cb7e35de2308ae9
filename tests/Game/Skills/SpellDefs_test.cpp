// The spell definitions document: defaults, the value rules, each validation finding with its message,
// the sorted table and its two lookups (also for names of one hash), the 4095 limit, the definitions
// check and the parameter texts.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/Hash.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Localize/Localize.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Skills_SpellDefs_test {
namespace {

// Each test builds a small spell document in memory, loads it into the process-wide SpellDefTable
// and checks the parsed fields, the lookups or the captured log. The fixture holds the two steps
// the tests share: wrapping spell elements in a root and loading them, then fetching a definition
// by name. The table and the services outlive a single test, so both are reset after it and no
// test sees another's spells. A LogCapture has to exist before the load, because findings about
// values are logged while the document is read.
class SpellDefsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SpellDefTable::Get().Clear();
    GetSpellDefServices() = SpellDefServices{};
  }
  // A failed assertion here returns from this helper only; the calling test goes on with whatever
  // the table then holds.
  static void LoadText(const std::string& spells) {
    const std::string text = "<?xml version=\"1.0\"?><SpellList>" + spells + "</SpellList>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    SpellDefTable::Get().Load(doc);
  }
  // A missing name fails the test without stopping it; the static default definition keeps the
  // returned reference valid, so the caller's later checks can still run.
  static const SpellDef& Spell(const char* name) {
    const SpellDef* d = SpellDefTable::Get().FindByName(StringView(name));
    EXPECT_NE(d, nullptr) << name;
    static SpellDef none;
    return d ? *d : none;
  }
};

TEST_F(SpellDefsTest, OnlyANameGivesTheDefaults) {
  LogCapture log;
  LoadText("<Spell name=\"Plain\"/>");
  const SpellDef& d = Spell("Plain");
  EXPECT_EQ(d.target, SpellAuraTarget::SELF);
  EXPECT_EQ(d.influenceType, SpellInfluence::NONE);
  EXPECT_EQ(d.aura.auraType, SpellAuraType::NONE);
  EXPECT_EQ(d.aura.period, 1.0f);
  EXPECT_EQ(d.aura.duration, 0.0f);
  EXPECT_EQ(d.aura.max_stack, 1);
  EXPECT_EQ(d.aura.min_targets_count, 1u);
  EXPECT_EQ(d.aura.max_targets_count, 0u);
  EXPECT_TRUE(d.aura.updateble_aura_targets_list);
  EXPECT_EQ(d.aura.motor_sound_acceleration_ratio_coef, 1.0f);
  EXPECT_EQ(d.aura.motor_sound_switch_up_end_coef, 1.0f);
  EXPECT_EQ(d.aura.weightClasses[kSpellWeightHeavy].protections, 0.0f);
  EXPECT_FALSE(d.hasCastEffects);
  EXPECT_EQ(d.index, 0u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SpellDefsTest, ValueRules) {
  // The stub gives wheel bit 1, cabin bit 4 and other tags 0, so "wheel|none||cabin" has to come
  // out as 1 | 4 = 5: the unknown tag and the empty piece add nothing.
  GetSpellDefServices().itemTagBit = [](StringView tag) -> u64 {
    return tag == StringView("wheel") ? 1u : tag == StringView("cabin") ? 4u : 0u;
  };
  // A holds accepted spellings, such as hex 0x10 read as 16 and "12.5m" read as 12.5 with the
  // trailing letter ignored. B holds the odd ones: " +7" still reads as 7, while the unknown
  // damage type lava gives 0. C shows that damage types match in lower case too.
  LoadText(
      "<Spell name=\"A\" hide_aura_effect=\"yes\" max_stack=\"0\" max_targets_count=\"0x10\" aura_damage_type=\"FLAME\""
      " aura_target=\"CARS_AROUND\" ignore_item_tags=\"wheel|none||cabin\" target_range=\"12.5m\" cast_sound=\"boom\""
      " dispel_on_damage=\"T\" dispel_on_move=\"y\" max_speed_mul_medium=\"0.3\" protections_heavy=\"-2\"/>"
      "<Spell name=\"B\" hide_aura_effect=\"no\" max_stack=\"-3\" aura_damage_type=\"lava\" min_targets_count=\" +7\""
      " max_targets_count=\"99999999999\" dispel_on_fire=\"1\"/>"
      "<Spell name=\"C\" hide_aura_effect=\"0\" max_stack=\"4\" aura_damage_type=\"saw\"/>");
  const SpellDef& a = Spell("A");
  EXPECT_TRUE(a.hide_aura_effect);
  // A stack limit below 1 is raised to 1, so 0 here and -3 in B both end as 1, while 4 in C stays.
  EXPECT_EQ(a.aura.max_stack, 1);
  EXPECT_EQ(a.aura.max_targets_count, 16u);
  EXPECT_EQ(a.aura.aura_damage_type, static_cast<u32>(DMG_FLAME));
  // The document gives A no minimum. With CARS_AROUND that means 0, where a spell without
  // aura_target gets 1.
  EXPECT_EQ(a.aura.min_targets_count, 0u);  // not a single-target rule
  EXPECT_EQ(a.aura.ignore_item_tags, 5u);
  EXPECT_EQ(a.target_range, 12.5f);
  EXPECT_TRUE(a.hasCastEffects);
  EXPECT_EQ(a.aura.dispelFlags, kDispelOnDamage | kDispelOnMove);
  EXPECT_EQ(a.aura.weightClasses[kSpellWeightMedium].max_speed_mul, 0.3f);
  EXPECT_EQ(a.aura.weightClasses[kSpellWeightHeavy].protections, -2.0f);
  const SpellDef& b = Spell("B");
  EXPECT_FALSE(b.hide_aura_effect);
  EXPECT_EQ(b.aura.max_stack, 1);
  EXPECT_EQ(b.aura.aura_damage_type, 0u);
  EXPECT_EQ(b.aura.min_targets_count, 7u);
  // A count past 32 bits reads as the largest one and is held at the fixed target storage.
  EXPECT_EQ(b.aura.max_targets_count, MAX_SPELL_TARGETS);
  EXPECT_EQ(b.aura.dispelFlags, kDispelOnFire);
  const SpellDef& c = Spell("C");
  EXPECT_FALSE(c.hide_aura_effect);
  EXPECT_EQ(c.aura.max_stack, 4);
  EXPECT_EQ(c.aura.aura_damage_type, static_cast<u32>(DMG_SAW));
}

TEST_F(SpellDefsTest, ValidationFindings) {
  LogCapture log;
  // Several spells come in pairs around one rule: StunHeal is changed and StunDispel is not, Quick
  // lies under the shortest period and Edge sits exactly on it, PosNone draws a warning and
  // PosAura does not.
  LoadText(
      "<Spell name=\"StunHeal\" aura=\"STUN\" influence=\"HEAL\"/>"
      "<Spell name=\"StunDispel\" aura=\"STUN\" influence=\"DISPELL_AURA\"/>"
      "<Spell name=\"Quick\" period=\"0.05\"/>"
      "<Spell name=\"Edge\" period=\"0.06\"/>"
      "<Spell name=\"CarAura\" aura_target=\"TARGET_CAR\"/>"
      "<Spell name=\"Nearest\" aura_target=\"NEAREST_CAR\"/>"
      "<Spell name=\"PosAura\" target=\"TARGET_POSITION\" aura=\"STUN\"/>"
      "<Spell name=\"PosNone\" target=\"TARGET_POSITION\"/>"
      "<Spell name=\"Lower\" target=\"self\" influence=\"heal\" aura=\"stun\"/>"
      "<Spell name=\"Wide\" max_targets_count=\"60\"/>"
      "<Spell name=\"NotANumber\" aura_range=\"nan\" duration=\"1e99\" period=\"inf\"/>");
  EXPECT_EQ(Spell("StunHeal").influenceType, SpellInfluence::APPLY_AURA);
  EXPECT_EQ(Spell("StunDispel").influenceType, SpellInfluence::DISPELL_AURA);
  // 0.05 is raised to 0.06 and reported. Edge's 0.06 passes silently, so the limit itself is an
  // allowed value.
  EXPECT_EQ(Spell("Quick").aura.period, 0.06f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpellAura 'Quick' has too short period (minimum allowed period 0.060000)"));
  EXPECT_EQ(Spell("Edge").aura.period, 0.06f);
  EXPECT_FALSE(log.Has(LOG_ERROR, "SpellAura 'Edge'"));
  // TARGET_CAR is refused as an aura target and falls back to SELF, while NEAREST_CAR is kept as
  // written.
  EXPECT_EQ(Spell("CarAura").aura.aura_target, SpellAuraTarget::SELF);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'CarAura'. SpellAuraTarget::TARGET_CAR can not be set as aura_target"));
  EXPECT_EQ(Spell("Nearest").aura.aura_target, SpellAuraTarget::NEAREST_CAR);
  EXPECT_FALSE(log.Has(LOG_WARNING, "Spell.PosAura."));
  EXPECT_TRUE(log.Has(LOG_WARNING, "Spell.PosNone.target cast into POSITION but do not create aura (something wrong)"));
  // Unlike damage types, these three names are case-sensitive: each lower-case spelling is
  // reported, and the target keeps its default.
  EXPECT_TRUE(log.Has(LOG_ERROR, "Spell 'Lower' has unknown target = 'self'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Spell 'Lower' has unknown influence = 'heal'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Spell 'Lower' has unknown aura = 'stun'"));
  EXPECT_EQ(Spell("Lower").target, SpellAuraTarget::SELF);
  EXPECT_EQ(Spell("Wide").aura.max_targets_count, MAX_SPELL_TARGETS);
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpellDef.Wide: 'max_targets_count' > MAX_SPELL_TARGETS [48]."));
  // Non-finite numbers keep their defaults.
  EXPECT_EQ(Spell("NotANumber").aura.aura_range, 0.0f);
  // 1e99 is too large for a 32-bit float, so it counts as non-finite just like nan and inf.
  EXPECT_EQ(Spell("NotANumber").aura.duration, 0.0f);
  EXPECT_EQ(Spell("NotANumber").aura.period, 1.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Spell 'NotANumber' has a non-finite aura_range = 'nan'; the default stays"));
  // The unknown names are reported in reading order: target, influence, aura.
  size_t target = 0, influence = 0, aura = 0;
  // Only Lower has unknown names, so each index ends on its own message. A missing influence or
  // aura line would leave its index at 0 and fail the comparisons below.
  for (size_t i = 0; i < log.lines.size(); ++i) {
    if (log.lines[i].second.find("unknown target") != std::string::npos) target = i;
    if (log.lines[i].second.find("unknown influence") != std::string::npos) influence = i;
    if (log.lines[i].second.find("unknown aura") != std::string::npos) aura = i;
  }
  EXPECT_LT(target, influence);
  EXPECT_LT(influence, aura);
}

TEST_F(SpellDefsTest, SortedIndexAndLookups) {
  // "costarring" and "liquid" share one FNV-1a 32 hash.
  ASSERT_EQ(Fnv1a32Prefix64("costarring", 10), Fnv1a32Prefix64("liquid", 6));
  // The four names are loaded out of order, with liquid ahead of costarring, so a table that
  // merely kept document order would fail the tie check below.
  LoadText("<Spell name=\"liquid\"/><Spell name=\"Zed\"/><Spell name=\"costarring\"/><Spell name=\"Alpha\"/>");
  const SpellDefTable& t = SpellDefTable::Get();
  ASSERT_EQ(t.Size(), 4u);
  for (u32 i = 0; i < t.Size(); ++i) {
    EXPECT_EQ(t.GetByIndex(i)->index, i);
    // Hashes may be equal between neighbours, hence "less or equal" and not strictly "less".
    if (i > 0) {
      EXPECT_LE(t.GetByIndex(i - 1)->name.Entry()->hash, t.GetByIndex(i)->name.Entry()->hash);
    }
  }
  const SpellDef& a = Spell("costarring");
  const SpellDef& b = Spell("liquid");
  EXPECT_EQ(b.index, a.index + 1);  // one hash: byte order
  // A matching hash is not enough for a lookup: with two names on one hash, the full name has to
  // pick liquid's own entry and not the neighbour's.
  EXPECT_EQ(t.FindByKey(SharedString("liquid")), &b);
  EXPECT_EQ(t.FindByName(StringView("liqui")), nullptr);
  EXPECT_EQ(t.FindByName(StringView("")), nullptr);
  EXPECT_EQ(t.FindByKey(SharedString("nothing")), nullptr);
  EXPECT_EQ(t.GetByIndex(4), nullptr);
}

TEST_F(SpellDefsTest, DuplicatesFindTheLaterIndexAndTheCheckSaysSo) {
  LogCapture log;
  LoadText("<Spell name=\"Twin\" duration=\"1\"/><Spell name=\"Twin\" duration=\"2\"/><Spell name=\"9lives\"/>"
           "<Spell name=\"bad-name\"/>");
  // The later entry has duration 2, so the value tells which of the two twins the lookup returned.
  const SpellDef& twin = Spell("Twin");
  EXPECT_EQ(twin.aura.duration, 2.0f);  // the later one
  const SpellDef* other = nullptr;
  // Both twins stay in the table. The one the lookup passes over can only be reached by index, so
  // it is found here by name and by not being the same object.
  for (u32 i = 0; i < SpellDefTable::Get().Size(); ++i)
    if (SpellDefTable::Get().GetByIndex(i) != &twin && SpellDefTable::Get().GetByIndex(i)->name.View() == StringView("Twin"))
      other = SpellDefTable::Get().GetByIndex(i);
  ASSERT_NE(other, nullptr);
  EXPECT_GT(twin.index, other->index);
  SpellDefTable::Get().CheckData();
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpellDef: Duplicate name 'Twin'."));
  // Reported positions count from 1: the leading digit is at 1, and the dash in bad-name is at 4.
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid SpellDef name '9lives'. Contain invalid character at pos (1) '9'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid SpellDef name 'bad-name'. Contain invalid character at pos (4) '-'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpellDef: Invalid name 'bad-name'."));
}

TEST_F(SpellDefsTest, PastTheWireLimitTheFirstSpellsStay) {
  std::string spells;
  // Three spells too many: with a limit of 4095, S0 to S4094 fit and S4095 to S4097 are dropped.
  // What stays is decided by document order, not by the sorted order of the table.
  for (u32 i = 0; i < kMaxSpellDefs + 3; ++i) spells += "<Spell name=\"S" + std::to_string(i) + "\"/>";
  LogCapture log;
  LoadText(spells);
  EXPECT_EQ(SpellDefTable::Get().Size(), kMaxSpellDefs);
  EXPECT_NE(SpellDefTable::Get().FindByName(StringView("S4094")), nullptr);
  EXPECT_EQ(SpellDefTable::Get().FindByName(StringView("S4095")), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "more than 4095"));
}

TEST_F(SpellDefsTest, DocumentsWithoutSpells) {
  XmlDocument doc;
  const char text[] = "<Other><Spell name=\"X\"/></Other>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  SpellDefTable::Get().Load(doc);
  // A wrong root element still counts as a finished load, only with an empty table; the Spell
  // inside it is not picked up.
  EXPECT_TRUE(SpellDefTable::Get().IsLoaded());
  EXPECT_EQ(SpellDefTable::Get().Size(), 0u);
  EXPECT_EQ(SpellDefTable::Get().FindByName(StringView("X")), nullptr);
  // Under the right root, an element with another tag is skipped and its neighbour still loads.
  LoadText("<Spel name=\"Y\"/><Spell name=\"Z\"/>");
  EXPECT_EQ(SpellDefTable::Get().Size(), 1u);
}

TEST_F(SpellDefsTest, ParameterTexts) {
  LoadText(
      "<Spell name=\"Dmg\" aura=\"WEAPON_DAMAGE_MOD\" aura_param=\"-0.2\"/>"
      "<Spell name=\"Slow\" aura=\"SLOW_MOVEMENT\" aura_param=\"0.255\"/>"
      "<Spell name=\"Vuln\" aura=\"VULNERABILITY\" aura_param=\"0.3\" aura_param2=\"-7\" aura_param3=\"0.5\"/>"
      "<Spell name=\"Engine\" aura=\"REDUCING_ENGINE_POWER\" aura_param=\"0.125\"/>"
      "<Spell name=\"Saw\" aura=\"CHAIN_SAW_CALCINATION_PERIODIC\" aura_param=\"-12.4\"/>"
      "<Spell name=\"Other\" aura=\"STUN\" aura_param=\"-1.5\"/>");
  StaticString512_t out;
  // "which" picks the formatter, not the attribute: Engine sets only aura_param, yet its second
  // text shows it as 12.5. Fractions become percentages (0.255 gives 25.5), but Dmg's -0.2 gives
  // 17 and not 20, so that text is not simply the value times 100. Saw drops the sign and the
  // decimals. An aura such as STUN prints the plain number with six decimals and no sign, and an
  // unset parameter prints as zero.
  struct Case {
    const char* spell;
    u32 which;
    const char* text;
  } cases[] = {{"Dmg", 1, "17"},      {"Slow", 1, "25.5"},    {"Vuln", 1, "30"},  {"Vuln", 2, "7"},
               {"Vuln", 3, "50"},     {"Engine", 2, "12.5"},  {"Saw", 1, "12"},   {"Other", 1, "1.500000"},
               {"Other", 3, "0.000000"}};
  for (const Case& c : cases) {
    const SpellAuraDef& a = Spell(c.spell).aura;
    if (c.which == 1) a.FormatParam(out);
    if (c.which == 2) a.FormatParam2(out);
    if (c.which == 3) a.FormatParam3(out);
    EXPECT_STREQ(out.c_str(), c.text) << c.spell << " " << c.which;
  }
  // A language whose decimal point is a comma.
  const char kComma[] = "format_decimal_dot=,\n";
  Localize::LoadText(Localize::Table(0), StringView(kComma, sizeof(kComma) - 1), "test.txt");
  Spell("Slow").aura.FormatParam(out);
  // The text is already in "out", so the language can go before the check; left loaded, it would
  // put commas into numbers formatted later.
  Localize::UnloadLanguage(0);
  EXPECT_STREQ(out.c_str(), "25,5");
}

}  // namespace
}  // namespace Game_Skills_SpellDefs_test
