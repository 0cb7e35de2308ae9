/*
 * Checks the list of surface type names read from XML, where a name's index is its place among the
 * SurfaceType elements. The list is shared by the tests, so a load must replace whatever the one
 * before it left.
 */
#include "Engine/Physics/SurfaceTypes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Xml/XmlDocument.h"

namespace Engine_Physics_SurfaceTypes_test {
namespace {

u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// A failed ASSERT returns only from this helper, so the caller goes on with the list as it was.
void LoadText(const char* xml) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(xml, strlen(xml)));
  SurfaceTypes::LoadFromDocument(doc);
}

TEST(SurfaceTypes, IndicesFollowTheFileAndEveryLoadStartsAfresh) {
  LoadText(
      "<SurfaceTypes><SurfaceType name='mud'/><Other name='x'/><SurfaceType name='ice'/>"
      "<SurfaceType name='mud' extra='1'/><SurfaceType/></SurfaceTypes>"
      "<SurfaceTypes><SurfaceType name='later'/></SurfaceTypes>");
  // mud is 0, ice 1, the second mud 2 and the nameless one 3: a duplicate still uses up an index.
  ASSERT_EQ(SurfaceTypes::Count(), 4u) << "other elements and the second list are ignored";
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("mud")), 0) << "a duplicate finds the first";
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("ice")), 1);
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("")), 3) << "a missing name takes an index with the empty name";
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("later")), -1);
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("lava")), -1);

  LoadText("<SurfaceTypes><SurfaceType name='a'/><SurfaceType name='b'/></SurfaceTypes>");
  EXPECT_EQ(SurfaceTypes::Count(), 2u);
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("b")), 1);
  // A null name is stored as the empty name, after a and b.
  SurfaceTypes::AddName(nullptr);
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("")), 2);
}

TEST(SurfaceTypes, AFileIsReadAndAMissingOneLeavesTheListEmpty) {
  TempDir dir;
  dir.Put("surface_types.xml", "<SurfaceTypes><SurfaceType name='gravel'/><SurfaceType name='sand'/></SurfaceTypes>");
  const std::string path = dir / "surface_types.xml";
  SurfaceTypes::LoadFrom(StringView(path.c_str()));
  EXPECT_EQ(SurfaceTypes::Count(), 2u);
  EXPECT_EQ(SurfaceTypes::IndexOf(Id("sand")), 1);
  // Two names are loaded at this point, so a count of 0 proves that a failed load clears them.
  const std::string missing = dir / "none.xml";
  SurfaceTypes::LoadFrom(StringView(missing.c_str()));
  EXPECT_EQ(SurfaceTypes::Count(), 0u);
  LoadText("<Other/>");
  EXPECT_EQ(SurfaceTypes::Count(), 0u);
}

}  // namespace
}  // namespace Engine_Physics_SurfaceTypes_test
