// Breakable model descriptions: the file's grammar with its defaults and sums, a file of another root,
// one shared asset per name, and the purge that frees only what no one holds (by event too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/WorldEntities/Services/BreakableModels.h"

namespace Game_CarParts_BreakableModels_test {
namespace breakablemodels_test {

const char* Name(u32 id) { return id ? NameTable::GetText(id) : ""; }

BreakableModel ReadText(const std::string& text) {
  BreakableModel m;
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(text.data(), static_cast<u32>(text.size())));
  m.Read(doc);
  return m;
}

TEST(BreakableModels, ReadsPiecesDebrisDefaultsAndMasses) {
  const BreakableModel m = ReadText(
      "<Other model=\"no\"/>"
      "<BreakableModel model=\"crate\" parts_model=\"crate_parts\" broken_part_ttl=\"4.5\" extra=\"1\">"
      "  <Part model=\"lid\" pos=\"1.5 2\">"
      "    <BrokenPart model=\"lid_a\" mass=\"2.5\"/><BrokenPart model=\"lid_b\"/><BrokenPart mass=\"1\"/>"
      "  </Part>"
      "  <Unknown/>"
      "  <Part model=\"side\" pos=\"-1 0.25 3 9\"/>"
      "  <BrokenPart model=\"dust\" mass=\"100\"/>"
      "</BreakableModel>"
      "<BreakableModel model=\"second\"/>");
  EXPECT_STREQ(Name(m.model), "crate");
  EXPECT_STREQ(Name(m.partsModel), "crate_parts");
  EXPECT_FLOAT_EQ(m.brokenPartTtl, 4.5f);
  ASSERT_EQ(m.parts.Size(), 2u);
  const BreakablePart& lid = m.parts[0];
  EXPECT_STREQ(Name(lid.model), "lid");
  EXPECT_FLOAT_EQ(lid.position[0], 1.5f);
  EXPECT_FLOAT_EQ(lid.position[1], 2.0f);
  EXPECT_FLOAT_EQ(lid.position[2], 0.0f);  // a missing third number
  ASSERT_EQ(lid.brokenParts.Size(), 3u);
  EXPECT_FLOAT_EQ(lid.brokenParts[1].mass, 0.0f);  // no mass weighs 0
  EXPECT_EQ(lid.brokenParts[2].model, 0u);
  EXPECT_FLOAT_EQ(lid.mass, 3.5f);
  // Three numbers at most; a piece without debris weighs nothing.
  EXPECT_FLOAT_EQ(m.parts[1].position[2], 3.0f);
  EXPECT_FLOAT_EQ(m.parts[1].position[3], 0.0f);
  EXPECT_FLOAT_EQ(m.parts[1].mass, 0.0f);
  // The object's own debris is kept apart and left out of the total.
  ASSERT_EQ(m.brokenParts.Size(), 1u);
  EXPECT_STREQ(Name(m.brokenParts[0].model), "dust");
  EXPECT_FLOAT_EQ(m.totalMass, 3.5f);

  const BreakableModel other = ReadText("<Crate model=\"x\"><Part model=\"p\"/></Crate>");
  EXPECT_EQ(other.model, 0u);
  EXPECT_EQ(other.partsModel, 0u);
  EXPECT_TRUE(other.parts.Empty());
  EXPECT_FLOAT_EQ(other.brokenPartTtl, 0.0f);
}

TEST(BreakableModels, SharedPerNameAndPurgedWhenUnheld) {
  TempDir dir;
  dir.Put("props/crate.parts", "<BreakableModel model=\"crate\"><Part model=\"lid\"/></BreakableModel>");
  const std::string name = dir / "props/crate";
  CrackingModelAssetManager& manager = CrackingModelAssetManager::Create();
  {
    BreakableModelRef a = manager.Get(StringView(name.c_str()));
    BreakableModelRef b = manager.Get(StringView(name.c_str()));
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_STREQ(Name(a->model), "crate");
    // A missing file gives an empty description that stays cached.
    BreakableModelRef missing = manager.Get(StringView("no/such/model"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->parts.Empty());
    EXPECT_EQ(manager.CachedCount(), 2u);
    b.Reset();
    manager.Purge();
    EXPECT_EQ(manager.CachedCount(), 2u);  // both still held
  }
  // Nobody holds them now: the purge event frees both, and the file is read again on the next request.
  EventDispatcher::Instance().Dispatch(Event(CrackingModelAssetManager::kPurgeEventType));
  EXPECT_EQ(manager.CachedCount(), 0u);
  dir.Put("props/crate.parts", "<BreakableModel model=\"crate2\"/>");
  {
    BreakableModelRef again = manager.Get(StringView(name.c_str()));
    EXPECT_STREQ(Name(again->model), "crate2");
    EventDispatcher::Instance().Dispatch(Event(20));  // another event type purges nothing
    EXPECT_EQ(manager.CachedCount(), 1u);
  }
  CrackingModelAssetManager::Destroy();
  EXPECT_FALSE(EventDispatcher::Instance().IsSubscribed(&manager, CrackingModelAssetManager::kPurgeEventType));
}

// A file that is missing or does not parse is said once, as a warning, and the empty description kept.
TEST(BreakableModels, UnreadableFilesWarnOnce) {
  TempDir dir;
  dir.Put("props/broken.parts", "<BreakableModel model=\"x\"><Part");
  struct Case {
    const char* name;
  } cases[] = {{"props/missing"}, {"props/broken"}};
  CrackingModelAssetManager& manager = CrackingModelAssetManager::Create();
  for (const Case& c : cases) {
    const std::string name = dir / c.name;
    LogCapture log;
    BreakableModelRef first = manager.Get(StringView(name.c_str()));
    BreakableModelRef second = manager.Get(StringView(name.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get()) << c.name;
    EXPECT_EQ(first->model, 0u) << c.name;
    EXPECT_TRUE(first->parts.Empty()) << c.name;
    u32 warnings = 0;
    for (const auto& line : log.lines)
      if (line.first == LOG_WARNING && line.second.find(name + ".parts") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u) << c.name;
  }
  CrackingModelAssetManager::Destroy();
}

// Holders on several threads take and drop descriptions while others purge: every reference handed out
// stays whole, and once everyone has let go a purge leaves nothing (run under the thread sanitizer too).
TEST(BreakableModels, ReloadsWhileOtherThreadsHoldAndPurge) {
  TempDir dir;
  const char* names[] = {"a", "b", "c"};
  for (const char* n : names)
    dir.Put(std::string("props/") + n + ".parts",
            std::string("<BreakableModel model=\"") + n + "\"><Part><BrokenPart mass=\"2\"/></Part></BreakableModel>");
  CrackingModelAssetManager& manager = CrackingModelAssetManager::Create();
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        const std::string name = dir / (std::string("props/") + names[(i + t) % 3]);
        BreakableModelRef ref = manager.Get(StringView(name.c_str()));
        if (!ref || ref->parts.Size() != 1 || ref->totalMass != 2.0f) ++bad[t];
        if (i % 10 == t) manager.Purge();
      }
    });
  for (std::thread& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
  manager.Purge();
  EXPECT_EQ(manager.CachedCount(), 0u);
  CrackingModelAssetManager::Destroy();
}

// What the cracking entities read: pieces with their place, mass and debris, the object's own debris,
// a preset with no description as none, and holds that keep a description from a purge.
TEST(BreakableModels, ServeTheCrackingEntitiesAsAssets) {
  TempDir dir;
  dir.Put("props/wall.parts",
          "<BreakableModel model=\"frame\" parts_model=\"whole\" broken_part_ttl=\"2\">"
          "  <Part model=\"brick\" pos=\"1 2 3\"><BrokenPart model=\"chip\" mass=\"1.5\"/></Part>"
          "  <BrokenPart model=\"dust\" mass=\"4\"/>"
          "</BreakableModel>");
  CrackingModelAssetManager& manager = CrackingModelAssetManager::Create();
  CrackingAssetService& assets = manager.Assets();
  EXPECT_EQ(assets.Acquire(0), nullptr);
  EXPECT_EQ(assets.Acquire(NameTable::Intern(StringView("no/such/wall"))), nullptr) << "an empty description";
  const std::string name = dir / "props/wall";
  CrackingAssetService::Asset a = assets.Acquire(NameTable::Intern(StringView(name.c_str())));
  ASSERT_NE(a, nullptr);
  const CrackingAssetService::Summary s = assets.Describe(a);
  EXPECT_STREQ(Name(s.model), "frame");
  EXPECT_STREQ(Name(s.partsModel), "whole");
  EXPECT_FLOAT_EQ(s.brokenPartTtl, 2.0f);
  EXPECT_FLOAT_EQ(s.totalMass, 1.5f);
  ASSERT_EQ(s.partCount, 1u);
  const CrackingAssetService::Piece p = assets.PieceAt(a, 0);
  EXPECT_STREQ(Name(p.model), "brick");
  EXPECT_FLOAT_EQ(p.mass, 1.5f);
  EXPECT_FLOAT_EQ(p.position.z, 3.0f);
  ASSERT_EQ(assets.DebrisCount(a, 0), 1u);
  EXPECT_STREQ(Name(assets.DebrisAt(a, 0, 0).model), "chip");
  ASSERT_EQ(assets.DebrisCount(a, CrackingAssetService::kWholeObject), 1u);
  EXPECT_FLOAT_EQ(assets.DebrisAt(a, CrackingAssetService::kWholeObject, 0).mass, 4.0f);
  EXPECT_EQ(assets.DebrisCount(a, 5), 0u) << "no such piece";
  // Held, the description survives a purge; released, it goes.
  manager.Purge();
  EXPECT_EQ(manager.CachedCount(), 1u);
  assets.Release(a);
  manager.Purge();
  EXPECT_EQ(manager.CachedCount(), 0u);
  CrackingModelAssetManager::Destroy();
}

}  // namespace breakablemodels_test
}  // namespace Game_CarParts_BreakableModels_test
