#include "Core/Guid.h"

#include <cstdio>

GuidText Guid::ToString(const Guid& g) {
  GuidText t;
  const u8* b = g.bytes;
  t.Format("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5],
           b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return t;
}

Guid Guid::FromString(StringView text) {
  Guid g;
  if (text.len != 36 || !text.ptr) return g;
  // Always parse a terminated copy: a view carries no promise about the byte after it.
  char buf[37];
  std::memcpy(buf, text.ptr, 36);
  buf[36] = 0;
  unsigned f[16];
  int used = 0;
  int n = std::sscanf(buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X%n", &f[0], &f[1],
                      &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14],
                      &f[15], &used);
  // Every character must belong to the form, else a stray one at the end would pass as a short field.
  if (n != 16 || used != 36) return g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<u8>(f[i] & 0xFF);
  return g;
}
