// GeoIP database files of any content: a load either refuses the file and leaves the database as it
// was, or every look-up afterwards lands on a record inside the arrays with a terminated city.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Net/GeoIP.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  geoip::Database db;
  geoip::Reset(db);
  const bool loaded = geoip::LoadFromBytes(db, input, size, "fuzz");
  if (!loaded) {
    Require(db.nodes.size() == 1 && db.records.size() == 3);
    return 0;
  }
  u32 x = 1559363997u;
  for (int i = 0; i < 256; ++i) {
    x = x * 7877u + u32(i);
    const geoip::Record* r = geoip::Lookup(&db, x);
    if (!r) continue;
    const u8* p = reinterpret_cast<const u8*>(r);
    Require(p >= db.records.data() && p + 3 <= db.records.data() + db.records.size());
    const size_t room = db.records.size() - size_t(p - db.records.data()) - 2;
    const void* end = std::memchr(r->city, 0, room);
    Require(end != nullptr);
    Require(size_t(static_cast<const char*>(end) - r->city) <= geoip::kMaxCityLength);
  }
  return 0;
}
