/*
 * Checks how names become 32-bit ids and how ids lead back to text, length and hash. An id holds
 * the page in its upper 16 bits and the byte offset of the entry in its lower 16. Tests of the
 * layout build a table of their own and call InsertHashed with the table lock held; the others use
 * the static Intern and Get calls, which work on a shared table. The last test covers ids that
 * match no entry.
 */
#include "Core/Containers/NameTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/Containers/Hash.h"
#include "Core/FileSystem/TempDir.h"

namespace Core_Containers_NameTable_test {
TEST(NameTable, EmptyNameIsIdZeroAndMadeAtSetUp) {
  auto table = std::make_unique<NameTable>();
  EXPECT_EQ(table->emptyId, 0u);
  EXPECT_EQ(reinterpret_cast<u32*>(table.get())[0], 0u);  // the first field
  EXPECT_EQ(table->Count(), 1u);
  EXPECT_STREQ(table->Text(0), "");
  EXPECT_EQ(table->Length(0), 0u);
  EXPECT_EQ(table->Hash(0), HashBytes64("", 0));
  u32 out = 99;
  EXPECT_EQ(NameTable::Intern(&out, "", 0), &out);
  EXPECT_EQ(out, NameTable::kEmptyId);
  // Null text counts as the empty name whatever length comes with it.
  NameTable::Intern(&out, nullptr, 5);
  EXPECT_EQ(out, NameTable::kEmptyId);
}

TEST(NameTable, IdsArePageAndOffsetOfPaddedEntries) {
  auto table = std::make_unique<NameTable>();
  LockGuard<CriticalSection> guard(NameTable::Lock());
  // The empty entry takes 12 + 1 bytes, padded to 16.
  u32 id1 = 0;
  // The id is both returned and written through the pointer; the calls below pass null where only
  // the return value is wanted.
  EXPECT_EQ(NameTable::InsertHashed(*table, &id1, "abc", 3, HashBytes64("abc", 3)), 16u);
  EXPECT_EQ(id1, 16u);
  // 12 + 3 + 1 = 16 bytes: the next entry follows at 32.
  u32 id2 = NameTable::InsertHashed(*table, nullptr, "hello", 5, HashBytes64("hello", 5));
  EXPECT_EQ(id2, 32u);
  u32 id3 = NameTable::InsertHashed(*table, nullptr, "x", 1, HashBytes64("x", 1));
  EXPECT_EQ(id3, 32u + 20u);  // 12 + 5 + 1 = 18, padded to 20
  EXPECT_STREQ(table->Text(id2), "hello");
  EXPECT_EQ(table->Length(id2), 5u);
  EXPECT_EQ(table->Hash(id2), HashBytes64("hello", 5));
  // The text sits 12 bytes into the entry, the hash in its first 8.
  u64 stored;
  std::memcpy(&stored, table->Text(id2) - 12, 8);
  EXPECT_EQ(stored, HashBytes64("hello", 5));
  // Same hash: same id, whatever the text (names are not compared).
  EXPECT_EQ(NameTable::InsertHashed(*table, nullptr, "hello", 5, HashBytes64("hello", 5)), id2);
  EXPECT_EQ(NameTable::InsertHashed(*table, nullptr, "other", 5, HashBytes64("hello", 5)), id2);
  // The empty name, "abc", "hello" and "x": the two repeated hashes added no entry.
  EXPECT_EQ(table->Count(), 4u);
}

TEST(NameTable, NewPageWhenAnEntryWouldPassThePageEnd) {
  auto table = std::make_unique<NameTable>();
  LockGuard<CriticalSection> guard(NameTable::Lock());
  std::string name(1000, 'n');
  std::vector<u32> ids;
  for (u32 i = 0; i < 200; ++i) {
    name[0] = static_cast<char>('A' + i % 26);
    // The first two letters count in base 26, which keeps all 200 names distinct: i = 27 starts
    // with "BB".
    name[1] = static_cast<char>('A' + i / 26);
    ids.push_back(NameTable::InsertHashed(*table, nullptr, name.data(), 1000, HashBytes64(name.data(), 1000)));
  }
  // 1000-byte names take 1016 bytes: 64 fit behind the empty entry of page 0 ...
  EXPECT_EQ(ids[63] >> 16, 0u);
  // 12 + 1000 + 1 = 1013 bytes, padded to 1016. The 64th entry ends at 16 + 64 * 1016 = 65040, and
  // one more would end at 66056, past the 65536 bytes an offset can address.
  EXPECT_EQ(ids[63] & 0xFFFF, 16u + 63u * 1016u);
  EXPECT_EQ(ids[64], 1u << 16);  // ... the next starts page 1 at offset 0
  EXPECT_EQ(ids[64 + 64], 2u << 16);
  // Pages 0 to 2 take 64 names each and the last 8 go to page 3.
  EXPECT_EQ(table->PageCount(), 4u);
  for (u32 i = 0; i < 200; ++i) {
    ASSERT_EQ(table->Length(ids[i]), 1000u);
    EXPECT_EQ(table->Text(ids[i])[0], 'A' + static_cast<char>(i % 26));
    EXPECT_EQ(table->Text(ids[i])[1000], 0);
  }
  // The longest name fills a fresh page exactly.
  std::string longest(NameTable::kMaxLength, 'L');
  // The hash is handed in by the caller, so any value not used before, such as 1 here and 2 below,
  // makes a new entry.
  u32 id = NameTable::InsertHashed(*table, nullptr, longest.data(), NameTable::kMaxLength, 1);
  EXPECT_EQ(id & 0xFFFF, 0u);
  EXPECT_EQ(table->Length(id), NameTable::kMaxLength);
  u32 after = NameTable::InsertHashed(*table, nullptr, "z", 1, 2);
  EXPECT_EQ(after, (id & 0xFFFF0000u) + (1u << 16));
}

TEST(NameTable, InternGivesOneIdPerTextAcrossThreads) {
  const u32 a = NameTable::Intern("NameTableTest/Alpha");
  EXPECT_NE(a, NameTable::kEmptyId);
  EXPECT_EQ(NameTable::Intern("NameTableTest/Alpha"), a);
  EXPECT_STREQ(NameTable::GetText(a), "NameTableTest/Alpha");
  EXPECT_EQ(NameTable::GetLength(a), 19u);
  EXPECT_EQ(NameTable::GetHash(a), HashBytes64("NameTableTest/Alpha", 19));
  EXPECT_NE(NameTable::Intern("NameTableTest/alpha"), a);  // case counts

  constexpr int kThreads = 4;
  std::vector<std::vector<u32>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      for (int i = 0; i < 500; ++i) {
        // 7 and 500 share no factor, so each thread meets all 500 names once, in an order shifted
        // by t. The threads therefore compete to add the same names.
        std::string n = "NameTableTest/T" + std::to_string((i * 7 + t) % 500);
        // Each thread appends only to its own inner vector, and the outer one is sized beforehand,
        // so the ids need no lock.
        ids[t].push_back(NameTable::Intern(StringView(n.data(), static_cast<u32>(n.size()))));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<u32> distinct;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < 500; ++i) {
      std::string n = "NameTableTest/T" + std::to_string((i * 7 + t) % 500);
      EXPECT_STREQ(NameTable::GetText(ids[t][i]), n.c_str());
      distinct.insert(ids[t][i]);
    }
  }
  // 2000 lookups must come down to one id per name; a name added twice in a race would raise this
  // number.
  EXPECT_EQ(distinct.size(), 500u);
}

// Ids come from files and peers too: one that is not the start of an entry reads as the empty name,
// and the lookup says so.
TEST(NameTable, IdsThatNameNoEntryReadAsTheEmptyName) {
  auto table = std::make_unique<NameTable>();
  u32 abc = 0;
  {
    LockGuard<CriticalSection> guard(NameTable::Lock());
    NameTable::InsertHashed(*table, &abc, "abc", 3, HashBytes64("abc", 3));
  }
  ASSERT_EQ(abc, 16u);
  EXPECT_TRUE(table->Holds(0));
  EXPECT_TRUE(table->Holds(abc));
  // Only offsets 0 and 16 start an entry. 4 and 20 point inside one, 17 is not a multiple of 4,
  // and 32 is the first free offset. 0x10000010 has a good offset, 16, but on a page that was
  // never made.
  const u32 bad[] = {4,           17,          20,          32,          0x0000FFFCu,
                     0x00010000u, 0x0FFF0000u, 0x10000010u, 0x80000000u, 0xFFFFFFFFu};
  for (u32 id : bad) {
    // A new capture for each id, so the message has to come from the lookups of that id.
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(table->Holds(id)) << id;
    EXPECT_STREQ(table->Text(id), "") << id;
    EXPECT_EQ(table->Length(id), 0u) << id;
    EXPECT_EQ(table->Hash(id), HashBytes64("", 0)) << id;
    EXPECT_TRUE(log.Has(LOG_ERROR, "names no entry")) << id;
  }
  EXPECT_STREQ(table->Text(abc), "abc");

  LogCapture log(LOG_ERROR);
  EXPECT_STREQ(NameTable::GetText(0x0FFF0000u), "");
  EXPECT_EQ(NameTable::GetLength(0xFFFFFFFFu), 0u);
  // The message carries the id as eight hex digits, leading zero included.
  EXPECT_TRUE(log.Has(LOG_ERROR, "0x0fff0000"));
}
}  // namespace Core_Containers_NameTable_test
