// Little-endian fields of the file formats written and read byte by byte (captures, the GeoIP file).
#pragma once
#include <vector>

#include "Core/Base/Types.h"

namespace NetBytes {

inline void PutLE16(std::vector<u8>& v, u16 x) { v.insert(v.end(), {u8(x), u8(x >> 8)}); }
inline void PutLE32(std::vector<u8>& v, u32 x) { v.insert(v.end(), {u8(x), u8(x >> 8), u8(x >> 16), u8(x >> 24)}); }
inline u32 LoadLE32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

}  // namespace NetBytes
