// Cinematic sequence files as the manager reads them: the header's values, the commands of any
// element name in file order with unknown types skipped, a reload that refills the sequence of the
// same name, and the two failures (a document without "Cinematic", a file that does not read).
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "../../Core/FileSystem/TempDir.h"

namespace Game_Cinematics_CinematicSequences_test {
namespace {

struct CinematicSequencesTest : ::testing::Test {
  void SetUp() override { CinematicManager::Create(nullptr); }
  void TearDown() override { CinematicManager::Destroy(); }
  static CinematicSequence* LoadText(const char* name, const char* text) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
    return CinematicManager::Get()->Load(name, doc);
  }
};

TEST_F(CinematicSequencesTest, TheHeaderAndTheCommandsOfAnyElementNameReadInFileOrder) {
  CinematicSequence* s = LoadText(
      "intro", "<?xml version='1.0'?><Other/><Cinematic length='7.5' soundSnapshot='snap' useMusicPlaylist='Yes'"
               " fadeInDelayAfterStop='abc' commandsCount='1'>"
               "<Command type='FadeOut' startTime='0.5' duration='1'/><Whatever type='ConsoleCommand' startTime='3'/>"
               "<Command type='fadeout' startTime='1'/><Command startTime='2'/>"
               "<Command type='GateAtion'/></Cinematic>");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "intro");
  EXPECT_EQ(s->length, 7.5f);
  EXPECT_EQ(s->soundSnapshot, "snap");
  EXPECT_TRUE(s->useMusicPlaylist);
  EXPECT_EQ(s->fadeInDelayAfterStop, 0.0f);
  ASSERT_EQ(s->commands.Size(), 3u);
  EXPECT_EQ(s->commands[0].type, u32(CINEMATIC_CMD_FADE_OUT));
  EXPECT_EQ(s->commands[0].startTime, 0.5f);
  EXPECT_EQ(s->commands[1].type, u32(CINEMATIC_CMD_CONSOLE_COMMAND));
  EXPECT_EQ(s->commands[2].type, u32(CINEMATIC_CMD_GATE_ACTION));
  EXPECT_EQ(s->commands[2].startTime, 0.0f);
  // The elements live in the sequence's own copy of the document.
  EXPECT_STREQ(s->commands[0].element.GetAttribute("duration"), "1");

  // The same name again refills the sequence; booleans other than 1/t/y read false.
  CinematicSequence* again = LoadText("intro", "<Cinematic useMusicPlaylist='no'><Command type='Sound'/></Cinematic>");
  EXPECT_EQ(again, s);
  EXPECT_EQ(CinematicManager::Get()->SequenceCount(), 1u);
  EXPECT_FALSE(s->useMusicPlaylist);
  EXPECT_EQ(s->length, 0.0f);
  ASSERT_EQ(s->commands.Size(), 1u);
  EXPECT_EQ(s->commands[0].type, u32(CINEMATIC_CMD_SOUND));
}

TEST_F(CinematicSequencesTest, ADocumentWithoutACinematicOrAFileThatDoesNotReadMakesNoSequence) {
  LogCapture log;
  EXPECT_EQ(LoadText("bad", "<Sequence><Command type='FadeIn'/></Sequence>"), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CinematicManager::Load. Wrong file 'bad' format"));
  CinematicManager& m = *CinematicManager::Get();
  m.SetMapFolder("levels/maps/none/");
  EXPECT_STREQ(m.MakeSequencePath("/outro").c_str(), "levels/maps/none/cinematics/outro.xml");
  EXPECT_EQ(m.LoadFile("outro", true), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cinematics::Load. Failed to read file 'levels/maps/none/cinematics/outro.xml'"));
  EXPECT_EQ(m.SequenceCount(), 0u);
  // A sequence loaded before keeps its commands when its file then fails to read.
  ASSERT_NE(LoadText("outro", "<Cinematic><Command type='FadeIn'/></Cinematic>"), nullptr);
  EXPECT_EQ(m.LoadFile("outro", false), nullptr);
  ASSERT_NE(m.FindSequence("outro"), nullptr);
  EXPECT_EQ(m.FindSequence("outro")->commands.Size(), 1u);
  m.UnloadAll();
  EXPECT_EQ(m.FindSequence("outro"), nullptr);
}

}  // namespace
}  // namespace Game_Cinematics_CinematicSequences_test
