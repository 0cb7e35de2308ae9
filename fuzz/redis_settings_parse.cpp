// Settings texts of any bytes through the Redis settings parser and the log redaction: nothing is read
// outside the text, parsing is repeatable, and the description of the settings carries nothing of the
// password.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Persistence/VesnoRedis/RedisSettings.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 4096) return 0;
  char* text = new char[size ? size : 1];
  std::memcpy(text, input, size);
  const StringView view(text, static_cast<u32>(size));

  RedisSettings a, b;
  const bool ok = ParseRedisSettings(view, a);
  Require(ParseRedisSettings(view, b) == ok && a.Equals(b));
  StaticString1024_t described;
  a.Describe(described);
  StaticString1024_t redacted;
  RedactRedisSettingsText(view, redacted);
  // The description does not depend on the password's text, only on whether there is one.
  RedisSettings other = a;
  if (!other.password.Empty()) other.password = "another password";
  StaticString1024_t otherDescribed;
  other.Describe(otherDescribed);
  Require(described == otherDescribed);
  delete[] text;
  return 0;
}
