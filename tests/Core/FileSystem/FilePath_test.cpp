#include "Core/Text/FilePath.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"

namespace Core_FileSystem_FilePath_test {
namespace {

std::string Norm(const char* in) {
  FilePath p(in);
  p.Normalize();
  return p.c_str();
}

TEST(FilePath, NormalizeRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b/../c", "a/c"},
      {"a/./b", "a/b"},
      {"./a/./b", "./a/b"},                // a first "." stays
      {"/a/b/..", "/a"},                   // leading separator kept
      {"\\\\srv\\x\\..\\y", "\\\\srv/y"},  // leading separators kept as they were
      {"../../a/b/../c", "../../a/c"},     // leading ".." remain
      {"a/../..", "a/../.."},              // nothing left to remove: unchanged
      {"a/b/../../../c", "a/b/../../../c"},
      {"a\\\\b//c", "a\\\\b//c"},  // nothing dropped: exactly as it was
      {"a/..", ""},
      {"x/y/./", "x/y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Norm(c.in), c.out) << c.in;
}

TEST(FilePath, JoinAndAppendRules) {
  EXPECT_STREQ(PathJoin("a", "b").c_str(), "a/b");
  EXPECT_STREQ(PathJoin("a/", "b").c_str(), "a/b");
  EXPECT_STREQ(PathJoin("a\\", "/b").c_str(), "a\\b");
  EXPECT_STREQ(PathJoin("a", "//b").c_str(), "a//b");  // only one separator of the part is dropped
  EXPECT_STREQ(PathJoin("", "/b").c_str(), "b");
  EXPECT_STREQ(PathJoinFixed(FilePath("x"), "y").c_str(), "x/y");
  EXPECT_STREQ(FilePath::Join("x", "").c_str(), "x/");

  // Cut at 260; the source may lie inside the path itself.
  FilePath p(std::string(250, 'a').c_str());
  p.AppendPath(StringView(p.c_str(), 20));
  EXPECT_EQ(p.Length(), kMaxPath);
  EXPECT_EQ(p[250], '/');
  EXPECT_EQ(p[259], 'a');
}

TEST(FilePath, ExtensionReplaceAndNames) {
  struct Case {
    const char* in;
    const char* ext;
    const char* out;
  } cases[] = {
      {"a/b.txt", "xml", "a/b.xml"},        {"a/b.txt", ".xml", "a/b.xml"}, {"a.d/b", "xml", "a.d/b.xml"},
      {"a/b.tar.gz", "zst", "a/b.tar.zst"}, {"a/b.txt", "", "a/b"},
  };
  for (const Case& c : cases) {
    FilePath p(c.in);
    p.SetExtension(c.ext);
    EXPECT_STREQ(p.c_str(), c.out) << c.in << " " << c.ext;
  }
  FilePath r("a/x/b/x");
  r.ReplaceAll("x", "yy");
  EXPECT_STREQ(r.c_str(), "a/yy/b/yy");
  r.ReplaceAll("", "z");  // nothing to search: unchanged
  EXPECT_STREQ(r.c_str(), "a/yy/b/yy");
  FilePath big(std::string(200, 'x').c_str());
  big.ReplaceAll("x", "ab");
  EXPECT_EQ(big.Length(), kMaxPath);

  EXPECT_EQ(PathBaseName("dir.v1/file.name.ext").sv(), "file.name");
  EXPECT_EQ(PathBaseName("dir\\file").sv(), "file");
  EXPECT_EQ(PathBaseName("noext").sv(), "noext");
  EXPECT_TRUE(IsPathSeparatorOrDot('.') && IsPathSeparatorOrDot('/') && IsPathSeparatorOrDot('\\'));
  EXPECT_FALSE(IsPathSeparatorOrDot('a'));
}

TEST(FilePath, CreateParentDirectories) {
  TempDir dir;
  std::string target = dir / "one/two\\three/file.txt";
  EXPECT_EQ(FilePath::CreateParentDirectories(SV(target)), FilePath::kCreated);
  EXPECT_TRUE(FileSystem::IsDirectory(SV(dir / "one/two/three")));
  EXPECT_FALSE(PathExists(SV(target)));  // the last element is not created

  EXPECT_EQ(FilePath::CreateDirectories(SV(dir / "p/q")), FilePath::kCreated);
  EXPECT_TRUE(FileSystem::IsDirectory(SV(dir / "p/q")));

  // A file in the way makes it fail; a path of 260 characters creates nothing.
  dir.Put("blocker", "x");
  EXPECT_EQ(FilePath::CreateParentDirectories(SV(dir / "blocker/sub/f")), FilePath::kCreateFailed);
  std::string longPath = dir / (std::string("long/") + std::string(kMaxPath, 'z'));
  EXPECT_EQ(FilePath::CreateParentDirectories(SV(longPath)), FilePath::kTooLong);
  EXPECT_FALSE(PathExists(SV(dir / "long")));
}

}  // namespace
}  // namespace Core_FileSystem_FilePath_test
