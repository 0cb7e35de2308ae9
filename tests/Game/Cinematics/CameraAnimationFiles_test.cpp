// Camera-animation files: reading them into the list, the three sources and their order, and what a
// bad file or a bad animation costs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Cinematics/CinematicSystems.h"

namespace Game_Cinematics_CameraAnimationFiles_test {
namespace {
// Copies the float's bytes with memcpy, since reading them through a cast pointer would break the
// language's aliasing rules. 1.0f gives 0x3F800000. Tests use it where two neighbouring float
// values must be told apart.
u32 Bits(f32 f) {
  u32 b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Each test gets its own temporary folder and an empty list. Put writes files that are read
// through the mounted data folder, LoadText skips the disk, and text that needs another root
// element or must stay broken is written with dir.Put directly.
class CameraAnimationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Put("data/datasources.txt", "* .\n");
    // A fatal failure here makes gtest skip the test body, so no test runs against a folder that
    // was not mounted.
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    // The user folder inside the test's own folder.
    const char* old = std::getenv("DURNVALE_USER_DIR");
    // Tells a variable that was not set from one set to an empty text, so TearDown can put back
    // either state. The value is copied into a string because setenv may invalidate the pointer
    // getenv returned.
    hadUserDir = old != nullptr;
    if (old) oldUserDir = old;
    setenv("DURNVALE_USER_DIR", (dir / "user").c_str(), 1);
    // Must come after setenv, so that the user paths are worked out with the test's folder in
    // place.
    Platform::InitUserPaths();
  }
  void TearDown() override {
    // The temporary folder is a member and outlives TearDown, so it is still there while the
    // mounts are released.
    FileSystem::UnmountAll();
    if (hadUserDir)
      setenv("DURNVALE_USER_DIR", oldUserDir.c_str(), 1);
    else
      unsetenv("DURNVALE_USER_DIR");
    // Run again once the variable is restored; otherwise later tests in the same process would
    // keep a user path inside a folder that is gone.
    Platform::InitUserPaths();
  }
  // The path is relative to the data folder, and the text holds only the elements inside the root,
  // since the XML header and the root element are added here.
  void Put(const std::string& rel, const std::string& animations) {
    dir.Put("data/" + rel, "<?xml version=\"1.0\"?>\n<camera_animations>\n" + animations + "</camera_animations>\n");
  }
  // Reads one file's text from a buffer, as LoadFile does after reading it.
  u32 LoadText(const std::string& text, CameraAnimations::Source source = CameraAnimations::SOURCE_DATA_ROOT) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size())) << text;
    // The name given here is what log messages show as the file. The result is the number of
    // animations added, without the skipped ones.
    return list.LoadDocument(doc, "test.xml", source);
  }

  TempDir dir;
  CameraAnimations list;
  bool hadUserDir = false;
  std::string oldUserDir;
};

TEST_F(CameraAnimationFiles, AFileLoadsWithEveryFieldAndEvaluates) {
  // Key 0 carries both time_hex and time with different values, 3F800000 being 1.0 against 7, so
  // the result shows which one was used. The second animation has its later key first, to show
  // whether loading sorts them.
  Put("levels/maps/arena/camera-animations.xml",
      "<animation name=\"flyby\" relative_movement_type=\"FullRotation\" is_roll_locked=\"Yes\" version=\"0x1\">\n"
      "  <keyframe time_hex=\"3F800000\" time=\"7\" interpolation=\"Linear\" pos=\"0 0 0\" rot=\"0 0 0 1\" "
      "fov=\"90\"/>\n"
      "  <keyframe time=\"3\" interpolation=\"CatmullRom\" pos_hex=\"41200000 0 0\" rot=\"0 1 0 0\" "
      "fov_hex=\"3F800000\"/>\n"
      "</animation>\n"
      "<note/>\n"
      "<animation name=\"plain\"><keyframe interpolation=\"Linear\" pos=\"1 2\" rot=\"0 0 0 1\" time=\"5\"/>"
      "<keyframe interpolation=\"Linear\" pos=\"0 0 0\" rot=\"0 0 0 1\" time=\"2\"/></animation>\n");
  // The same name in the game data: the level's copy is found first.
  Put("gamedata/camera-animations.xml",
      "<animation name=\"flyby\"><keyframe interpolation=\"Linear\" pos=\"5 5 5\" rot=\"0 0 0 1\"/></animation>");
  // The user's own file comes last.
  dir.Put("user/camera-animations.xml",
          "<camera_animations><animation name=\"flyby\" relative_movement_type=\"BoxSizeYawRotation\"/>"
          "</camera_animations>");
  LogCapture log;
  list.SetCurrent(0);
  list.Reload("levels/maps/arena");
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list of lines.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front().second;
  EXPECT_EQ(list.Current(), nullptr) << "a reload leaves none current";
  // Two animations from the level, one from the game data and one from the user's file. The check
  // is fatal because the indexes up to 3 are used below.
  ASSERT_EQ(list.Count(), 4u);
  // Three entries are called flyby, at 0, 2 and 3. Later files add theirs without replacing
  // earlier ones, and the search returns the lowest index.
  EXPECT_EQ(list.Find("flyby"), 0u);
  EXPECT_EQ(list.Find("Flyby"), CameraAnimations::kNone) << "names compare exactly";
  EXPECT_EQ(list.At(2).source, CameraAnimations::SOURCE_GAME_DATA);
  EXPECT_EQ(list.At(3).source, CameraAnimations::SOURCE_USER);
  // This animation has no keyframes at all and is still kept.
  EXPECT_EQ(list.At(3).relativeMovement, RelativeMovementType::BoxSizeYawRotation);

  const CameraAnimation& a = list.At(0);
  EXPECT_EQ(a.source, CameraAnimations::SOURCE_DATA_ROOT);
  EXPECT_EQ(a.relativeMovement, RelativeMovementType::FullRotation);
  EXPECT_TRUE(a.rollLocked);
  EXPECT_EQ(a.version, 1);
  ASSERT_EQ(a.keys.Size(), 2u);
  EXPECT_EQ(a.keys[0].time, 1.0f) << "time_hex wins over time";
  // Degrees to radians by the float 0x3C8EFA36: 90 gives one step above the float nearest π/2.
  EXPECT_EQ(Bits(a.keys[0].fov), 0x3FC90FDCu) << a.keys[0].fov;
  EXPECT_FALSE(a.keys[0].catmullRom);
  EXPECT_TRUE(a.keys[1].catmullRom);
  // 41200000 is the bit pattern of 10.0.
  EXPECT_EQ(a.keys[1].position, Vec3(10, 0, 0));
  EXPECT_EQ(a.keys[1].fov, 1.0f) << "fov_hex is radians already";
  EXPECT_EQ(a.keys[1].rotation.y, 1.0f);

  const CameraAnimation& b = list.At(1);
  EXPECT_EQ(b.version, 0) << "no version in the file";
  // The file gives no movement type, so this is the default, unlike an unknown name, which gets
  // the whole animation skipped.
  EXPECT_EQ(b.relativeMovement, RelativeMovementType::OnlyPosition);
  EXPECT_FALSE(b.rollLocked);
  ASSERT_EQ(b.keys.Size(), 2u);
  EXPECT_EQ(b.keys[0].position, Vec3(1, 2, 0)) << "components not given stay 0";
  EXPECT_EQ(b.keys[0].time, 5.0f) << "keys stay in file order";

  // Halfway along the first path's linear segment.
  CameraAnimation path = a;
  // The keys are at 1 and 3, so time 2 is halfway: x goes from 0 to 10 and gives 5, and the field
  // of view is the mean of about 1.5708 and 1. The time is set on a copy, as the list's entry is
  // held as const.
  path.SetTime(2.0f);
  const CameraAnimationPose pose = path.Evaluate();
  EXPECT_NEAR(pose.position.x, 5.0f, 1e-4f);
  EXPECT_NEAR(pose.fov, (1.5707964f + 1.0f) / 2, 1e-6f);

  // The files asked for, in order, whether or not they were there.
  ASSERT_EQ(list.Files().Size(), 3u);
  EXPECT_STREQ(list.Files()[0].path.c_str(), "levels/maps/arena/camera-animations.xml");
  EXPECT_EQ(list.Files()[1].source, CameraAnimations::SOURCE_GAME_DATA);
  EXPECT_EQ(list.Files()[2].source, CameraAnimations::SOURCE_USER);
  // The user's file is listed by its full path, while the level's is relative to the mounted data.
  EXPECT_EQ(std::string(list.Files()[2].path.c_str()), dir / "user/camera-animations.xml");
}

TEST_F(CameraAnimationFiles, AttributeForms) {
  const struct {
    const char* animation;
    bool rollLocked;
  } cases[] = {
      {"is_roll_locked=\"true\"", true},
      {"is_roll_locked=\"Yes\"", true},
      {"is_roll_locked=\"1\"", true},
      {"is_roll_locked=\"false\"", false},
      {"is_roll_locked=\"0\"", false},
      {"is_roll_locked=\"\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Loading appends, so without this At(0) would still be the first case's animation.
    list.Clear();
    ASSERT_EQ(LoadText(std::string("<camera_animations><animation ") + c.animation +
                       "><keyframe interpolation=\"Linear\" pos=\"0 0 0\" rot=\"0 0 0 1\"/></animation>"
                       "</camera_animations>"),
              1u)
        << c.animation;
    EXPECT_EQ(list.At(0).rollLocked, c.rollLocked) << c.animation;
  }
  // Each row holds extra attributes and the time, position and field of view they should give.
  // 3F800000 and 40000000 are 1 and 2, and the third component, not given, stays 0.
  const struct {
    const char* key;
    f32 time;
    Vec3 position;
    f32 fov;
  } keys[] = {
      {"time_hex=\"\" time=\"4\"", 0, Vec3(), 0},  // a present hex form is taken whatever it holds
      {"time=\"2.5\"", 2.5f, Vec3(), 0},
      {"pos_hex=\"3F800000 40000000\" pos=\"9 9 9\"", 0, Vec3(1, 2, 0), 0},
      {"fov=\"180\"", 0, Vec3(), 3.1415927f},
  };
  for (const auto& k : keys) {
    list.Clear();
    ASSERT_EQ(LoadText(std::string("<camera_animations><animation><keyframe interpolation=\"Linear\" rot=\"0 0 0 1\" "
                                   "pos=\"0 0 0\" ") +
                       k.key + "/></animation></camera_animations>"),
              1u)
        << k.key;
    EXPECT_EQ(list.At(0).keys[0].time, k.time) << k.key;
    EXPECT_EQ(list.At(0).keys[0].position, k.position) << k.key;
    // Compared with a tolerance because the conversion from degrees rounds; time and position are
    // exact in these rows.
    EXPECT_NEAR(list.At(0).keys[0].fov, k.fov, 1e-6f) << k.key;
  }
  // Only the first "camera_animations" element is read.
  list.Clear();
  // Of the four animations only a and c count: z sits under another root and b in a second
  // camera_animations element. The unknown element between a and c takes no index, so c is at 1.
  EXPECT_EQ(LoadText("<x><animation name=\"z\"/></x><camera_animations><animation name=\"a\"/><other/>"
                     "<animation name=\"c\"/></camera_animations><camera_animations><animation name=\"b\"/>"
                     "</camera_animations>"),
            2u);
  EXPECT_EQ(list.Find("a"), 0u);
  EXPECT_EQ(list.Find("c"), 1u);
  EXPECT_EQ(list.Find("b"), CameraAnimations::kNone);
  EXPECT_EQ(list.Find("z"), CameraAnimations::kNone);
}

// An animation whose names the format does not know is skipped, a key whose numbers would trap the
// placement is dropped from its path, each with a message that says what and where; the good one
// beside it stays. Missing positions and rotations are only logged.
TEST_F(CameraAnimationFiles, BadAnimationsAreSkippedBadKeysDroppedAndTheRestLoads) {
  const char* kGoodKey = "<keyframe interpolation=\"Linear\" time=\"3\" pos=\"0 0 0\" rot=\"0 0 0 1\"/>";
  // 7FC00000 is not a number, 7F800000 is infinity, and 1e39 is beyond the float range of about
  // 3.4e38. The rotation with 1e30 has finite components, but their squares overflow a float. A
  // wrong interpolation name costs the whole animation, even after a good key, and names are
  // case-sensitive; a bad number costs just its key.
  const struct {
    std::string animation;
    bool kept;
    // May be 0: an animation that loses its only key stays in the list, empty.
    u32 keys;  // of the kept animation
    const char* message;
  } cases[] = {
      {"<animation name=\"m\" relative_movement_type=\"Sideways\"/>", false, 0,
       "test.xml:2: camera animation 'm': unknown relative_movement_type 'Sideways'"},
      {"<animation name=\"i\"><keyframe pos=\"0 0 0\" rot=\"0 0 0 1\"/></animation>", false, 0,
       "test.xml:2: camera animation 'i' keyframe 0: interpolation is missing"},
      {"<animation name=\"i\"><keyframe interpolation=\"Linear\" pos=\"0 0 0\" rot=\"0 0 0 1\"/>"
       "<keyframe interpolation=\"linear\" pos=\"0 0 0\" rot=\"0 0 0 1\"/></animation>",
       false, 0, "camera animation 'i' keyframe 1: interpolation is neither CatmullRom nor Linear"},
      {std::string("<animation name=\"n\"><keyframe interpolation=\"Linear\" time_hex=\"7FC00000\" pos=\"0 0 0\" "
                   "rot=\"0 0 0 1\"/>") + kGoodKey + "</animation>",
       true, 1, "keyframe 0: a value is not a finite number; the keyframe is dropped"},
      {std::string("<animation name=\"n\">") + kGoodKey +
           "<keyframe interpolation=\"Linear\" pos_hex=\"7F800000 0 0\" rot=\"0 0 0 1\"/></animation>",
       true, 1, "keyframe 1: a value is not a finite number"},
      {std::string("<animation name=\"n\"><keyframe interpolation=\"Linear\" fov=\"1e39\" pos=\"0 0 0\" "
                   "rot=\"0 0 0 1\"/>") + kGoodKey + "</animation>",
       true, 1, "a value is not a finite number"},
      {std::string("<animation name=\"r\"><keyframe interpolation=\"Linear\" pos=\"0 0 0\" rot=\"0 0 0\"/>") +
           kGoodKey + "</animation>",
       true, 1, "keyframe 0: the rotation has no length"},
      {"<animation name=\"r\"><keyframe interpolation=\"Linear\" pos=\"0 0 0\" rot=\"1e30 1e30 0 0\"/></animation>",
       true, 0, "keyframe 0: the rotation has no length or no finite one"},
      {"<animation name=\"p\"><keyframe interpolation=\"Linear\" rot=\"0 0 0 1\"/></animation>", true, 1,
       "Can't parse 'pos' as vec3"},
      {"<animation name=\"q\"><keyframe interpolation=\"Linear\" pos=\"0 0 0\"/></animation>", true, 1,
       "Can't parse 'rot' as quat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.animation);
    list.Clear();
    LogCapture log;
    const u32 added = LoadText(std::string("<camera_animations>\n") + c.animation +
                               "\n<animation name=\"good\"><keyframe interpolation=\"Linear\" pos=\"1 1 1\" "
                               "rot=\"0 0 0 2\"/></animation></camera_animations>");
    EXPECT_EQ(added, c.kept ? 2u : 1u);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
    // Looked up by name because its index depends on the case: 1 when the tested animation is
    // kept, 0 when it is skipped.
    const u32 good = list.Find("good");
    ASSERT_NE(good, CameraAnimations::kNone);
    EXPECT_EQ(list.At(good).keys[0].rotation.w, 1.0f) << "a rotation off unit length is rescaled";
    if (!c.kept) continue;
    const CameraAnimation& kept = list.At(0);
    ASSERT_EQ(kept.keys.Size(), c.keys);
    // Holds for the good key and also for keys with a missing attribute: a missing position
    // becomes the origin and a missing rotation the identity, with w at 1.
    for (const CameraAnimationKey& k : kept.keys) {
      EXPECT_EQ(k.position, Vec3());
      EXPECT_EQ(k.rotation.w, 1.0f);
    }
  }
}

// A file that does not parse adds nothing of its own (not even what the parser read before the fault)
// and keeps what the earlier files gave; a missing one is no error.
TEST_F(CameraAnimationFiles, ABrokenFileKeepsWhatWasLoadedBefore) {
  Put("levels/l/camera-animations.xml", "<animation name=\"kept\"/>");
  ASSERT_TRUE(list.LoadFile("levels/l/camera-animations.xml", CameraAnimations::SOURCE_DATA_ROOT));
  // The first two texts hold a complete animation before the fault, which shows whether anything
  // read early gets into the list. The others are an empty file and plain text.
  const char* broken[] = {
      "<camera_animations><animation name=\"early\"/><animation name=\"x\" ",
      "<camera_animations><animation name=\"early\"/></camera>",
      "",
      "not xml at all",
  };
  for (const char* text : broken) {
    // Written without the Put helper, which would wrap the text in a valid header and root. Each
    // round overwrites the same file.
    dir.Put("data/gamedata/camera-animations.xml", text);
    LogCapture log;
    EXPECT_FALSE(list.LoadFile("gamedata/camera-animations.xml", CameraAnimations::SOURCE_GAME_DATA)) << text;
    EXPECT_TRUE(log.Has(LOG_ERROR, "Can't read 'camera-animations.xml'")) << text;
    EXPECT_TRUE(log.Has(LOG_ERROR, "Context: ")) << text;
    EXPECT_TRUE(log.Has(LOG_ERROR, "gamedata/camera-animations.xml: ")) << "where: " << text;
    // The list is not cleared between rounds, so an animation leaked by any broken text would
    // raise this count.
    ASSERT_EQ(list.Count(), 1u) << text;
    EXPECT_EQ(list.Find("kept"), 0u);
  }
  LogCapture log;
  // The result is false for a missing file as well as a broken one; only the log tells them apart.
  EXPECT_FALSE(list.LoadFile("gamedata/none.xml", CameraAnimations::SOURCE_GAME_DATA));
  EXPECT_TRUE(log.lines.empty()) << "a missing file is no error";
  // A file outside the mounts, as the user folder's is, reads by its absolute path.
  dir.Put("user/camera-animations.xml", "<camera_animations><animation name=\"mine\"/></camera_animations>");
  EXPECT_TRUE(list.LoadFile(SV(dir / "user/camera-animations.xml"), CameraAnimations::SOURCE_USER));
  // The user's animation is appended after the one kept at 0. The check is fatal because At(1) is
  // read next.
  ASSERT_EQ(list.Find("mine"), 1u);
  EXPECT_EQ(list.At(1).source, CameraAnimations::SOURCE_USER);
}
}  // namespace
}  // namespace Game_Cinematics_CameraAnimationFiles_test
