// The model files the program reads before model streaming exists: the geometry file's box, bones and
// slot markers, the physics file's collision chunk, the description's file names, the refusals of
// broken files, and the manager that reads them from the mounts once per model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/ModelFiles.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionModel.h"

namespace Engine_Entity_ModelFiles_test {
namespace modelfiles_test {

using Bytes = std::vector<u8>;

// Appends the four bytes as they lie in memory, so the numbers in the built files have the byte
// order of the machine that runs the tests.
void Put32(Bytes& b, u32 v) {
  const u8* p = reinterpret_cast<const u8*>(&v);
  b.insert(b.end(), p, p + 4);
}
// Copies the float's bits into an integer before appending them. Reading the float through an
// integer pointer would break the aliasing rules.
void PutF(Bytes& b, f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  Put32(b, bits);
}
// Writes a 32-byte field padded with zeros. A name may have at most 31 characters if it is to keep
// its terminating zero, and one over 32 would run past the local array.
void PutName(Bytes& b, const char* name) {
  u8 field[32] = {};
  std::memcpy(field, name, std::strlen(name));
  b.insert(b.end(), field, field + 32);
}
// Writes a 4x4 matrix of 64 bytes, row by row: the x, y and z axes ending in 0, then the position
// ending in 1. The z axis is fixed, and x is the cross product of y and z, so y has to be a unit
// vector at right angles to z. An up axis of (0, 1, 0) gives x = (1, 0, 0); an up axis of (1, 0,
// 0) gives x = (0, -1, 0).
void PutFrame(Bytes& b, const Vec3& y, const Vec3& at) {
  const Vec3 z(0, 0, 1);
  const Vec3 x(y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x);
  for (const Vec3& r : {x, y, z}) PutF(b, r.x), PutF(b, r.y), PutF(b, r.z), PutF(b, 0);
  PutF(b, at.x), PutF(b, at.y), PutF(b, at.z), PutF(b, 1);
}

// One chunk before it is placed in a file. Its offset and size are not kept here, as ChunkFile
// works them out while it lays the bodies down.
struct Chunk {
  u32 type;
  Bytes body;
};

// Lays out a 32-byte head, then the chunk bodies back to back without padding, then a table with
// 16 bytes per chunk. The head has the "TCF " mark at 0, the kind at 4, and from 16 on the
// version, the chunk count and the table's offset. The kind may have at most 12 characters, or it
// would reach into the version.
Bytes ChunkFile(const char* kind, u32 version, const std::vector<Chunk>& chunks) {
  Bytes out(32, 0);
  std::memcpy(out.data(), "TCF ", 4);
  std::memcpy(out.data() + 4, kind, std::strlen(kind));
  // Offset and size of each body, noted before the body is appended, while the end of the buffer
  // is still the place where the body will start.
  std::vector<std::pair<u32, u32>> at;
  for (const Chunk& c : chunks) {
    at.push_back({u32(out.size()), u32(c.body.size())});
    out.insert(out.end(), c.body.begin(), c.body.end());
  }
  const u32 table = u32(out.size());
  for (u32 i = 0; i < chunks.size(); ++i) {
    Put32(out, chunks[i].type);
    // A table entry has the size before the offset, the reverse of the order in the pair, so
    // second is written ahead of first.
    Put32(out, at[i].second);
    Put32(out, at[i].first);
    Put32(out, 0);
  }
  // The head is filled in last because the table's offset is known only after the bodies are down.
  // For GoodGeometry the bodies take 32, 528 and 196 bytes, which puts the table at 32 + 756 =
  // 788.
  const u32 head[4] = {version, u32(chunks.size()), table, 0};
  std::memcpy(out.data() + 16, head, 16);
  return out;
}

// The two corners of the box, lowest first, each padded with a fourth float to 16 bytes. The body
// is 32 bytes long, and the offsets in the test of broken files count on that.
Bytes Header(const Vec3& lo, const Vec3& hi) {
  Bytes b;
  PutF(b, lo.x), PutF(b, lo.y), PutF(b, lo.z), PutF(b, 0);
  PutF(b, hi.x), PutF(b, hi.y), PutF(b, hi.z), PutF(b, 0);
  return b;
}

struct Bone {
  const char* name;
  Vec3 at;
};
// Writes the bone count, zeros up to byte 48, then one record of 240 bytes per bone.
Bytes Skeleton(const std::vector<Bone>& bones) {
  Bytes b;
  Put32(b, u32(bones.size()));
  b.resize(48, 0);
  for (const Bone& bone : bones) {
    // Offsets within a record count from here: the name at 0, the frame at 112, the end at 240.
    // The two resizes fill the gaps with zeros, so a bone takes the same space whatever its name.
    // The frame has unturned axes, which leaves the position as the one thing that differs between
    // bones.
    const size_t start = b.size();
    PutName(b, bone.name);
    b.resize(start + 112, 0);
    PutFrame(b, Vec3(0, 1, 0), bone.at);
    b.resize(start + 240, 0);
  }
  return b;
}

struct Marker {
  const char* name;
  Vec3 up;
  Vec3 at;
};
// Unlike the skeleton, the records follow the four-byte count directly. A record is 96 bytes, 32
// for the name and 64 for the frame, so two markers make a body of 4 + 2 * 96 = 196 bytes.
Bytes Markers(const std::vector<Marker>& markers) {
  Bytes b;
  Put32(b, u32(markers.size()));
  for (const Marker& m : markers) {
    PutName(b, m.name);
    PutFrame(b, m.up, m.at);
  }
  return b;
}

// The smallest model the tests share: box, two bones, two markers. The header chunk, type 13, has
// to come first, as a file that starts with another type is refused. The order of the chunks and
// the number of bones are also built into the offsets of the broken-file test, so a change here
// must be carried over there.
Bytes GoodGeometry() {
  return ChunkFile("MODEL", 9,
                   {{13, Header(Vec3(-1, 0, -2), Vec3(1, 1, 2))},
                    {1, Skeleton({{"root", Vec3()}, {"wheel_center", Vec3(0, -0.4f, 0)}})},
                    {6, Markers({{"slot_top", Vec3(0, 1, 0), Vec3(0, 1, 0)}, {"cslot_side", Vec3(1, 0, 0), Vec3(1, 0.5f, 0)}})}});
}

// A collision chunk with a single box, which is why the tests expect a shape count of 1. The
// physics test overwrites its first byte to get a chunk that the loader turns down.
Bytes BoxCollision() {
  test::CollisionChunkWriter w;
  test::ChunkShape box;
  box.m_type = kCollisionBox;
  box.m_position = Vec3(0, 0.5f, 0);
  box.m_params[0] = 1.0f, box.m_params[1] = 0.5f, box.m_params[2] = 2.0f;
  w.AddShape(box);
  return w.Build(21);
}

// Looks at lines of level LOG_ERROR alone. A message logged as LOG_FATAL is not found here, so the
// tests for too many skins search the log for that level themselves.
bool Logged(const LogCapture& log, const char* part) {
  for (const auto& l : log.lines)
    if (l.first == LOG_ERROR && l.second.find(part) != std::string::npos) return true;
  return false;
}

TEST(ModelFiles, TheGeometryFileGivesTheBoxTheBonesAndTheSlotMarkers) {
  const Bytes file = GoodGeometry();
  RenderModel model;
  ASSERT_TRUE(ModelFileManager::ReadGeometry(file.data(), file.size(), model, "good"));
  EXPECT_FLOAT_EQ(model.boundsMin.z, -2.0f);
  EXPECT_FLOAT_EQ(model.boundsMax.y, 1.0f);
  ASSERT_EQ(model.BoneCount(), 2u);
  // Bones keep the order of the file, so the second one written has index 1. The same index picks
  // its inverse bind below.
  EXPECT_EQ(model.FindBone(NameTable::Intern(StringView("wheel_center"))), 1);
  // A bone's inverse bind takes its model-space point back to the origin.
  const Matrix4& inv = model.inverseBind[1];
  const Vec3 p(0, -0.4f, 0);
  // Points are row vectors here, multiplied from the left, with the translation in the matrix's
  // fourth row. This is the y component: -0.4 * 1 from the second row plus 0.4 from the
  // translation gives 0.
  EXPECT_NEAR(p.x * inv.m[0][1] + p.y * inv.m[1][1] + p.z * inv.m[2][1] + inv.m[3][1], 0.0f, 1e-6f);
  ASSERT_EQ(model.slotMarkers.Size(), 2u);
  EXPECT_STREQ(NameTable::GetText(model.slotMarkers[1].name), "cslot_side");
  EXPECT_FLOAT_EQ(model.slotMarkers[1].frame.m[1][0], 1.0f);  // the marker's up axis
  EXPECT_FLOAT_EQ(model.slotMarkers[1].frame.m[3][1], 0.5f);  // and its place
}

// Each case spoils one place of a good file, so the refusal can be put down to that place, and the
// logged text shows that the intended check made it.
TEST(ModelFiles, BrokenGeometryFilesAreRefusedWithAnError) {
  const Bytes good = GoodGeometry();
  // Overwrites bytes in a copy and leaves the length alone, so the other offsets in the file still
  // hold.
  auto with = [&](size_t at, const void* bytes, size_t n) {
    Bytes b = good;
    std::memcpy(b.data() + at, bytes, n);
    return b;
  };
  // Serves in two ways. As a count, size or offset it is far larger than the file. As the bits of
  // a float it is a NaN, since the exponent is all ones and the fraction is not zero; the
  // inside-out box case puts it in the lowest x, where no comparison with the highest x can hold.
  const u32 huge = 0x7FFFFFFFu;
  const f32 nan = NAN;
  // Used once as the version, in place of 9, and once as the type of the first chunk, in place of
  // 13.
  const u32 sevenTypes[1] = {7};
  // Six bytes, counting the written zero and the literal's own. They cover the five letters of
  // "MODEL" and one more, so no "L" is left behind the shorter word.
  const char notModel[6] = "ANIM\0";
  // The table's offset is read back from the head at byte 24, so it follows the fixture when the
  // bodies change size.
  const u32 tableAt = [&] {
    u32 v;
    std::memcpy(&v, good.data() + 24, 4);
    return v;
  }();
  // The bodies lie in the order GoodGeometry lists them: the header at 32, the skeleton at 64 and
  // the markers at 64 + 48 + 480 = 592.
  const u32 headerAt = 32, skeletonAt = headerAt + 32, markersAt = skeletonAt + 48 + 2 * 240;
  // The offsets in the cases add up field by field. tableAt + 16 + 4 skips the first table entry
  // and the second one's type, and so hits the skeleton's size. markersAt + 4 + 32 + 12 * 4 skips
  // the count, the first name and three matrix rows, and so hits the x of that marker's position.
  // The 32 characters put over a bone name fill its field and leave no room for a zero. The cut
  // file ends at byte 20, inside the head.
  struct Case {
    const char* what;
    Bytes file;
    const char* said;
  } cases[] = {
      {"no chunk file", with(0, "TCX ", 4), "is not valid chunk file"},
      {"another kind", with(4, notModel, 6), "no model geometry file"},
      {"an old version", with(16, sevenTypes, 4), "no model geometry file"},
      {"a table past the end", with(20, &huge, 4), "is not valid chunk file"},
      {"a chunk past the end", with(tableAt + 16 + 4, &huge, 4), "runs past the end"},
      {"no header first", with(tableAt, &sevenTypes, 4), "not the model header"},
      {"an inside-out box", with(headerAt, &huge, 4), "not a box"},
      {"bones that do not fit", with(skeletonAt, &huge, 4), "do not match"},
      {"a bone name without its end", with(skeletonAt + 48, "0123456789abcdef0123456789abcdef", 32), "no terminated name"},
      {"a frame that is no number", with(markersAt + 4 + 32 + 12 * 4, &nan, 4), "not finite"},
      {"markers that do not fit", with(markersAt, &huge, 4), "do not fit"},
      {"a cut file", Bytes(good.begin(), good.begin() + 20), "is not valid chunk file"},
  };
  for (const Case& c : cases) {
    // A new capture and a new model for each case, so an error from an earlier one cannot satisfy
    // the check.
    LogCapture log;
    RenderModel model;
    EXPECT_FALSE(ModelFileManager::ReadGeometry(c.file.data(), c.file.size(), model, "broken")) << c.what;
    EXPECT_TRUE(Logged(log, c.said)) << c.what;
  }
}

TEST(ModelFiles, ThePhysicsFileGivesItsFirstCollisionChunkThatLoads) {
  Bytes broken = BoxCollision();
  broken[0] = 7;  // no version the loader reads
  // The chunk of type 3 is passed over. The first chunk of type 9 is tried and reported, and the
  // second one is what comes back. With the good chunk in front, the test would not show that
  // reading goes on after a failure.
  const Bytes file = ChunkFile("PHYS", 1, {{3, Bytes(8, 0)}, {9, broken}, {9, BoxCollision()}});
  LogCapture log;
  const CollisionModel* model = ModelFileManager::ReadPhysics(file.data(), file.size(), 0, "phys");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->ShapeCount(), 1u);
  EXPECT_TRUE(Logged(log, "Failed to load collision file 'phys'"));
  // The test holds the model it was given and has to hand it back itself, as no manager is
  // involved. Release takes a non-const pointer, hence the cast.
  CollisionModel::Release(const_cast<CollisionModel*>(model));
  CollisionModel::PurgeReleased();
  // A physics file without a chunk of type 9 gives a null model.
  const Bytes none = ChunkFile("PHYS", 1, {{3, Bytes(8, 0)}});
  EXPECT_EQ(ModelFileManager::ReadPhysics(none.data(), none.size(), 0, "none"), nullptr);
}

TEST(ModelFiles, TheDescriptionNamesTheFilesAndReportsWhatItDoesNotKnow) {
  // An entry that is absent leaves the base name in place. "skin" takes two tokens and
  // "lodsMaxDistance" one; if either took a different number, the "mesh m" after them would be
  // misread. A "mesh" with nothing behind it is reported and keeps the base name, while an unknown
  // word is reported without harm to the physics name read before it.
  struct Case {
    const char* text;
    const char* mesh;
    const char* physics;
    bool complains;
  } cases[] = {
      {"", "base", "base", false},
      {"mesh body // the shared body\nphysics \"hull\"", "body", "hull", false},
      {"skin default body_default lodsMaxDistance 300 mesh m", "m", "base", false},
      {"physics p wobble", "base", "p", true},
      {"mesh", "base", "base", true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    std::vector<char> mesh, physics;
    ModelFileManager::ReadDescription(StringView(c.text), StringView("base"), mesh, physics, "d.model");
    // The comparison covers the length too, so the vector must hold the characters of the name
    // without a terminating zero.
    EXPECT_EQ(std::string(mesh.begin(), mesh.end()), c.mesh) << c.text;
    EXPECT_EQ(std::string(physics.begin(), physics.end()), c.physics) << c.text;
    // Checked in both directions: a description in order must not log an error that names it, just
    // as a bad one must.
    EXPECT_EQ(Logged(log, "d.model"), c.complains) << c.text;
  }
}

// The "anim" entries: each a sequence with its keys; a bad value keeps the default, an unknown key is
// passed over, a sequence without a name, a brace or an end is dropped, a second of the same name is
// reported and kept; the entries after it still read.
TEST(ModelFiles, TheDescriptionsAnimEntriesBecomeSequences) {
  // What one sequence should come out as. An empty activity stands for none, which the sequence
  // stores as name 0. Without keys a sequence has duration 1, control 0, weight 1, no files and 0
  // frames.
  struct Want {
    const char* name;
    const char* activity;
    f32 duration;
    u8 control;
    f32 weight;
    u32 files;
    u32 frames = 0;
  };
  // The control may be a word or a number: "frame" becomes 12 and "3" stays 3. In the case of bad
  // values, -1 is no duration, 300 does not fit the u8 control, "x" is no number and 0.5 is no
  // frame count, so the four defaults stand. The "mesh m" at the end of several cases shows that
  // reading picks up again after a dropped entry.
  struct Case {
    const char* text;
    std::vector<Want> want;
    const char* complaint;  // null: none
    const char* mesh;
  } cases[] = {
      {"anim idle { activity IDLE duration 2.5 control frame frames 9 file idle_a file idle_b } mesh m",
       {{"idle", "IDLE", 2.5f, 12, 1.0f, 2, 9}}, nullptr, "m"},
      {"anim fire { activity FIRE control 3 weight 0.5 }", {{"fire", "FIRE", 1.0f, 3, 0.5f, 0}}, nullptr, "base"},
      {"anim a { duration -1 control 300 weight x frames 0.5 } mesh m", {{"a", "", 1.0f, 0, 1.0f, 0}}, "is no", "m"},
      {"anim a { wobble 3 activity IDLE }", {{"a", "IDLE", 1.0f, 0, 1.0f, 0}}, "unknown key 'wobble'", "base"},
      {"anim { activity IDLE } mesh m", {}, "Expected sequence name", "m"},
      {"anim a activity mesh m", {}, "without its '{'", "m"},
      {"anim a { activity IDLE", {}, "does not end", "base"},
      {"anim a { } anim a { activity FIRE } mesh m", {{"a", "", 1.0f, 0, 1.0f, 0}, {"a", "FIRE", 1.0f, 0, 1.0f, 0}},
       "has multiple anim with name 'a'", "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::vector<char> mesh, physics;
    Vector<RenderModel::SequenceDesc> sequences;
    ModelFileManager::ReadDescription(StringView(c.text), StringView("base"), mesh, physics, "d.model", &sequences);
    EXPECT_EQ(std::string(mesh.begin(), mesh.end()), c.mesh);
    // An assertion that stops the test, because the loop below indexes the wanted list by the
    // number of sequences found.
    ASSERT_EQ(sequences.Size(), c.want.size());
    for (u32 i = 0; i < sequences.Size(); ++i) {
      const RenderModel::SequenceDesc& got = sequences[i];
      const Want& w = c.want[i];
      EXPECT_STREQ(NameTable::GetText(got.name), w.name);
      // Names are compared as interned numbers, which works because interning the same text again
      // gives the same number.
      EXPECT_EQ(got.activity, w.activity[0] ? NameTable::Intern(StringView(w.activity)) : 0u);
      EXPECT_FLOAT_EQ(got.duration, w.duration);
      EXPECT_EQ(got.controlKind, w.control);
      EXPECT_FLOAT_EQ(got.weight, w.weight);
      EXPECT_EQ(got.files.Size(), w.files);
      EXPECT_EQ(got.frames, w.frames);
    }
    if (c.complaint)
      EXPECT_TRUE(Logged(log, c.complaint));
    else
      EXPECT_FALSE(Logged(log, "d.model"));
  }
}

// A sequence's "fc" block: "time" in seconds, "frame" at 24 a second, "locTime" a cycle position kept
// negated, a negative value as 0; the type and the rest of its line's tokens as the parameters; a
// first token that is no time keyword reported and passed over; a block without its "{" passed over.
TEST(ModelFiles, TheSequencesFrameCommandsAreReadWithTheirLinesParameters) {
  // The wanted times follow from the units: frame 12 is 12 / 24 = 0.5 seconds, and locTime 0.75 is
  // stored as -0.75. Since a negative sign marks a cycle position, "time -2" has to become 0, or
  // it would be taken for one. The run of blanks before "root" shrinks to a single space in the
  // parameters, and the remark after "idle" is left out.
  const char* text =
      "anim raise {\n"
      "  activity OPEN\n"
      "  fc {\n"
      "    time 0.5 effect effects/flash   root\n"
      "    frame 12 stop_effect\n"
      "    locTime 0.75 play_gesture idle // the sway\n"
      "    time -2 event\n"
      "    wobble\n"
      "  }\n"
      "  duration 2\n"
      "}\n"
      "anim idle { fc nothing duration 3 }\n";
  LogCapture log;
  std::vector<char> mesh, physics;
  Vector<RenderModel::SequenceDesc> sequences;
  ModelFileManager::ReadDescription(StringView(text), StringView("base"), mesh, physics, "d.model", &sequences);
  ASSERT_EQ(sequences.Size(), 2u);
  const RenderModel::SequenceDesc& raise = sequences[0];
  EXPECT_FLOAT_EQ(raise.duration, 2.0f) << "the keys after the block still read";
  // Five lines stand in the block but four commands come out, as the "wobble" line adds none. The
  // loop below reads four entries, so the count must hold first.
  ASSERT_EQ(raise.frameCommands.Size(), 4u);
  struct Want {
    f32 time;
    const char* type;
    const char* parameters;  // null: none
  } want[] = {{0.5f, "effect", "effects/flash root"}, {0.5f, "stop_effect", nullptr},
              {-0.75f, "play_gesture", "idle"}, {0.0f, "event", nullptr}};
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(raise.frameCommands[i].time, want[i].time);
    EXPECT_STREQ(NameTable::GetText(raise.frameCommands[i].type), want[i].type);
    if (want[i].parameters)
      EXPECT_STREQ(NameTable::GetText(raise.frameCommands[i].parameters), want[i].parameters);
    else
      EXPECT_EQ(raise.frameCommands[i].parameters, 0u);
  }
  EXPECT_TRUE(Logged(log, "Expect 'time' while parse frame commands in 'd.model'"));
  // In the second sequence "fc" is followed by "nothing" in place of a brace. That one token is
  // swallowed, and "duration 3" is then read as an ordinary key.
  EXPECT_TRUE(sequences[1].frameCommands.Empty());
  EXPECT_FLOAT_EQ(sequences[1].duration, 3.0f) << "a block without its '{' passes over one token";
}

// A sequence's pose parameters give the loaded model its pose ranges: bounds put in order, a parameter
// of several sequences spanning them all; a parameter without both bounds, or of an unknown name, has
// none and is reported, and the token after a missing bound is read as the next key.
// The "skin" entries: each names a skin in order (its file is the renderer's); the 33rd is refused and
// the entries after it still read.
TEST(ModelFiles, TheDescriptionsSkinEntriesNameTheModelsSkins) {
  {
    LogCapture log;
    std::vector<char> mesh, physics;
    Vector<u32> skins;
    // Names made of a digit or a dash are still names, not numbers or signs. The "lodsMaxDistance
    // 40" between the two entries must not end the list or be counted as a skin.
    ModelFileManager::ReadDescription(StringView("skin 0 digit_0 lodsMaxDistance 40 skin - digit_blank mesh m"),
                                      StringView("base"), mesh, physics, "d.model", nullptr, &skins);
    ASSERT_EQ(skins.Size(), 2u);
    EXPECT_EQ(skins[0], NameTable::Intern(StringView("0")));
    EXPECT_EQ(skins[1], NameTable::Intern(StringView("-")));
    EXPECT_EQ(std::string(mesh.begin(), mesh.end()), "m");
    EXPECT_FALSE(Logged(log, "d.model"));
  }
  std::string many;
  // Makes s0 to s32, one more than the limit of 32, so s31 is the last one kept. The mesh entry
  // behind them shows that the refusal does not stop the reading.
  for (int i = 0; i < 33; ++i) many += "skin s" + std::to_string(i) + " f ";
  many += "mesh after";
  LogCapture log;
  std::vector<char> mesh, physics;
  Vector<u32> skins;
  ModelFileManager::ReadDescription(StringView(many.c_str()), StringView("base"), mesh, physics, "d.model", nullptr,
                                    &skins);
  ASSERT_EQ(skins.Size(), 32u);
  EXPECT_EQ(skins[31], NameTable::Intern(StringView("s31")));
  bool told = false;
  // Searched by hand because this message is logged as LOG_FATAL, which Logged does not look at.
  for (const auto& l : log.lines)
    told = told || (l.first == LOG_FATAL && l.second.find("Too many skins in model 'd.model'") != std::string::npos);
  EXPECT_TRUE(told);
  EXPECT_EQ(std::string(mesh.begin(), mesh.end()), "after");
}

// LegX is given as -0.4 to 0.5 and as -0.7 to 0.1, which join to -0.7 to 0.5. LegZ is written high
// end first and comes out as -0.2 to 0.6. LegY has no bounds: the word "activity" stands where its
// minimum should be and is then read as a key, so the walk's activity changes from IDLE to WALK.
// TrackSuspension1 has a minimum but meets the closing brace before a maximum.
TEST(ModelFiles, TheSequencesPoseParametersBecomeTheModelsPoseRanges) {
  TempDir dir;
  const Bytes geometry = GoodGeometry();
  dir.Put("data/models/kit/leg.model",
          "anim idle { activity IDLE poseParameterX LegX -0.4 0.5 poseParameterY LegZ 0.6 -0.2 }\n"
          "anim walk { activity IDLE poseParameter LegX -0.7 0.1 poseParameterY LegY activity WALK }\n"
          "anim odd { poseParameter Wobble 0 1 poseParameter TrackSuspension1 0 }\n");
  dir.Put("data/models/kit/leg.mdl", std::string(geometry.begin(), geometry.end()));
  // The mounts are shared by the whole process, so those of earlier tests are taken off first.
  // Otherwise a file could be found in a folder that does not belong to this test.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  {
    LogCapture log;
    ModelFileManager manager;
    RenderModel* leg = manager.GetModel(NameTable::Intern(StringView("models/kit/leg")), true);
    ASSERT_NE(leg, nullptr);
    ASSERT_EQ(leg->sequences.Size(), 3u);
    EXPECT_EQ(leg->sequences[1].activity, NameTable::Intern(StringView("WALK")));
    struct Want {
      const char* name;
      bool found;
      f32 min, max;
    } wants[] = {{"LegX", true, -0.7f, 0.5f}, {"LegZ", true, -0.2f, 0.6f}, {"LegY", false, 0, 0},
                 {"Wobble", false, 0, 0}, {"TrackSuspension1", false, 0, 0}};
    for (const Want& w : wants) {
      // Starting values outside the wanted ranges, so a call that reports success without writing
      // its results fails the comparison.
      f32 lo = 9.0f, hi = 9.0f;
      EXPECT_EQ(leg->FindPoseRange(NameTable::Intern(StringView(w.name)), lo, hi), w.found) << w.name;
      if (w.found) {
        EXPECT_FLOAT_EQ(lo, w.min) << w.name;
        EXPECT_FLOAT_EQ(hi, w.max) << w.name;
      }
    }
    EXPECT_TRUE(Logged(log, "Unknown pose parameter name 'Wobble'"));
    EXPECT_TRUE(Logged(log, "Expected pose parameter minimum interval"));
    EXPECT_TRUE(Logged(log, "Expected pose parameter maximum interval"));
    // The model goes back while its manager still exists. The inner block then ends the manager
    // before the mounts it read from are taken away.
    manager.Release(leg);
  }
  FileSystem::UnmountAll();
}

// A model's skin names come from its description's "skin" entries, else from its skin list (a list with
// a wrong token gives none), and a model with neither has the one skin "default"; past 32 the rest are
// reported and left out.
TEST(ModelFiles, SkinNamesComeFromTheDescriptionOrTheSkinListOrAreTheDefault) {
  TempDir dir;
  const Bytes geometry = GoodGeometry();
  const std::string mdl(geometry.begin(), geometry.end());
  std::string many;
  for (int i = 0; i < 33; ++i) many += "skin s" + std::to_string(i) + " f\n";
  // The described model has a skin list as well, which must be ignored, and it takes its geometry
  // from another file. The model with 33 entries leaves its wanted list empty because it is
  // checked on its own below.
  struct Case {
    const char* name;
    std::string model, skins;
    std::vector<const char*> want;
    const char* complaint;
    u32 level;
  } cases[] = {
      {"described", "skin \"0\" digit_0\nskin - digit_minus\nmesh shared\n", "skin ignored f\n", {"0", "-"}, nullptr, 0},
      {"listed", "", "skin red red_f\nskin \"blue\" blue_f\n", {"red", "blue"}, nullptr, 0},
      {"badlist", "", "skin red red_f\ncolour blue blue_f\n", {"default"}, "Unknown skin file token 'colour'", LOG_ERROR},
      {"plain", "", "", {"default"}, nullptr, 0},
      {"many", many, "", {}, "Too many skins in model", LOG_FATAL},
  };
  for (const Case& c : cases) {
    // An empty text means that the file is not written at all, so these cases test a missing file
    // and not an empty one.
    if (!c.model.empty()) dir.Put(std::string("data/models/kit/") + c.name + ".model", c.model);
    if (!c.skins.empty()) dir.Put(std::string("data/models/kit/") + c.name + ".skins", c.skins);
    dir.Put(std::string("data/models/kit/") + c.name + ".mdl", mdl);
  }
  dir.Put("data/models/kit/shared.mdl", mdl);
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  {
    ModelFileManager manager;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The capture starts before the model is requested, as the messages come during loading. A
      // case without a complaint must log nothing at any level.
      LogCapture log;
      RenderModel* m = manager.GetModel(NameTable::Intern(StringView((std::string("models/kit/") + c.name).c_str())), true);
      ASSERT_NE(m, nullptr);
      if (std::string(c.name) == "many") {
        ASSERT_EQ(m->SkinCount(), 32u);
        // FindSkin gives the index in the order of the entries, and -1 for a name that was left
        // out.
        EXPECT_EQ(m->FindSkin(NameTable::Intern(StringView("s31"))), 31);
        EXPECT_EQ(m->FindSkin(NameTable::Intern(StringView("s32"))), -1);
      } else {
        ASSERT_EQ(m->SkinCount(), c.want.size());
        for (u32 i = 0; i < c.want.size(); ++i)
          EXPECT_EQ(m->FindSkin(NameTable::Intern(StringView(c.want[i]))), static_cast<i32>(i)) << c.want[i];
      }
      if (c.complaint)
        EXPECT_TRUE(log.Has(c.level, c.complaint));
      else
        EXPECT_TRUE(log.lines.empty());
      manager.Release(m);
    }
  }
  FileSystem::UnmountAll();
}

// The demo data's running-gear models carry what the running gear reads of them: the track's road-wheel
// bone pairs and their suspension ranges (from 0), the leg's mount and foot and the reach of its step
// ranges, and the gear body's track slots.
TEST(ModelFiles, TheDemoRunningGearModelsCarryTheirBonesAndRanges) {
  FileSystem::UnmountAll();
  // Mounts the demo data itself and not a temporary folder, so an edit to those models can make
  // this test fail without a change in code.
  ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
  {
    ModelFileManager manager;
    auto load = [&](const char* name) { return manager.GetModel(NameTable::Intern(StringView(name)), true); };
    auto bone = [](const RenderModel& m, const char* name) { return m.FindBone(NameTable::Intern(StringView(name))); };
    RenderModel* track = load("models/demo/gear_track");
    ASSERT_NE(track, nullptr);
    for (u32 n = 1; n <= 4; ++n) {
      const std::string i = std::to_string(n);
      EXPECT_GE(bone(*track, ("wheel_0" + i).c_str()), 0) << n;
      EXPECT_GE(bone(*track, ("wheel_center_0" + i).c_str()), 0) << n;
      // Both start at -1, which fails the checks for a lower end of 0 and an upper end above 0 if
      // the call leaves them unwritten.
      f32 lo = -1.0f, hi = -1.0f;
      ASSERT_TRUE(track->FindPoseRange(NameTable::Intern(StringView(("TrackSuspension" + i).c_str())), lo, hi)) << n;
      EXPECT_EQ(lo, 0.0f) << n;
      EXPECT_GT(hi, 0.0f) << n;
    }
    EXPECT_LT(bone(*track, "wheel_05"), 0) << "four road wheels";
    RenderModel* leg = load("models/demo/gear_leg");
    ASSERT_NE(leg, nullptr);
    const i32 mount = bone(*leg, "wheel_leg"), foot = bone(*leg, "foot");
    ASSERT_GE(mount, 0);
    ASSERT_GE(foot, 0);
    // An inverse bind takes model space to the bone's space, so inverting it again gives the
    // bone's frame in the model, and the translation is the place of the bone.
    const f32 mountY = Matrix4::Inverse(leg->inverseBind[static_cast<u32>(mount)]).Translation().y;
    const f32 footY = Matrix4::Inverse(leg->inverseBind[static_cast<u32>(foot)]).Translation().y;
    EXPECT_LT(footY, mountY) << "the foot hangs below the mount";
    for (const char* param : {"LegX", "LegZ"}) {
      f32 lo = 0.0f, hi = 0.0f;
      ASSERT_TRUE(leg->FindPoseRange(NameTable::Intern(StringView(param)), lo, hi)) << param;
      // The smaller of the two magnitudes is above 0 only if neither end of the range is 0.
      EXPECT_GT(std::fmin(std::fabs(lo), std::fabs(hi)), 0.0f) << param << ": a reach";
    }
    RenderModel* body = load("models/demo/gear_body");
    ASSERT_NE(body, nullptr);
    u32 trackSlots = 0;
    // Compares the first 11 characters, the length of "slot_track_", so the rest of the slot's
    // name does not matter.
    for (const RenderModel::SlotMarker& m : body->slotMarkers)
      trackSlots += std::strncmp(NameTable::GetText(m.name), "slot_track_", 11) == 0 ? 1u : 0u;
    EXPECT_EQ(trackSlots, 2u);
    for (RenderModel* m : {track, leg, body}) manager.Release(m);
  }
  FileSystem::UnmountAll();
}

// The last result of RecordBuild and the number of its calls. They are globals because the builder
// is passed as a plain function pointer, which cannot carry state.
const AnimModel* g_builtFor = nullptr;
u32 g_builds = 0;
// Stands in for a real animation builder. It returns the model's own address under the other type,
// a pointer that serves for comparison and must not be followed. The value put into keep is a
// dummy that gives the caller something to hold.
const AnimModel* RecordBuild(const RenderModel& model, std::shared_ptr<void>& keep) {
  ++g_builds;
  keep = std::make_shared<int>(7);
  g_builtFor = reinterpret_cast<const AnimModel*>(&model);
  return g_builtFor;
}

// A loaded model with sequences gets its animation from the builder, once; one without none.
TEST(ModelFiles, TheBuilderMakesTheAnimationOfAModelWithSequences) {
  TempDir dir;
  const Bytes geometry = GoodGeometry();
  dir.Put("data/models/kit/gun.model", "anim idle { activity IDLE control frame }\n");
  dir.Put("data/models/kit/gun.mdl", std::string(geometry.begin(), geometry.end()));
  dir.Put("data/models/kit/bare.mdl", std::string(geometry.begin(), geometry.end()));
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  // The count outlives a test, so it is set to 0 here, and the builder is put in place before the
  // first model loads.
  g_builds = 0;
  ModelFileManager::SetAnimationBuilder(&RecordBuild);
  {
    ModelFileManager manager;
    RenderModel* gun = manager.GetModel(NameTable::Intern(StringView("models/kit/gun")), true);
    ASSERT_NE(gun, nullptr);
    ASSERT_EQ(gun->sequences.Size(), 1u);
    EXPECT_EQ(gun->sequences[0].controlKind, 12u);
    EXPECT_EQ(gun->animation, reinterpret_cast<const AnimModel*>(gun));
    RenderModel* bare = manager.GetModel(NameTable::Intern(StringView("models/kit/bare")), true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->animation, nullptr);
    EXPECT_EQ(manager.GetModel(NameTable::Intern(StringView("models/kit/gun")), true), gun);
    EXPECT_EQ(g_builds, 1u) << "built with the model, not per request";
    // Two releases for the gun because it was requested twice; the second request gave the same
    // model again.
    manager.Release(gun);
    manager.Release(gun);
    manager.Release(bare);
  }
  // The builder is process-wide too. Left in place, it would hand its false animation pointers to
  // the models of later tests.
  ModelFileManager::SetAnimationBuilder(nullptr);
  FileSystem::UnmountAll();
}

TEST(ModelFiles, TheManagerReadsEachModelOnceFromTheMounts) {
  TempDir dir;
  const Bytes geometry = GoodGeometry(), physics = ChunkFile("PHYS", 1, {{9, BoxCollision()}});
  // There is no geometry file named after this model, so loading it proves that the mesh entry was
  // followed. The description names no physics file, and the one with the model's own name is
  // used.
  dir.Put("data/models/kit/thing.model", "mesh shared\n");
  dir.Put("data/models/kit/shared.mdl", std::string(geometry.begin(), geometry.end()));
  dir.Put("data/models/kit/thing.mdp", std::string(physics.begin(), physics.end()));
  dir.Put("data/models/kit/bare.mdl", std::string(geometry.begin(), geometry.end()));
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  {
    ModelFileManager manager;
    RenderModel* thing = manager.GetModel(NameTable::Intern(StringView("models/kit/thing")), true);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->state, RENDER_MODEL_LOADED);
    ASSERT_NE(thing->collision, nullptr);
    EXPECT_EQ(thing->collision->ShapeCount(), 1u);
    EXPECT_EQ(thing->slotMarkers.Size(), 2u);
    EXPECT_EQ(manager.GetModel(NameTable::Intern(StringView("models/kit/thing")), true), thing);
    // Without a description or a physics file: the geometry of its own name, no collision.
    RenderModel* bare = manager.GetModel(NameTable::Intern(StringView("models/kit/bare")), true);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->collision, nullptr);
    // A model without geometry is refused once and not read again.
    LogCapture log;
    EXPECT_EQ(manager.GetModel(NameTable::Intern(StringView("models/kit/none")), true), nullptr);
    EXPECT_TRUE(Logged(log, "Failed to read model file 'models/kit/none.mdl'"));
    // With the log emptied, a second request that stays silent shows that the failure was
    // remembered and the file not tried again.
    log.lines.clear();
    EXPECT_EQ(manager.GetModel(NameTable::Intern(StringView("models/kit/none")), true), nullptr);
    EXPECT_TRUE(log.lines.empty());
    // The fallback model is there even though the request itself returned null.
    EXPECT_NE(manager.Fallback(), nullptr);
    manager.Release(thing);
    manager.Release(thing);
    manager.Release(bare);
  }
  FileSystem::UnmountAll();
}

}  // namespace modelfiles_test
}  // namespace Engine_Entity_ModelFiles_test
