// The level's soundscapes: read from the level folder, played while their tag is active and their
// prevent tag is not, through a recording sound service.
#include "Engine/Sound/Soundscape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/FakeSoundSystem.h"

namespace Engine_Sound_Soundscape_test {
namespace {
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// Keeps errors only, and only while it lives, so each check sees the loads made after its
// declaration.
struct Errors : ILogListener {
  std::vector<std::string> lines;
  Errors() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Errors() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    if (level == LOG_ERROR) lines.emplace_back(text);
  }
};

class Soundscapes : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // Three entries cover the cases: both tags, a tag alone, and no tag at all. The second list
    // holds an entry with the tag "outside", so reading it by mistake would show in the entry
    // count.
    m_dir.Put("data/levels/maps/forest/soundscapes.xml",
              "<soundscapes>"
              "<wind cue-name=\"amb/wind\" tag=\"outside\" prevent-tag=\"storm\"/>"
              "<rain cue-name=\"amb/rain\" tag=\"storm\"/>"
              "<hum cue-name=\"amb/hum\"/>"
              "</soundscapes>"
              "<soundscapes><late cue-name=\"amb/late\" tag=\"outside\"/></soundscapes>");
    // Ends in the middle of an attribute, so the file is found but can't be parsed.
    m_dir.Put("data/levels/maps/broken/soundscapes.xml", "<soundscapes><wind cue-name=");
    ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  }
  // The active tags are kept apart from the loaded entries and need their own clearing, or their
  // counts would carry over into the next test.
  void TearDown() override {
    Soundscape::Clear();
    Soundscape::ClearTagsForTest();
    FileSystem::UnmountAll();
  }
  // The cue of each entry that plays, "-" for one that does not.
  std::vector<std::string> Playing() const {
    std::vector<std::string> out;
    // One item for each entry in file order, so a place in the result stands for a fixed entry:
    // wind, rain, hum. The state is checked too, because the fake still knows a cue after it has
    // stopped.
    for (const SoundscapeEntry& e : Soundscape::Entries()) {
      const FakeSoundSystem::Instance* i = m_sound.Live(e.cue);
      out.push_back(i && i->state == CUE_INSTANCE_PLAYING ? NameTable::GetText(i->cue) : "-");
    }
    return out;
  }
  // Each call counts as one activation of the tag and needs its own Remove.
  void Add(const char* tag) {
    const u32 t = Id(tag);
    Soundscape::AddTags(&t, 1);
  }
  void Remove(const char* tag) {
    const u32 t = Id(tag);
    Soundscape::RemoveTags(&t, 1);
  }

  TempDir m_dir;
  FakeSoundSystem m_sound;
};

TEST_F(Soundscapes, EntriesAreReadInFileOrderFromTheFirstListOnly) {
  Soundscape::LoadSoundscapes(StringView("levels/maps/forest"));
  ASSERT_EQ(Soundscape::Entries().Size(), 3u);
  const SoundscapeEntry& wind = Soundscape::Entries()[0];
  EXPECT_EQ(wind.cueName, Id("amb/wind"));
  EXPECT_EQ(wind.tag, Id("outside"));
  EXPECT_EQ(wind.preventTag, Id("storm"));
  EXPECT_EQ(Soundscape::Entries()[1].preventTag, 0u) << "none";
  EXPECT_EQ(Soundscape::Entries()[2].tag, 0u) << "the empty tag";
  EXPECT_EQ(Playing(), (std::vector<std::string>{"-", "-", "-"})) << "nothing plays before a tag";
  EXPECT_EQ(Soundscape::Folder(), StringView("levels/maps/forest"));

  Errors errors;
  Soundscape::LoadSoundscapes(StringView("levels/maps/none"));
  // The load replaced the old list although the folder has no file. Below, a file that can't be
  // parsed also leaves the list empty but logs one error.
  EXPECT_TRUE(Soundscape::Entries().Empty());
  EXPECT_TRUE(errors.lines.empty()) << "a level without the file has no soundscapes";
  Soundscape::LoadSoundscapes(StringView("levels/maps/broken"));
  EXPECT_TRUE(Soundscape::Entries().Empty());
  ASSERT_EQ(errors.lines.size(), 1u);
  // Only the fixed start and the path are compared; the text between them is the reader's own.
  EXPECT_NE(errors.lines[0].find("Soundscape::LoadSoundscapes: Read() failed {error: "), std::string::npos);
  EXPECT_NE(errors.lines[0].find("path: levels/maps/broken/soundscapes.xml}"), std::string::npos);
}

// Each activation counts; a prevent tag silences and releases; a cue that ended starts again only at
// the next change; the empty tag plays only when activated; a new load stops the old cues.
TEST_F(Soundscapes, CuesFollowTheActiveTags) {
  Soundscape::LoadSoundscapes(StringView("levels/maps/forest"));
  // Two activations give a count of 2, so the Remove below leaves 1 and the wind keeps its cue.
  Add("outside");
  Add("outside");
  EXPECT_EQ(Playing(), (std::vector<std::string>{"amb/wind", "-", "-"}));
  const i32 wind = Soundscape::Entries()[0].cue;
  Remove("outside");
  EXPECT_EQ(Soundscape::TagCount(Id("outside")), 1u);
  EXPECT_EQ(Soundscape::Entries()[0].cue, wind) << "one zone left holds it: the same cue plays on";
  // One tag does two things here: it holds back the wind, whose own tag is still active, and
  // starts the rain.
  Add("storm");
  EXPECT_EQ(Playing(), (std::vector<std::string>{"-", "amb/rain", "-"}));
  EXPECT_EQ(m_sound.Live(wind)->state, CUE_INSTANCE_STOPPED) << "the wind fades out";
  // "outside" still counts 1, so the wind comes back without being activated again.
  Remove("storm");
  EXPECT_EQ(Playing(), (std::vector<std::string>{"amb/wind", "-", "-"}));

  m_sound.Finish(Soundscape::Entries()[0].cue);
  Soundscape::Update();
  EXPECT_EQ(Playing(), (std::vector<std::string>{"amb/wind", "-", "-"})) << "started again by an update";
  Add("");
  EXPECT_EQ(Playing(), (std::vector<std::string>{"amb/wind", "-", "amb/hum"}));

  // Taken before the load, because the entries that hold the handle are gone afterwards.
  const i32 playing = Soundscape::Entries()[0].cue;
  Soundscape::LoadSoundscapes(StringView("levels/maps/none"));
  EXPECT_EQ(m_sound.Live(playing)->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(Soundscape::TagCount(Id("outside")), 1u) << "the tags outlive the level";

  // "outside" and the empty tag are still active, so the wind and the hum would start on this load
  // if sound were on.
  m_sound.enabled = false;
  Soundscape::LoadSoundscapes(StringView("levels/maps/forest"));
  Soundscape::Update();
  EXPECT_EQ(Playing(), (std::vector<std::string>{"-", "-", "-"})) << "sound off: nothing starts";
}
}  // namespace
}  // namespace Engine_Sound_Soundscape_test
