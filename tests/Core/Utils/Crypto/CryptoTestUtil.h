// Shared helpers of the crypto tests: hex text, seeded random bytes and the readers of the published
// vector files that Debian's python3-cryptography-vectors installs.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/Types.h"

namespace CryptoTest {

using Bytes = std::vector<u8>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    EXPECT_TRUE(hi >= 0 && lo >= 0) << "bad hex: " << hex;
    out.push_back(u8(hi * 16 + lo));
  }
  return out;
}

inline std::string ToHex(const u8* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline Bytes RandomBytes(std::mt19937_64& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = u8(rng());
  return b;
}

constexpr const char* kVectorRoot = "/usr/lib/python3/dist-packages/cryptography_vectors/";

// One record of a "KEY = VALUE" file: the fields up to the next blank line. The last "[...]" header
// seen is kept under "SECTION".
using Record = std::map<std::string, std::string>;

// Reads the file below the vector root. A missing file is a test failure with a clear message, never
// a silent pass.
inline std::vector<Record> ReadVectorFile(const std::string& relative) {
  std::vector<Record> records;
  const std::string path = std::string(kVectorRoot) + relative;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "vector file missing: " << path << " (install the Debian package python3-cryptography-vectors)";
    return records;
  }
  std::string line, section;
  Record current;
  auto flush = [&] {
    if (!current.empty()) {
      current["SECTION"] = section;
      records.push_back(current);
      current.clear();
    }
  };
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = line;
      continue;
    }
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    current[line.substr(0, eq)] = line.substr(eq + 3);
  }
  flush();
  EXPECT_FALSE(records.empty()) << "no records in " << path;
  return records;
}

// Plain lines of a file below the vector root (same missing-file rule).
inline std::vector<std::string> ReadVectorLines(const std::string& relative) {
  std::vector<std::string> lines;
  const std::string path = std::string(kVectorRoot) + relative;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "vector file missing: " << path << " (install the Debian package python3-cryptography-vectors)";
    return lines;
  }
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << "no lines in " << path;
  return lines;
}

// The message of a hash record: "Len" counts bits, and "Msg = 00" stands for the empty message.
inline Bytes RecordMessage(const Record& r) {
  Bytes msg = FromHex(r.at("Msg"));
  msg.resize(std::stoul(r.at("Len")) / 8);
  return msg;
}

}  // namespace CryptoTest
