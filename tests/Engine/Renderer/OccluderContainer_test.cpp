/*
 * Feeds occluder XML to ReadOccluders and checks the quads that arrive in an OccluderContainer:
 * world corners, winding, bounds and the offsets into its shared vertex, index and scratch arrays.
 * Quad and Hex3 build the elements, writing floats as their bit patterns in hexadecimal. Removing
 * an occluder moves the data of those behind it forward, so after a removal the tests reach them
 * by handles taken before. The last test goes the whole way from a level folder through
 * Scene::Load.
 */
#include "Engine/Renderer/OccluderContainer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/Scene.h"

namespace Engine_Renderer_OccluderContainer_test {
namespace {

std::string Hex3(f32 a, f32 b, f32 c) {
  const f32 v[3] = {a, b, c};
  u32 bits[3];
  // Copying the bits keeps the text exact, with no decimal rounding: 1.0f is written as 3F800000.
  std::memcpy(bits, v, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%08X %08X %08X", bits[0], bits[1], bits[2]);
  return text;
}

// An occluder element: the unit square in x/y with the attributes given.
std::string Quad(const std::string& attributes, int points = 4) {
  const f32 c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::string s = "<Occluder " + attributes + ">";
  // The modulo lets points go past four: a fifth point repeats the first corner.
  for (int i = 0; i < points; ++i) s += "<Point local_hex='" + Hex3(c[i % 4][0], c[i % 4][1], 0) + "'/>";
  return s + "</Occluder>";
}

class OccluderTest : public testing::Test {
 protected:
  u32 Read(const std::string& text) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size()));
    return ReadOccluders("test/occluders.xml", doc, occluders);
  }
  SceneItemHandle At(u32 dense) { return occluders.HandleAt(dense); }
  OccluderContainer occluders;
  TestLog log;
};

TEST_F(OccluderTest, QuadsFromTheLevelFile) {
  // Scale (2, 1, 1) doubles the first basis row; the position moves every corner.
  const std::string text = "<Occluders>" + Quad("PosHex='" + Hex3(10, 0, 0) + "' ScaleHex='" + Hex3(2, 1, 1) + "'") +
                           Quad("DoubleSided='yes'") + Quad("DoubleSided='no'") + "<Other/></Occluders>";
  // Three quads give four occluders: the double-sided one is stored as two, dense 1 and 2, whose
  // index lists run in opposite directions.
  ASSERT_EQ(Read(text), 4u);
  const Vec4* w = occluders.WorldVertices(At(0));
  // Corner 1 is (1, 0, 0): scaled by 2 and moved by 10, it ends at x = 12.
  EXPECT_EQ(w[1].x, 12.0f);
  EXPECT_EQ(w[2].y, 1.0f);
  EXPECT_EQ(w[0].w, 1.0f);
  const u16* front = occluders.Indices(At(1));
  const u16* back = occluders.Indices(At(2));
  EXPECT_EQ(std::vector<u16>(front, front + 6), (std::vector<u16>{0, 3, 2, 2, 1, 0}));
  EXPECT_EQ(std::vector<u16>(back, back + 6), (std::vector<u16>{2, 3, 0, 0, 1, 2}));
  EXPECT_EQ(occluders.UserFlags(0), 3u);
  EXPECT_EQ(occluders.BoundsMin(0), Vec3(10, 0, 0));
  EXPECT_EQ(occluders.BoundsMax(0), Vec3(12, 1, 0));
  EXPECT_TRUE(occluders.IsActive(3));
  EXPECT_TRUE(occluders.IsUploading(At(3)));
  // A finished fence does not end the upload state by itself: IsUploading still answers true at
  // this point.
  EXPECT_TRUE(occluders.Item(At(3)).uploadFence->done.load());
  EXPECT_EQ(occluders.VertexBytes(), 4u * 4 * 16);
  EXPECT_EQ(occluders.ScratchBytes(), occluders.VertexBytes());
}

TEST_F(OccluderTest, OccludersUnderTheDocumentAndBrokenCorners) {
  // No "Occluders" element: the occluders directly under the document still load.
  EXPECT_EQ(Read(Quad("") + Quad("")), 2u);
  struct Case {
    std::string text;
    const char* why;
  } const bad[] = {
      {Quad("", 5), "more than four corners"},
      {Quad("", 3), "fewer than four"},
      {"<Occluder><Point local_hex=''/><Point local_hex='0 0 0'/><Point local_hex='0 0 0'/><Point local_hex='0 0 "
       "0'/></Occluder>",
       "an empty corner"},
  };
  for (const Case& c : bad) {
    // The cases expect the same message, so an uncleared log would let one pass on the error of
    // the case before it.
    log.Clear();
    EXPECT_EQ(Read("<Occluders>" + c.text + "</Occluders>"), 0u) << c.why;
    EXPECT_TRUE(log.Has(LOG_ERROR, "occluder 0 of 'test/occluders.xml' is not four corners")) << c.why;
  }
  // A point without the attribute is not a corner.
  const std::string padded = "<Occluder><Point/>" + Quad("").substr(std::strlen("<Occluder >"));
  EXPECT_EQ(Read(padded), 1u);
  EXPECT_EQ(occluders.Count(), 3u);
}

TEST_F(OccluderTest, RemovalCompactsTheArrays) {
  ASSERT_EQ(Read("<Occluders>" + Quad("") + Quad("PosHex='" + Hex3(0, 5, 0) + "'") +
                 Quad("PosHex='" + Hex3(0, 9, 0) + "'") + "</Occluders>"),
            3u);
  const SceneItemHandle second = At(1), third = At(2);
  occluders.RemoveItem(At(0));
  occluders.RunRemovals();
  // A quad takes 64 bytes of vertices and 12 of indices (6 * 2). With the first gone, the third
  // moves from 128 to 64 and from 24 to 12, while its handle stays valid.
  EXPECT_EQ(occluders.Item(second).vertexOffset, 0u);
  EXPECT_EQ(occluders.Item(third).vertexOffset, 64u);
  EXPECT_EQ(occluders.Item(third).indexOffset, 12u);
  EXPECT_EQ(occluders.Item(third).scratchOffset, 64u);
  EXPECT_EQ(occluders.WorldVertices(third)[0].y, 9.0f);
  EXPECT_EQ(occluders.VertexBytes(), 128u);
  EXPECT_EQ(occluders.IndexBytes(), 24u);

  // Replacing the geometry needs the counts it was given.
  OccluderGeometry g;
  const Vec4 v[4] = {Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 1), Vec4(1, 1, 0, 1), Vec4(0, 1, 0, 1)};
  const u16 idx[6] = {0, 1, 2, 2, 3, 0};
  g.vertices = v;
  g.vertexCount = 4;
  g.indices = idx;
  g.indexCount = 6;
  g.localMax = Vec4(1, 1, 0, 0);
  occluders.SetGeometry(second, g);
  EXPECT_EQ(occluders.Indices(second)[1], 1);
  g.indexCount = 3;
  // A death test makes the call in a child process, so this container is unchanged for the checks
  // that follow.
  EXPECT_EXIT(occluders.SetGeometry(second, g), testing::KilledBySignal(SIGILL), "");
  occluders.SetDropLeftovers(true);
  occluders.Clear();
  EXPECT_EQ(occluders.VertexBytes(), 0u);
}

TEST(SceneOccluders, TheLevelFolderFillsTheContainer) {
  TempDir dir;
  dir.Put("data/levels/maps/wall/occluders.xml", "<Occluders>" + Quad("DoubleSided='1'") + "</Occluders>");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  {
    Scene scene(StringView("main"), {});
    scene.Load(StringView("levels/maps/wall/"), -1, nullptr);
    // One element gives two occluders, as '1' sets the double-sided flag.
    EXPECT_EQ(scene.Occluders().Count(), 2u);
    scene.Unload();
    EXPECT_EQ(scene.Occluders().Count(), 0u);
  }
  FileSystem::UnmountAll();
}

}  // namespace
}  // namespace Engine_Renderer_OccluderContainer_test
