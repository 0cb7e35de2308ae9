// The music manager over a recording sound service and playlists from a script: shuffled tracks,
// gaps, fades, pauses, battle music and the start-up that runs the playlist file.
#include "Engine/Sound/PlaylistMusic.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/FakeSoundSystem.h"

namespace Engine_Sound_PlaylistMusic_test {
namespace {
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// The run times in the tests are worked out from these numbers: LoginMusic has a 5 s gap and a 2 s
// fade, Garage a 3 s fade and a 4 s pause delay. A changed number here needs new times there. The
// start-up test also counts the six entries and compares their names.
constexpr const char* kPlaylists = R"(
Music = {
  LoginMusic = { {sound = "music/a"}, {sound = "music/b"}, {sound = "music/c"},
                 time_between_tracks = 5, fade_time = 2 },
  Garage = { {sound = "music/garage"}, fade_time = 3, pause_delay = 4 },
  Once = { {sound = "music/once"}, play_once = true },
  Missing = { {sound = "missing/x"}, {sound = "missing/y"} },
  Empty = { fade_time = 1 },
  BattleMusic = { {sound = "battle/1"}, {sound = "battle/2"} },
}
)";

// Adds what the manager's tests must tell apart on top of the fake service: the last pause flag of
// each handle and the handles that were cut without a tail.
struct MusicSound : FakeSoundSystem {
  std::map<i32, bool> paused;
  std::vector<i32> immediate;
  // The two missing cues get no instance, which is how a playlist can exist, have entries and
  // still find nothing to play. The std::string on the right makes each test compare the text
  // itself, not pointers.
  i32 InitInstance(u32 cue, const CuePlayParams& params) override {
    if (NameTable::GetText(cue) == std::string("missing/x") || NameTable::GetText(cue) == std::string("missing/y"))
      return kNoCueInstance;
    return StartCue(cue, params.position);
  }
  void Pause(i32 h, bool p) override { paused[h] = p; }
  // The handle is noted first, then stopped the ordinary way, so Stopped() is true after either
  // kind of stop and only this list tells them apart.
  void StopImmediate(i32 h) override {
    immediate.push_back(h);
    Stop(h);
  }
  std::string CueOf(i32 h) const { return Live(h) ? NameTable::GetText(Live(h)->cue) : "-"; }
  // An unknown handle gives -1, outside the 0 to 1 range of the fades, so a lost cue is not taken
  // for a silent one.
  f32 VolumeOf(i32 h) const { return Live(h) ? Live(h)->volume : -1.0f; }
  // A stopped cue must still be known to the fake for this to be true; an unknown handle gives
  // false, the same as a playing one.
  bool Stopped(i32 h) const { return Live(h) && Live(h)->state == CUE_INSTANCE_STOPPED; }
};

// Listens only while it lives, so the place where a test declares it decides which messages it
// sees. It registers for every level and keeps errors and warnings.
struct Errors : ILogListener {
  std::vector<std::string> lines;
  Errors() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Errors() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    if (level == LOG_ERROR || level == LOG_WARNING) lines.emplace_back(text);
  }
};

class Music : public ::testing::Test {
 protected:
  // The chunk has to run before Manager() binds, because binding looks for the playlists among the
  // script globals. The fixed seed makes the shuffles the same in each run.
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(kPlaylists, StringView("playlists"), false));
    SharedRandom::Seed(1);
  }
  void TearDown() override {
    Reset();
    ScriptSystem::Shutdown();
  }
  // A manager bound to the playlists; destroyed before the script system closes.
  PlaylistMusicManager& Manager() {
    // Created on first use, so the start-up test, which does not call Manager(), works with the
    // manager made by StartMusicManager instead.
    if (!m_music) {
      m_music = std::make_unique<PlaylistMusicManager>();
      EXPECT_TRUE(m_music->BindPlaylists(ScriptSystem::Get()->Globals(), StringView("playlists")));
    }
    return *m_music;
  }
  // Steps of 0.05 s, like frames. The small margin keeps rounding in the summed time from adding a
  // step: Run(1.0f) makes 20 updates, since after them t is about 1.0 and no longer below 0.9999.
  void Run(f32 seconds) {
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.05f) Manager().Update(0.05f);
  }
  // The next Manager() call then builds and binds a new manager, with no track or battle turn left
  // from the old one.
  void Reset() { m_music.reset(); }

  // Declared before the manager, so that by the order of destruction the manager goes first and
  // the sound service outlives it.
  MusicSound m_sound;
  std::unique_ptr<PlaylistMusicManager> m_music;
};

TEST_F(Music, TracksPlayInTheSharedShuffleAndAReplayOnlyRestartsTheFadeIn) {
  PlaylistMusicManager& music = Manager();
  // The same generator from the same seed gives the order the manager must use.
  SharedRandom::Seed(77);
  std::vector<u32> expected = {0, 1, 2};
  // This draws from the shared generator, so it has to be seeded again below for the manager to
  // start from the same state.
  ShuffleIndices(expected);
  SharedRandom::Seed(77);
  u32 state = 77;
  // The same shuffle worked out by hand. The product needs 64 bits before the remainder is taken,
  // and a non-zero state never becomes 0 under this prime modulus, so state - 1 does not wrap.
  // From 77 the states are 44374566 and 1913864589; (state - 1) % 2 gives 1 and (state - 1) % 3
  // gives 2, so each item swaps with itself and the order stays 0, 1, 2.
  std::vector<u32> manual = {0, 1, 2};
  for (u32 i = 1; i < 3; ++i) {
    state = static_cast<u32>(static_cast<u64>(state) * 279470273u % 4294967291u);
    std::swap(manual[i], manual[(state - 1) % (i + 1)]);
  }
  EXPECT_EQ(expected, manual);

  music.PlayPlaylist(StringView("LoginMusic"), 2.0f);
  EXPECT_EQ(music.TrackOrder(), expected);
  const char* names[] = {"music/a", "music/b", "music/c"};
  const i32 first = music.CurrentTrack();
  EXPECT_EQ(m_sound.CueOf(first), names[expected[0]]);
  EXPECT_EQ(m_sound.VolumeOf(first), 0.0f) << "a fade-in starts from silence";
  // Half of the 2 s fade-in. The bounds are wide on purpose of the check: they ask that the fade
  // is under way and do not fix its curve.
  Run(1.0f);
  EXPECT_GT(m_sound.VolumeOf(first), 0.3f);
  EXPECT_LT(m_sound.VolumeOf(first), 0.9f);
  // Together 2.1 s, just past the fade, so the volume has reached its end value.
  Run(1.1f);
  EXPECT_FLOAT_EQ(m_sound.VolumeOf(first), 1.0f);

  music.PlayPlaylist(StringView("LoginMusic"), 2.0f);
  EXPECT_EQ(music.CurrentTrack(), first) << "the same playlist keeps its track";
  EXPECT_EQ(m_sound.VolumeOf(first), 0.0f);
  // -1 stands for no track fading out: a replay makes no cross-fade, it only sets the volume of
  // the running cue back to the start of a fade-in.
  EXPECT_EQ(music.FadingTrack(), -1);
  Run(2.1f);
  EXPECT_FLOAT_EQ(m_sound.VolumeOf(first), 1.0f);

  // Another playlist cross-fades: the old track fades over the new playlist's fade time.
  music.PlayPlaylist(StringView("Garage"), 0.0f);
  EXPECT_EQ(music.FadingTrack(), first);
  EXPECT_EQ(m_sound.CueOf(music.CurrentTrack()), "music/garage");
  // Half of Garage's 3 s leaves 1 - 1.5 / 3 = 0.5. With LoginMusic's own 2 s the old track would
  // be at 0.25, so the value shows whose fade time counts.
  Run(1.5f);
  EXPECT_NEAR(m_sound.VolumeOf(first), 0.5f, 0.02f) << "over the new playlist's 3 s";
  Run(1.6f);
  EXPECT_TRUE(m_sound.Stopped(first));
  EXPECT_EQ(music.FadingTrack(), -1);
}

TEST_F(Music, TheNextTrackWaitsForTheGapAndPlayOnceStops) {
  PlaylistMusicManager& music = Manager();
  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  const i32 first = music.CurrentTrack();
  // The cue ends by itself here, as at the end of its sound; the manager notices it in a later
  // Update and then lets the gap run.
  m_sound.Finish(first);
  Run(4.9f);
  EXPECT_EQ(music.CurrentTrack(), first) << "still in the 5 s gap: the ended track is not replaced";
  // The ended cue is no longer listed, so an empty list means that no replacement is running yet.
  EXPECT_EQ(m_sound.Started().size(), 0u);
  // Brings the time to 5.1 s, past the gap.
  Run(0.2f);
  const i32 second = music.CurrentTrack();
  ASSERT_NE(m_sound.Live(second), nullptr);
  // The order holds indices into the playlist and the cue letters follow the same order, so index
  // 2 means "music/c". Entry 1 of the order is the second track to play.
  EXPECT_EQ(m_sound.CueOf(second), std::string("music/") + static_cast<char>('a' + music.TrackOrder()[1]));

  music.PlayPlaylist(StringView("Once"), 0.0f);
  // One update after the end is enough: with play_once there is no gap to wait for and no second
  // round.
  m_sound.Finish(music.CurrentTrack());
  Run(0.1f);
  EXPECT_EQ(music.CurrentTrack(), -1);
  EXPECT_TRUE(music.CurrentPlaylistName().empty()) << "a play-once playlist ends in a stop";
}

TEST_F(Music, BattleMusicPausesTheTrackAndAReturnResumesIt) {
  PlaylistMusicManager& music = Manager();
  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  const i32 track = music.CurrentTrack();
  // The playlist's track is not stopped. It fades down first and is paused at the service when the
  // fade is done, so its handle stays valid for the return.
  music.StartBattleMusic();
  const i32 battle = music.BattleTrack();
  EXPECT_EQ(m_sound.CueOf(battle), "battle/2") << "the first battle music of a run is the second track";
  // The battle cue starts in mode 0; SetBattleMode below writes the new mode to the running cue as
  // a parameter.
  EXPECT_EQ(m_sound.Live(battle)->params[Id("PlayMode")], 0.0f);
  Run(1.0f);
  EXPECT_NEAR(m_sound.VolumeOf(track), 0.5f, 0.05f) << "fading to pause over the playlist's 2 s";
  EXPECT_FALSE(music.Paused());
  // 2.1 s in all, past the 2 s fade. Paused() turns true only now, together with the pause at the
  // sound service.
  Run(1.1f);
  EXPECT_TRUE(music.Paused());
  EXPECT_TRUE(m_sound.paused[track]);

  music.SetBattleMode(1);
  EXPECT_EQ(m_sound.Live(battle)->params[Id("PlayMode")], 1.0f);

  // Asking for the playlist that is already current ends the battle music and resumes the paused
  // handle, so the track goes on instead of a new one starting.
  music.PlayPlaylist(StringView("LoginMusic"), 1.0f);
  EXPECT_TRUE(m_sound.Stopped(battle)) << "stopped with its tail";
  EXPECT_EQ(m_sound.Live(battle)->params[Id("PlayMode")], 0.0f);
  // The battle cue went through Stop, not StopImmediate, after its mode was put back to 0.
  EXPECT_TRUE(m_sound.immediate.empty());
  EXPECT_EQ(music.CurrentTrack(), track);
  EXPECT_FALSE(music.Paused());
  EXPECT_FALSE(m_sound.paused[track]);
  EXPECT_EQ(m_sound.VolumeOf(track), 0.0f) << "resumed from silence";
}

TEST_F(Music, FadeToStopFadesTrackAndBattleMusicAtOneThirdPerSecond) {
  PlaylistMusicManager& music = Manager();
  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  const i32 track = music.CurrentTrack();
  music.StartBattleMusic();
  const i32 battle = music.BattleTrack();
  // The fade drops by 1/3 a second: after 1.5 s both cues are at 0.5 and after 3.1 s both are
  // stopped. The track moves to the fading slot and the playlist name is cleared at once, while
  // the cues are still heard.
  music.FadeToStop(3.0f);
  EXPECT_EQ(music.FadingTrack(), track);
  EXPECT_TRUE(music.CurrentPlaylistName().empty());
  Run(1.5f);
  EXPECT_NEAR(m_sound.VolumeOf(track), 0.5f, 0.02f);
  EXPECT_NEAR(m_sound.VolumeOf(battle), 0.5f, 0.02f);
  Run(1.6f);
  EXPECT_TRUE(m_sound.Stopped(track));
  EXPECT_TRUE(m_sound.Stopped(battle));
  // The list holds the battle cue alone, so the playlist's track was ended by an ordinary stop.
  EXPECT_EQ(m_sound.immediate, std::vector<i32>{battle}) << "battle music is cut at the end of its fade";

  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  const i32 next = music.CurrentTrack();
  music.StartBattleMusic();
  const i32 again = music.BattleTrack();
  // The turn is kept by the manager across the stop: battle/2 played first, so battle/1 follows.
  EXPECT_EQ(m_sound.CueOf(again), "battle/1") << "battle tracks take turns";
  // With no fade time both cues are stopped inside the call, without an Update in between.
  music.FadeToStop(0.0f);
  EXPECT_TRUE(m_sound.Stopped(next));
  EXPECT_TRUE(m_sound.Stopped(again)) << "no fade: both stop at once";
}

TEST_F(Music, ThePauseDelayHoldsOffAnotherPlaylist) {
  PlaylistMusicManager& music = Manager();
  music.PlayPlaylist(StringView("Garage"), 0.0f);
  const i32 track = music.CurrentTrack();
  // Pausing starts the timer with the pause_delay of the current playlist, 4 s for Garage.
  music.SetPause(true);
  EXPECT_FLOAT_EQ(music.PauseDelayTimer(), 4.0f);
  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  EXPECT_EQ(music.CurrentTrack(), track) << "ignored while the delay runs";
  EXPECT_EQ(music.CurrentPlaylistName(), StringView("Garage"));
  // The timer runs down in Update although the music is paused; after 4.1 s the same request that
  // was ignored above is taken.
  Run(4.1f);
  music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
  EXPECT_EQ(music.CurrentPlaylistName(), StringView("LoginMusic"));
}

TEST_F(Music, BadPlaylistsAreLoggedAndLeaveTheOldTrackFading) {
  struct Case {
    const char* name;
    const char* error;  // null: no error, the playlist ends in a stop
  };
  const Case cases[] = {
      {"Nowhere", "MusicManager: Can't find playlist 'Nowhere'"},
      {"Empty", "MusicManager: Playlist 'Empty' is empty"},
      {"Missing", nullptr},
  };
  // Each case gets a new manager with a track already playing. The listener is declared after that
  // first playlist, so only messages about the bad one are compared.
  for (const Case& c : cases) {
    Reset();
    PlaylistMusicManager& music = Manager();
    music.PlayPlaylist(StringView("LoginMusic"), 0.0f);
    const i32 old = music.CurrentTrack();
    Errors errors;
    music.PlayPlaylist(StringView(c.name), 0.0f);
    EXPECT_EQ(music.CurrentTrack(), -1) << c.name;
    EXPECT_TRUE(music.CurrentPlaylistName().empty()) << c.name;
    if (c.error) {
      EXPECT_EQ(errors.lines, std::vector<std::string>{c.error});
      EXPECT_EQ(music.FadingTrack(), old) << c.name;
    } else {
      // The playlist was found and has entries, so nothing is logged. No cue could be started, and
      // the old track is stopped at once instead of being left to fade.
      EXPECT_TRUE(errors.lines.empty());
      EXPECT_TRUE(m_sound.Stopped(old)) << "every track missing: everything stops";
      EXPECT_EQ(music.FadingTrack(), -1);
    }
  }
}

TEST_F(Music, StartUpRunsThePlaylistFileAndTheFrameStepIsLimited) {
  // Only the file defines the playlists here.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Music = nil", StringView("clear"), false));
  TempDir dir;
  // The manager reads 'sound/playlist.lua', so the file lies in that folder below the mounted one.
  dir.Put("data/sound/playlist.lua", kPlaylists);
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  StartMusicManager();
  // The installed manager is reached through its base type; counting and naming the playlists
  // needs the derived one.
  auto* music = dynamic_cast<PlaylistMusicManager*>(MusicManager::Get());
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->PlaylistCount(), 6u);
  // A set, because a script table gives no fixed order for its named entries.
  std::set<std::string> names;
  String name;
  for (u32 i = 0; i < music->PlaylistCount(); ++i)
    if (music->GetPlaylistName(i, name)) names.insert(name.c_str());
  EXPECT_EQ(names, (std::set<std::string>{"LoginMusic", "Garage", "Once", "Missing", "Empty", "BattleMusic"}));
  music->PlayPlaylist(StringView("Garage"), 1.0f);
  // The 5 s step counts as 0.1 s of the 1 s fade-in, hence 0.1. Taken in full it would have ended
  // the fade at volume 1.
  UpdateMusicManager(5.0f);
  EXPECT_NEAR(m_sound.VolumeOf(music->CurrentTrack()), 0.1f, 1e-4f) << "one frame counts at most 0.1 s";
  StopMusicManager();
  EXPECT_EQ(MusicManager::Get(), nullptr);
  FileSystem::UnmountAll();

  // The first start left its table in the script globals. It has to go, or the second start would
  // find playlists without the file.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("Music = nil", StringView("clear"), false));
  Errors errors;
  StartMusicManager();
  // A manager is installed even when the playlists can't be read, so callers still get one.
  ASSERT_NE(MusicManager::Get(), nullptr);
  EXPECT_EQ(errors.lines, (std::vector<std::string>{"MusicManager: failed to find Musics table",
                                                    "[Sound::Init] Can't read playlists from 'sound/playlist.lua'"}))
      << "without the file";
  StopMusicManager();
}

// Like Errors, but keeps only the lines printed for the console, which is where the commands write
// their usage.
struct ConsoleLines : ILogListener {
  std::vector<std::string> lines;
  ConsoleLines() { LogDispatcher::AddListener(this, LOG_CONSOLE); }
  ~ConsoleLines() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    if (level == LOG_CONSOLE) lines.emplace_back(text);
  }
};

// Installs the manager for the console for the length of one test.
struct Installed {
  // Only the address is installed and nothing is owned. As a local of the test body it is gone
  // before TearDown destroys the manager.
  explicit Installed(MusicManager& music) { MusicManager::Set(&music); }
  ~Installed() { MusicManager::Set(nullptr); }
};

// Builds the command table when the play command is not known yet, then calls the handler directly
// with the parsed line; argument 0 is the command's name. The ASSERT leaves only this helper, not
// the calling test.
void RunCommand(const char* line) {
  if (!CmdSystem::FindCommand(StringView("s_musicPlay"))) CmdSystem::BuildCommandTable();
  CmdArgs args{StringView(line)};
  const CmdRecord* command = CmdSystem::FindCommand(args.Arg(0));
  ASSERT_NE(command, nullptr) << line;
  command->handler(args);
}

TEST_F(Music, TheConsolePlaysSkipsPausesAndStopsTheMusic) {
  PlaylistMusicManager& music = Manager();
  Installed installed(music);
  ConsoleLines console;
  // No name and two names are both refused: the command takes exactly one.
  for (const char* wrong : {"s_musicPlay", "s_musicPlay Garage LoginMusic"}) {
    RunCommand(wrong);
    EXPECT_TRUE(music.CurrentPlaylistName().empty()) << wrong;
    EXPECT_EQ(music.CurrentTrack(), -1) << wrong;
  }
  RunCommand("s_musicPause");
  EXPECT_FALSE(music.Paused());
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Usage: /s_musicPlay <playlist_name>",
                                                     "Usage: /s_musicPlay <playlist_name>",
                                                     "Usage: /s_musicPause <0|1>"}));

  RunCommand("s_musicPlay LoginMusic");
  // The name is a pointer and a length, so the text is built from both.
  EXPECT_EQ(std::string(music.CurrentPlaylistName().ptr, music.CurrentPlaylistName().len), "LoginMusic");
  const i32 first = music.CurrentTrack();
  // Handles count from 0 and -1 means none, so this shows that a cue was really started.
  ASSERT_GE(first, 0);
  EXPECT_FLOAT_EQ(m_sound.VolumeOf(first), 1.0f) << "the console starts a playlist without a fade-in";

  // The next track starts at once and the old one fades out beside it.
  RunCommand("s_musicNext");
  const i32 second = music.CurrentTrack();
  ASSERT_GE(second, 0);
  EXPECT_NE(m_sound.CueOf(second), m_sound.CueOf(first));
  EXPECT_EQ(music.FadingTrack(), first);

  // A word such as "yes" pauses as well; "0" below resumes.
  RunCommand("s_musicPause yes");
  EXPECT_TRUE(music.Paused());
  EXPECT_TRUE(m_sound.paused[second]);
  // The refused skip leaves both slots alone. No Update has run since the first skip, so the first
  // track is still in the fading slot.
  RunCommand("s_musicNext");
  EXPECT_EQ(music.CurrentTrack(), second) << "no skipping while paused";
  EXPECT_EQ(music.FadingTrack(), first);
  RunCommand("s_musicPause 0");
  EXPECT_FALSE(music.Paused());

  RunCommand("s_musicStop");
  // A stop from the console leaves no fade behind: the current and the fading slot are both empty.
  EXPECT_EQ(music.CurrentTrack(), -1);
  EXPECT_EQ(music.FadingTrack(), -1);
  EXPECT_TRUE(m_sound.Stopped(second));
}

TEST_F(Music, WithoutASoundServiceTheConsoleCannotPlayOrPause) {
  PlaylistMusicManager& music = Manager();
  Installed installed(music);
  ConsoleLines console;
  // Without a service the commands give up before they look at their arguments, so even the play
  // command without a name prints no usage.
  SoundSystem::Set(nullptr);
  RunCommand("s_musicPlay Garage");
  RunCommand("s_musicPause 1");
  RunCommand("s_musicPlay");
  // Put back before the fixture takes the manager down.
  SoundSystem::Set(&m_sound);
  EXPECT_TRUE(music.CurrentPlaylistName().empty());
  EXPECT_FALSE(music.Paused());
  EXPECT_TRUE(console.lines.empty());
}

TEST_F(Music, ThePlayCommandCompletesPlaylistNamesUntilTheConsoleDeclines) {
  if (!CmdSystem::FindCommand(StringView("s_musicPlay"))) CmdSystem::BuildCommandTable();
  const CmdRecord* play = CmdSystem::FindCommand(StringView("s_musicPlay"));
  ASSERT_NE(play, nullptr);
  ASSERT_NE(play->completion, nullptr);
  // What the callback collects and how many names it takes. 100 is more than the six playlists, so
  // by default it does not decline.
  struct Taken {
    std::vector<std::string> names;
    size_t wanted = 100;
  } taken;
  // Its state comes in through the user pointer, as it captures nothing. It returns false as soon
  // as it has the wanted number, which tells the command to stop reporting.
  auto take = [](const char* text, void* user) {
    auto* t = static_cast<Taken*>(user);
    t->names.emplace_back(text);
    return t->names.size() < t->wanted;
  };
  CmdCompletionRequest none;
  none.report = take;
  none.user = &taken;
  play->completion(none);
  EXPECT_TRUE(taken.names.empty()) << "no manager, no names";

  Installed installed(Manager());
  CmdCompletionRequest all;
  all.report = take;
  all.user = &taken;
  play->completion(all);
  EXPECT_EQ(std::set<std::string>(taken.names.begin(), taken.names.end()),
            (std::set<std::string>{"LoginMusic", "Garage", "Once", "Missing", "Empty", "BattleMusic"}));
  // The set above would hide a name reported twice; the count rules that out.
  EXPECT_EQ(taken.names.size(), 6u);

  taken.names.clear();
  // The second name is still delivered and then declined, so exactly two arrive and the request is
  // marked as stopped.
  taken.wanted = 2;
  CmdCompletionRequest two;
  two.report = take;
  two.user = &taken;
  play->completion(two);
  EXPECT_EQ(taken.names.size(), 2u);
  EXPECT_TRUE(two.stopped);
}

}  // namespace
}  // namespace Engine_Sound_PlaylistMusic_test
