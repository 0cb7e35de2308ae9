#include "Net/GeoIP.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "Core/Base/Assert.h"
#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"

namespace geoip {

namespace {

constexpr u32 kHeaderBytes = 9;

std::unique_ptr<Database> g_database;
const CountryRegion* g_countryRegions = nullptr;
u32 g_countryRegionCount = 0;

bool ValidRecordOffset(const std::vector<u8>& records, u32 offset) {
  if (u64(offset) + 3 > records.size()) return false;
  const u64 end = std::min<u64>(records.size(), u64(offset) + 2 + kMaxCityLength + 1);
  return std::memchr(records.data() + offset + 2, 0, size_t(end - offset - 2)) != nullptr;
}

bool ValidBranch(const Database& db, i32 v) {
  if (v > 0) return u32(v) < db.nodes.size();
  if (v == 0) return true;
  if (v == INT32_MIN) return false;
  return ValidRecordOffset(db.records, u32(-v));
}

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

void Reset(Database& db) {
  db.nodes.clear();
  db.nodes.reserve(512);
  db.nodes.push_back(Node{{0, 0}});
  db.records.clear();
  db.records.reserve(1024);
  db.records.assign({'!', '!', 0});
  db.pendingPath.Clear();
}

void Create() {
  if (g_database) return;
  g_database = std::make_unique<Database>();
  Reset(*g_database);
}

void Destroy() { g_database.reset(); }

Database* Get() { return g_database.get(); }

const Record* Lookup(Database* db, u32 address) {
  if (!db) return nullptr;
  if (!db->pendingPath.Empty()) {
    String path = db->pendingPath;
    db->pendingPath.Clear();
    CORE_LOG(LOG_INFO, "GeoIP: lazy-loading from %s", path.c_str());
    LoadFromBinary(*db, path.View());
  }
  if (db->nodes.empty()) return nullptr;
  u32 node = 0;
  for (i32 bit = 31; bit >= 0; --bit) {
    const i32 v = db->nodes[node].child[(address >> bit) & 1];
    if (v > 0) {
      node = u32(v);
      continue;
    }
    if (v == 0) return nullptr;
    return reinterpret_cast<const Record*>(db->records.data() + u32(-v));
  }
  return nullptr;
}

const Record* AddRecord(Database& db, StringView countryCode, StringView city) {
  CORE_CHECK(countryCode.len == 2);
  CORE_CHECK(city.len <= kMaxCityLength);
  CORE_CHECK(db.records.size() + 3 + city.len < u64(INT32_MAX));
  const size_t at = db.records.size();
  db.records.resize(at + 3 + city.len);
  u8* p = db.records.data() + at;
  std::memcpy(p, countryCode.ptr, 2);
  if (city.len) std::memcpy(p + 2, city.ptr, city.len);
  p[2 + city.len] = 0;
  return reinterpret_cast<const Record*>(db.records.data() + at);
}

void SetCountryRegionTable(const CountryRegion* entries, u32 count) {
  g_countryRegions = entries;
  g_countryRegionCount = entries ? count : 0;
}

const CountryRegion* CountryRegionTable(u32* count) {
  if (count) *count = g_countryRegionCount;
  return g_countryRegions;
}

u16 CountryCode16(const char (&code)[2]) { return u16(u8(code[0]) | u16(u8(code[1])) << 8); }

i32 RegionOfCountry(u16 countryCode) {
  for (u32 i = 0; i < g_countryRegionCount; ++i)
    if (g_countryRegions[i].countryCode == countryCode) return g_countryRegions[i].region;
  return 0;
}

i32 RecordOffset(const Database& db, const Record* record) {
  const u8* p = reinterpret_cast<const u8*>(record);
  CORE_CHECK(p >= db.records.data() && p < db.records.data() + db.records.size());
  return i32(p - db.records.data());
}

bool LoadFromBytes(Database& db, const u8* bytes, u64 size, StringView where) {
  if (size == 0) return false;
  if (bytes[0] != BINARY_TREE_VERSION) {
    CORE_LOG(LOG_ERROR, "geoip::LoadFromBinary(): header.version != BINARY_TREE_VERSION (%.*s)", int(where.len),
             where.ptr);
    return false;
  }
  if (size < kHeaderBytes) {
    CORE_LOG(LOG_ERROR, "geoip::LoadFromBinary(): %.*s is shorter than its header", int(where.len), where.ptr);
    return false;
  }
  const u32 n = LittleEndian::Load32(bytes + 1), r = LittleEndian::Load32(bytes + 5);
  if (u64(n) * 8 + r + kHeaderBytes != size || n == 0) {
    CORE_LOG(LOG_ERROR,
             "geoip::LoadFromBinary(): %.*s holds %llu bytes, its header claims %u nodes and %u record bytes",
             int(where.len), where.ptr, (unsigned long long)size, n, r);
    return false;
  }
  Database loaded;
  loaded.nodes.resize(n);
  std::memcpy(loaded.nodes.data(), bytes + kHeaderBytes, size_t(n) * 8);
  loaded.records.assign(bytes + kHeaderBytes + u64(n) * 8, bytes + size);
  for (u32 i = 0; i < n; ++i) {
    for (i32 v : loaded.nodes[i].child) {
      if (!ValidBranch(loaded, v)) {
        CORE_LOG(LOG_ERROR, "geoip::LoadFromBinary(): %.*s: node %u has the branch %d outside the file", int(where.len),
                 where.ptr, i, v);
        return false;
      }
    }
  }
  db.nodes.swap(loaded.nodes);
  db.records.swap(loaded.records);
  return true;
}

bool LoadFromBinary(Database& db, StringView path) {
  u8* bytes = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &bytes, &size)) return false;
  const bool ok = LoadFromBytes(db, bytes, size, path);
  GlobalHeap::Free(bytes);
  return ok;
}

bool SaveToBinary(const Database& db, StringView path) {
  FileHandle file = FileSystem::OpenFile(path, 1);
  if (!file) return false;
  u8 header[kHeaderBytes];
  header[0] = BINARY_TREE_VERSION;
  const u32 n = u32(db.nodes.size()), r = u32(db.records.size());
  std::memcpy(header + 1, &n, 4);
  std::memcpy(header + 5, &r, 4);
  bool ok = file.Write(header, kHeaderBytes) == kHeaderBytes;
  ok = ok && file.Write(db.nodes.data(), n * 8) == n * 8;
  ok = ok && file.Write(db.records.data(), r) == r;
  return file.Flush() && ok;
}

namespace {

void ConvertDB(const CmdArgs&) {
  Destroy();
  Create();
  auto t = std::chrono::steady_clock::now();
  // Nothing here reads the GeoIP2 City format ("GeoIP2-City.mmdb"): the tree stays empty.
  CORE_LOG(LOG_ERROR, "No libmaxminddb!");
  CORE_LOG(LOG_INFO, "GeoIp loaded in %.3f ms", MsSince(t));
  t = std::chrono::steady_clock::now();
  SaveToBinary(*Get());
  CORE_LOG(LOG_INFO, "GeoIp saved to gbin in %.3f ms", MsSince(t));
  Destroy();
  Create();
  t = std::chrono::steady_clock::now();
  LoadFromBinary(*Get(), kBinaryFileName);
  CORE_LOG(LOG_INFO, "GeoIp loaded from gbin in %.3f ms", MsSince(t));
  const Record* check = Lookup(Get(), 0x5CF2019Du);
  if (!check || std::memcmp(check->countryCode, "RU", 2) != 0 || std::strcmp(check->city, "Yekaterinburg") != 0) {
    CORE_LOG(LOG_ERROR, "GeoIP.ConvertDB: the check look-up of 92.242.1.157 did not give RU, Yekaterinburg");
    return;
  }
  u32 x = 1559363997u;
  const Record* last = nullptr;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) {
    x *= 7877u;
    last = Lookup(Get(), x);
  }
  const double ms = MsSince(t);
  CORE_LOG(LOG_INFO, "10000 lookups took %.5f ms, last country - %.2s%s", ms, last ? last->countryCode : "",
           last ? last->city : "");
}

ConsoleCommand cmd_convertDB("GeoIP.ConvertDB", ConvertDB);

}  // namespace

}  // namespace geoip
