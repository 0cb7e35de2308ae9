// Little-endian fields of the file and wire formats that are written and read byte by byte, whatever
// the machine's own order.
#pragma once
#include <cstring>
#include <vector>

#include "Core/Base/Types.h"

namespace LittleEndian {

inline u16 Load16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline u32 Load32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline u64 Load64(const u8* p) { return u64(Load32(p)) | u64(Load32(p + 4)) << 32; }
inline f32 LoadF32(const u8* p) {
  const u32 bits = Load32(p);
  f32 v;
  std::memcpy(&v, &bits, 4);
  return v;
}

inline void Put16(std::vector<u8>& v, u16 x) { v.insert(v.end(), {u8(x), u8(x >> 8)}); }
inline void Put32(std::vector<u8>& v, u32 x) { v.insert(v.end(), {u8(x), u8(x >> 8), u8(x >> 16), u8(x >> 24)}); }

}  // namespace LittleEndian
