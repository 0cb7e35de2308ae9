/*
 * Converts Guids to text and back and checks that bytes are written in memory order, that both
 * letter cases are read, and that malformed text gives the null Guid instead of a partial value.
 * It also covers input that is not NUL-terminated and the length limit of GuidText.
 */
#include "Core/Guid.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace Core_Guid_test {
namespace {

// Each byte equals its own index, so a swapped byte or group shows directly in the text.
Guid Sequential() {
  Guid g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<u8>(i);
  return g;
}

TEST(Guid, TextFormInMemoryOrder) {
  EXPECT_STREQ(Guid::ToString(Sequential()).c_str(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
  EXPECT_EQ(Guid::ToString(Guid()).Length(), 36u);
  EXPECT_EQ(Guid::FromString("00010203-0405-0607-0809-0A0B0C0D0E0F"), Sequential());
  EXPECT_EQ(Guid::FromString("00010203-0405-0607-0809-0a0b0c0d0e0f"), Sequential());
}

TEST(Guid, MalformedTextGivesNull) {
  const char* bad[] = {
      "00010203-0405-0607-0809-0A0B0C0D0E0",    // 35
      "00010203-0405-0607-0809-0A0B0C0D0E0F0",  // 37
      "00010203+0405-0607-0809-0A0B0C0D0E0F",   // wrong separator
      "00010203-0405-0607-0809-0A0B0C0D0E0G",   // not hexadecimal
      "",
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(Guid::FromString(t).IsNull());
  }
}

TEST(Guid, ViewIntoLongerBufferParsesOnlyItsCharacters) {
  // 38 characters, of which the view passes on the first 36.
  std::string longer = "00010203-0405-0607-0809-0A0B0C0D0E0FFF";
  EXPECT_EQ(Guid::FromString(StringView(longer.data(), 36)), Sequential());
  // A heap block of exactly 36 bytes: the parser must not look past it (AddressSanitizer watches).
  char* exact = new char[36];
  std::memcpy(exact, longer.data(), 36);
  EXPECT_EQ(Guid::FromString(StringView(exact, 36)), Sequential());
  delete[] exact;
}

TEST(Guid, RoundTripsRandomValues) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    Guid g;
    for (u8& b : g.bytes) b = static_cast<u8>(rng());
    EXPECT_EQ(Guid::FromString(Guid::ToString(g)), g);
  }
}

TEST(GuidText, FormatCutsAt36) {
  GuidText t;
  // Of the 40 digits given, 36 stay, so the text ends in 5.
  t.Format("%s", "0123456789012345678901234567890123456789");
  EXPECT_EQ(t.Length(), 36u);
  EXPECT_EQ(std::string(t.c_str()), "012345678901234567890123456789012345");
}

}  // namespace
}  // namespace Core_Guid_test
