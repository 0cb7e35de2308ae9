// The GeoIP database: IPv4 address -> {country code, city}. A binary tree over the address bits kept
// as two flat arrays, so that it is written to and read from "geo.gbin" in one piece.
//
// nodes[i] = {branch for a 0 bit, branch for a 1 bit}: > 0 the next node, < 0 a leaf (the record at
// byte offset -v of `records`), 0 nothing. Node 0 is the root; record offset 0 is a sentinel no leaf
// can reach. One database per process (`Get`), main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

namespace geoip {

constexpr u8 BINARY_TREE_VERSION = 162;
constexpr u32 kMaxCityLength = 128;
constexpr const char* kBinaryFileName = "geo.gbin";

struct Node {
  i32 child[2];
};

// Lives inside `records`: two code letters, the city text and its terminator.
struct Record {
  char countryCode[2];
  char city[1];
};

struct Database {
  std::vector<Node> nodes;
  std::vector<u8> records;
  String pendingPath;  // loaded on the next look-up when set
};

// Creates the process's database when there is none.
void Create();
void Destroy();
// The process's database, or null.
Database* Get();
// A fresh database: the root without branches and the sentinel record "!!".
void Reset(Database& db);

// Address in host order; null when no network of the tree holds it (or `db` is null).
const Record* Lookup(Database* db, u32 address);
// `countryCode` must be two characters and `city` at most 128 (traps otherwise).
const Record* AddRecord(Database& db, StringView countryCode, StringView city);
// The offset of a record returned by AddRecord, for a leaf value (-offset).
i32 RecordOffset(const Database& db, const Record* record);

// Loads a file; the database changes only when the whole file was read and every branch and record
// offset in it lies inside the file's arrays.
bool LoadFromBinary(Database& db, StringView path);
bool SaveToBinary(const Database& db, StringView path = StringView(kBinaryFileName));
// The file's bytes, checked; the same rules as LoadFromBinary.
bool LoadFromBytes(Database& db, const u8* bytes, u64 size, StringView where);

// The country-to-region table: two-letter country codes (the two bytes as a little-endian u16, as a
// record holds them) to a service region number. Null until the service code that owns the regions
// installs one; the table stays the installer's.
struct CountryRegion {
  u16 countryCode;
  i32 region;
};
void SetCountryRegionTable(const CountryRegion* entries, u32 count);
const CountryRegion* CountryRegionTable(u32* count);
u16 CountryCode16(const char (&code)[2]);
// The region of the first entry with the code; 0 when none has it.
i32 RegionOfCountry(u16 countryCode);

}  // namespace geoip
