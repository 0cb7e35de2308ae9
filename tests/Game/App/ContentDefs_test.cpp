// The speech and hangar visitor definitions from their XML: token lists with quotes and the 64-token
// bound, the default record's rules and the duplicate checks; the visitors' pools, the Friends record,
// the modulo pick, colours and the checks of a file without Friends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Colors/Color.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Editor/Designs/HangarVisitorDefs.h"
#include "Game/Cinematics/SpeechDefs.h"
#include "LevelTestSupport.h"

namespace Game_App_ContentDefs_test {
namespace {

// Passes the string's own size, so the buffer's length does not depend on a terminator.
bool Parse(XmlDocument& d, const std::string& xml) { return d.LoadBuffer(xml.data(), xml.size()); }
// Id 0 stands for no name and gives an empty string without asking the name table.
std::string Name(u32 id) { return id ? NameTable::GetText(id) : ""; }

// Both definition tables are static and outlive a test, so TearDown empties them; otherwise the
// counts in the next test would include leftover records.
class ContentDefs : public ::testing::Test {
 protected:
  void TearDown() override {
    SpeechDef::Clear();
    HangarVisitorsDef::Clear();
  }
};

TEST_F(ContentDefs, SpeechListsSplitWithQuotesAndAtMost64Tokens) {
  // Seventy tokens, s0 to s69, exceed the bound of 64, so the list must end with s63 and drop the
  // last six.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "s" + std::to_string(i) + " ";
  XmlDocument d;
  // The doubled comma in base yields no empty token, leaving two sounds. The inner single quotes
  // keep the blank inside one token, where it would otherwise split the name.
  ASSERT_TRUE(Parse(d, "<Speeches>"
                       "<Speech><sounds_en name='lost'/></Speech>"
                       "<Speech name='base'><sounds_en name='a.wav,, b.wav'/><sounds_ru name=\"'with blank.wav'\"/></Speech>"
                       "<Speech name='many'><Defs name='Gun1 Gun2'/><Defs name='Ignored'/><SubType name='rifle'/>"
                       "<sounds_ru name='" + many + "'/></Speech>"
                       "</Speeches>"));
  SpeechDef::OnFileLoaded(true, d);
  ASSERT_EQ(SpeechDef::Count(), 2u) << "a Speech without a name makes no record";
  const SpeechDef& base = *SpeechDef::At(0);
  EXPECT_STREQ(base.name.c_str(), "base");
  ASSERT_EQ(base.soundsEn.Size(), 2u);
  EXPECT_EQ(Name(base.soundsEn[1]), "b.wav");
  ASSERT_EQ(base.soundsRu.Size(), 1u);
  EXPECT_EQ(Name(base.soundsRu[0]), "with blank.wav");
  const SpeechDef& m = *SpeechDef::At(1);
  ASSERT_EQ(m.conditions.Size(), 2u) << "only the first Defs counts";
  EXPECT_EQ(Name(m.subtype), "rifle");
  EXPECT_EQ(m.soundsRu.Size(), 64u);
  EXPECT_EQ(Name(m.soundsRu[63]), "s63");

  LogLines log;
  // Cleared first, so that the count of 0 below shows that a document with the wrong root adds
  // nothing.
  SpeechDef::Clear();
  XmlDocument none;
  ASSERT_TRUE(Parse(none, "<Other/>"));
  SpeechDef::OnFileLoaded(true, none);
  EXPECT_TRUE(log.Has("SpeechDef. Failed to find 'Speeches' node in XML.", LOG_WARNING));
  EXPECT_EQ(SpeechDef::Count(), 0u);
}

TEST_F(ContentDefs, SpeechChecksTheDefaultAndRepeats) {
  XmlDocument d;
  // The records break the rules in turn. The first one is the default and may carry no conditions,
  // yet its rifle still counts when two repeats it. Both two and three name Gun, three also lacks
  // sounds, bare has no condition at all, and first has a subtype the lookup gives as 0. That
  // makes one error each, two for three, hence 6 in total.
  ASSERT_TRUE(Parse(d, "<Speeches>"
                       "<Speech name='def'><SubType name='rifle'/><sounds_en name='x'/></Speech>"
                       "<Speech name='two'><Defs name='Gun'/><SubType name='rifle'/><sounds_en name='y'/></Speech>"
                       "<Speech name='three'><Defs name='Gun'/></Speech>"
                       "<Speech name='bare'><sounds_ru name='z'/></Speech>"
                       "<Speech name='first'><SubType name='first'/><sounds_ru name='z'/></Speech>"
                       "</Speeches>"));
  SpeechDef::OnFileLoaded(true, d);
  SpeechDef::Lookups lookups;
  // The checks reach item definitions and subtypes through these callbacks, so the test needs no
  // real tables. Only Gun exists, which keeps unknown items out of the error count.
  lookups.itemDefExists = [](const SharedString& n) { return std::strcmp(n.c_str(), "Gun") == 0; };
  // Index 4 is accepted for rifle, while 0 for first is reported as unknown, so a usable subtype
  // index has to be above 0 here.
  lookups.findSubtype = [](u32 id) { return Name(id) == "rifle" ? 4 : (Name(id) == "first" ? 0 : -1); };
  LogLines log;
  EXPECT_EQ(SpeechDef::CheckData(lookups), 6u);
  for (const char* line : {"SpeechDef::CheckData: There are Condition Defs or SubType in Default Def: 'def'.",
                           "SpeechDef::CheckData: There is duplicate subtype 'rifle'.",
                           "SpeechDef::CheckData: There is duplicate conditionDef 'Gun'.",
                           "SpeechDef::CheckData:'three'. Has no sound paths.",
                           "SpeechDef::CheckData: There are empty Condition Defs and SubType in Def: 'bare'.",
                           "SpeechDef::CheckData:'first'. Unknown subtype 'first'."})
    EXPECT_TRUE(log.Has(line, LOG_ERROR)) << line;
}

TEST_F(ContentDefs, VisitorPoolsFriendsAndColours) {
  XmlDocument d;
  // Names that begin with Default go to the default pool, here Default1, DefaultB and DefaultC in
  // file order. The others are looked up by name, and Find returns the earlier of the two records
  // called Twin.
  ASSERT_TRUE(Parse(d, "<HangarVisitors>"
                       "<Visitor name='Default1' ui_icon='i' ui_name='n'/>"
                       "<Visitor name='Defaul' ui_icon='i' ui_name='n'/>"
                       "<Visitor name='DefaultB' ui_icon='i' ui_name='n'><messages>"
                       "<onGreet color='1 2 3'><strings><string value='hi'/><string value=''/></strings></onGreet>"
                       "<onHorn color='not a colour'/></messages></Visitor>"
                       "<Visitor name='DefaultC'/>"
                       "<Visitor name='Twin' ui_name='first'/><Visitor name='Twin' ui_name='second'/>"
                       "</HangarVisitors>"));
  EXPECT_EQ(HangarVisitorsDef::GetDefault(0), nullptr) << "nothing before the tables are ready";
  HangarVisitorsDef::OnFileLoaded(true, d);
  ASSERT_TRUE(HangarVisitorsDef::Ready());
  EXPECT_EQ(HangarVisitorsDef::DefaultCount(), 3u);
  EXPECT_EQ(HangarVisitorsDef::NamedCount(), 3u);
  EXPECT_STREQ(HangarVisitorsDef::GetDefault(7)->name.c_str(), "DefaultB") << "7 mod 3 is the second";
  EXPECT_NE(HangarVisitorsDef::Find(SharedString("Defaul")), nullptr) << "six letters are no default name";
  EXPECT_STREQ(HangarVisitorsDef::Find(SharedString("Twin"))->uiName.c_str(), "first");
  const HangarVisitorsDef& b = *HangarVisitorsDef::GetDefault(1);
  // A visitor has five message banks even though this one fills in only two elements.
  ASSERT_EQ(b.messageBanks.Size(), 5u);
  u32 bytes = 0;
  // The expected colour comes from the same parser the definitions are compared against, so the
  // test does not depend on the byte order of the packed value.
  ASSERT_TRUE(ParseColorBytes(StringView("1 2 3"), bytes));
  EXPECT_EQ(b.messageBanks[0].color, bytes);
  // The empty string is kept as a message, which is what lets CheckData report it below.
  EXPECT_EQ(b.messageBanks[0].messages.Size(), 2u);
  // Banks without a usable colour stay at 0xFFFFFFFF.
  EXPECT_EQ(b.messageBanks[4].color, 0xFFFFFFFFu);
  EXPECT_EQ(b.messageBanks[1].color, 0xFFFFFFFFu);

  LogLines log;
  // The Friends record is checked even when the file has none; it then has an empty name, which is
  // why its errors end in a pair of empty quotes.
  HangarVisitorsDef::CheckData();
  EXPECT_TRUE(log.Has("HangarVisitorsDef: DefName is empty ''", LOG_ERROR));
  EXPECT_TRUE(log.Has("HangarVisitorsDef: Invalid messageBanks size ''", LOG_ERROR)) << "no Friends in the file";
  EXPECT_FALSE(log.Has("HangarVisitorsDef: Ui icon is empty ''", LOG_ERROR)) << "Friends needs no interface texts";
  EXPECT_TRUE(log.Has("HangarVisitorsDef: Invalid car design 'Default1'", LOG_ERROR));
  EXPECT_TRUE(log.Has("HangarVisitorsDef: Message is empty 'DefaultB'", LOG_ERROR));
  EXPECT_TRUE(log.Has("HangarVisitorsDef: Ui icon is empty 'DefaultC'", LOG_ERROR));
  // DefaultC has no messages element, so each of its five banks is reported once.
  EXPECT_EQ(log.Count("HangarVisitorsDef: Message bank is empty 'DefaultC'"), 5u);

  HangarVisitorsDef::Unload();
  EXPECT_FALSE(HangarVisitorsDef::Ready());
  LogLines none;
  // The document still holds the visitors, but the false flag says that the file was not loaded.
  // Its content must be ignored, so Twin cannot be found afterwards.
  HangarVisitorsDef::OnFileLoaded(false, d);
  EXPECT_EQ(HangarVisitorsDef::CheckData(), 0u) << "no file: nothing to check";
  EXPECT_TRUE(none.Errors().empty());
  EXPECT_EQ(HangarVisitorsDef::Find(SharedString("Twin")), nullptr);
}

}  // namespace
}  // namespace Game_App_ContentDefs_test
