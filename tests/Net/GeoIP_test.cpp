/*
 * Checks the binary tree that maps IPv4 addresses to country and city records: look-up, saving,
 * loading, refusal of damaged files, loading on demand, and the console command that converts a
 * database. Files are built byte by byte, so the stored layout is pinned independently of the code
 * that saves it. A look-up walks the address from its top bit; a positive child is the index of
 * the next node, a negative one is the negated offset of a record, and zero means nothing is
 * known. Reset comes before any other use of a database here, since it sets up the root node and
 * the sentinel record.
 */
#include "Net/GeoIP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Core/FileSystem/FileSystem.h"
#include "NetTestSupport.h"

namespace Net_GeoIP_test {
namespace {

// The stream closes when the function returns, so the bytes are on disk before a loader opens the
// path. Binary mode keeps them untranslated.
void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Low byte first whatever the host's byte order is: 0x01020304 is stored as 04 03 02 01.
void PutLE32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; ++i) v.push_back(u8(x >> (8 * i)));
}

// A database file made by hand in the stored form: header, nodes, records.
std::vector<u8> MakeFile(const std::vector<geoip::Node>& nodes, const std::vector<u8>& records) {
  // The header is 9 bytes: the version, the number of nodes and the number of record bytes. Each
  // node then takes 8 bytes.
  std::vector<u8> f{geoip::BINARY_TREE_VERSION};
  PutLE32(f, u32(nodes.size()));
  PutLE32(f, u32(records.size()));
  for (const auto& n : nodes) {
    // The cast keeps the bit pattern of a negative child, so -3 is stored as FD FF FF FF.
    PutLE32(f, u32(n.child[0]));
    PutLE32(f, u32(n.child[1]));
  }
  f.insert(f.end(), records.begin(), records.end());
  return f;
}

// The country code has no terminator of its own, hence the explicit length of 2; the city is read
// up to its zero.
std::string Text(const geoip::Record* r) { return r ? std::string(r->countryCode, 2) + "/" + r->city : "null"; }

u32 Ip(u32 a, u32 b, u32 c, u32 d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(GeoIP, NewDatabaseFindsNothingAndSavesTwentyBytes) {
  NetTest::TempDir dir;
  geoip::Database db;
  geoip::Reset(db);
  for (u32 a : {0u, 0x7F000001u, 0xFFFFFFFFu}) EXPECT_EQ(geoip::Lookup(&db, a), nullptr);
  const std::string path = dir.File("geo.gbin");
  ASSERT_TRUE(geoip::SaveToBinary(db, StringView(path.c_str())));
  // The 20 bytes are 9 of header (one node, three record bytes), 8 for the root's two zero
  // children and 3 for the sentinel record.
  const std::vector<u8> expected = {0xA2, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '!', '!', 0};
  EXPECT_EQ(NetTest::FileBytes(path), expected);
}

TEST(GeoIP, LooksUpNetworksOfAFileInTheStoredForm) {
  // Records: sentinel "!!" (0), "US"+"Boston" at 3, "RU"+"Yekaterinburg" at 12.
  std::vector<u8> records = {'!', '!', 0};
  // The +1 copies the terminator too. "USBoston" takes 9 bytes with it, which puts the next record
  // at 3 + 9 = 12.
  for (const char* r : {"USBoston", "RUYekaterinburg"}) records.insert(records.end(), r, r + std::strlen(r) + 1);
  // Root: 1-bit branch -> the /1 record at 3 (128.0.0.0 and up); 0-bit -> node 1.
  // Node 1 (0x): 1-bit -> node 2 (01x), 0-bit -> nothing. Node 2: 0-bit -> RU (010x = 64.0.0.0/3).
  const std::vector<geoip::Node> nodes = {{{1, -3}}, {{0, 2}}, {{-12, 0}}};
  NetTest::TempDir dir;
  const std::string path = dir.File("geo.gbin");
  WriteBytes(path, MakeFile(nodes, records));
  geoip::Database db;
  geoip::Reset(db);
  ASSERT_TRUE(geoip::LoadFromBinary(db, StringView(path.c_str())));
  const struct {
    u32 address;
    const char* record;
  } cases[] = {
      {Ip(128, 0, 0, 0), "US/Boston"},
      {Ip(255, 255, 255, 255), "US/Boston"},
      {Ip(92, 242, 1, 157), "RU/Yekaterinburg"},
      {Ip(64, 0, 0, 0), "RU/Yekaterinburg"},
      {Ip(95, 255, 255, 255), "RU/Yekaterinburg"},
      {Ip(96, 0, 0, 0), "null"},
      {Ip(63, 255, 255, 255), "null"},
      {Ip(0, 0, 0, 0), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(geoip::Lookup(&db, c.address)), c.record) << std::hex << c.address;
  // 'R' 'U' read as a little-endian u16.
  const geoip::Record* ru = geoip::Lookup(&db, Ip(92, 242, 1, 157));
  u16 code;
  // 'R' is 0x52 and 'U' is 0x55, which gives 0x5552 = 21842. The copy avoids reading a u16 through
  // a char pointer.
  std::memcpy(&code, ru->countryCode, 2);
  EXPECT_EQ(code, 21842);
}

TEST(GeoIP, AddedRecordsSaveAndLoadBack) {
  geoip::Database db;
  geoip::Reset(db);
  const i32 at = geoip::RecordOffset(db, geoip::AddRecord(db, "DE", "Berlin"));
  EXPECT_EQ(at, 3);
  // A child refers to a record by its negated offset. The first added record lies right behind the
  // 3-byte sentinel, so the child becomes -3 and covers the addresses whose top bit is 0.
  db.nodes[0].child[0] = -at;
  NetTest::TempDir dir;
  const std::string path = dir.File("sub/geo.gbin");
  ASSERT_TRUE(geoip::SaveToBinary(db, StringView(path.c_str())));
  geoip::Database back;
  geoip::Reset(back);
  ASSERT_TRUE(geoip::LoadFromBinary(back, StringView(path.c_str())));
  EXPECT_EQ(Text(geoip::Lookup(&back, Ip(1, 2, 3, 4))), "DE/Berlin");
  EXPECT_EQ(geoip::Lookup(&back, Ip(200, 2, 3, 4)), nullptr);
}

TEST(GeoIP, RefusedFilesLeaveTheDatabaseAsItWas) {
  // These records take 11 bytes, so 3 is the start of a record and 11 is the first offset past the
  // end.
  std::vector<u8> records = {'!', '!', 0, 'F', 'R', 'P', 'a', 'r', 'i', 's', 0};
  const std::vector<u8> good = MakeFile({{{-3, 0}}}, records);
  std::vector<u8> badVersion = good;
  badVersion[0] = 0xA1;
  std::vector<u8> shortRead(good.begin(), good.end() - 1);
  std::vector<u8> hugeClaim = good;
  // A count of 0xFFFFFFFF nodes at 8 bytes each does not fit in 32 bits. The size has to be
  // refused as a false claim, not wrapped into a small one.
  hugeClaim[1] = hugeClaim[2] = hugeClaim[3] = hugeClaim[4] = 0xFF;
  const std::vector<u8> branchOut = MakeFile({{{5, 0}}}, records);
  const std::vector<u8> recordOut = MakeFile({{{-11, 0}}}, records);
  const std::vector<u8> unterminated = MakeFile({{{-3, 0}}}, {'!', '!', 0, 'F', 'R', 'P'});
  // The most negative value has no positive counterpart in 32 bits, so negating it cannot yield a
  // usable offset.
  const std::vector<u8> minBranch = MakeFile({{{INT32_MIN, 0}}}, records);
  const struct {
    const char* what;
    std::vector<u8> bytes;
    const char* message;
  } cases[] = {
      {"version", badVersion, "header.version != BINARY_TREE_VERSION"},
      {"short", shortRead, "claims"},
      {"huge", hugeClaim, "claims"},
      {"header only", std::vector<u8>(good.begin(), good.begin() + 5), "shorter than its header"},
      {"node index", branchOut, "outside the file"},
      {"record offset", recordOut, "outside the file"},
      {"unterminated city", unterminated, "outside the file"},
      {"most negative", minBranch, "outside the file"},
  };
  NetTest::TempDir dir;
  for (const auto& c : cases) {
    geoip::Database db;
    geoip::Reset(db);
    // The database gets a record of its own before the bad load. Finding Osaka afterwards shows
    // that nothing was replaced or half loaded.
    geoip::AddRecord(db, "JP", "Osaka");
    db.nodes[0].child[1] = -3;
    const std::string path = dir.File("bad.gbin");
    WriteBytes(path, c.bytes);
    NetTest::LogCatcher log;
    EXPECT_FALSE(geoip::LoadFromBinary(db, StringView(path.c_str()))) << c.what;
    EXPECT_EQ(log.Count(LOG_ERROR, c.message), 1) << c.what;
    EXPECT_EQ(Text(geoip::Lookup(&db, 0x80000000u)), "JP/Osaka") << c.what;
    EXPECT_EQ(db.nodes.size(), 1u) << c.what;
  }
  geoip::Database db;
  geoip::Reset(db);
  EXPECT_FALSE(geoip::LoadFromBinary(db, StringView(dir.File("missing.gbin").c_str())));
}

TEST(GeoIP, PendingPathIsLoadedOnceOnTheNextLookup) {
  NetTest::TempDir dir;
  const std::string path = dir.File("geo.gbin");
  std::vector<u8> records = {'!', '!', 0, 'F', 'R', 'P', 'a', 'r', 'i', 's', 0};
  // Both children of the root point to the same record, so any address finds it once the file has
  // been loaded.
  WriteBytes(path, MakeFile({{{-3, -3}}}, records));
  geoip::Database db;
  geoip::Reset(db);
  db.pendingPath = String(path.c_str());
  NetTest::LogCatcher log;
  EXPECT_EQ(Text(geoip::Lookup(&db, 7)), "FR/Paris");
  EXPECT_EQ(log.Count(LOG_INFO, "GeoIP: lazy-loading from " + path), 1);
  EXPECT_TRUE(db.pendingPath.Empty());
  // A failed load empties it too.
  geoip::Reset(db);
  db.pendingPath = String(dir.File("missing.gbin").c_str());
  EXPECT_EQ(geoip::Lookup(&db, 7), nullptr);
  EXPECT_TRUE(db.pendingPath.Empty());
}

TEST(GeoIP, ProcessDatabase) {
  // Another test in the process may have left a database behind, so this one starts by removing
  // it.
  geoip::Destroy();
  EXPECT_EQ(geoip::Get(), nullptr);
  EXPECT_EQ(geoip::Lookup(geoip::Get(), 1), nullptr);
  geoip::Create();
  geoip::Database* db = geoip::Get();
  ASSERT_NE(db, nullptr);
  geoip::Create();
  // A second Create keeps the existing database, so pointers taken earlier stay valid.
  EXPECT_EQ(geoip::Get(), db);
  geoip::Destroy();
  EXPECT_EQ(geoip::Get(), nullptr);
}

}  // namespace

namespace {

TEST(GeoIP, ConvertCommandWritesAndRereadsAnEmptyDatabase) {
  NetTest::EnsureConsoleRegistry();
  NetTest::TempDir dir;
  const FilePath previous = FileSystem::PrimaryFolder();
  // The command works in the primary folder. Pointing that at the temporary directory keeps its
  // output away from real data.
  FileSystem::SetPrimaryFolder(StringView(dir.Path().c_str()));
  NetTest::LogCatcher log;
  CmdSystem::ExecuteLine("GeoIP.ConvertDB");
  FileSystem::SetPrimaryFolder(previous.View());
  // No reader of the source format: the empty tree is saved (20 bytes), read back, and the check
  // look-up reports that it found nothing.
  EXPECT_EQ(log.Count(LOG_ERROR, "No libmaxminddb!"), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "GeoIp loaded in "), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "GeoIp saved to gbin in "), 1);
  EXPECT_EQ(log.Count(LOG_INFO, "GeoIp loaded from gbin in "), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "the check look-up of 92.242.1.157"), 1);
  // The timing run is skipped when the check look-up finds nothing.
  EXPECT_EQ(log.CountAny("10000 lookups took"), 0);
  EXPECT_EQ(NetTest::FileBytes(dir.File("geo.gbin")).size(), 20u);
  ASSERT_NE(geoip::Get(), nullptr);
  EXPECT_EQ(geoip::Lookup(geoip::Get(), 0x5CF2019Du), nullptr);
  geoip::Destroy();
}

}  // namespace
}  // namespace Net_GeoIP_test
