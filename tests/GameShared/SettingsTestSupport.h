// What the settings tests share: JSON to and from Dicts, fixture files, a registry with every storage
// created, and the fixture → report table check.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "Core/Types/Json.h"
#include "GameShared/DataStorage.h"

namespace settingstest {

inline Dict FromJson(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

inline std::string Json(const Dict& d) {
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

inline std::string Fixture(const char* name) { return std::string(DURN_SETTINGS_DATA_DIR) + "/" + name; }

inline Dict ReadFixture(const char* name) {
  std::ifstream in(Fixture(name));
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(s.c_str(), u32(s.size())), d)) << name;
  return d;
}

// A record read from a document and checked: the result and the messages.
template <class T>
std::pair<bool, std::string> CheckDoc(const Dict& doc) {
  T record;
  record.ReadFromDict(doc);
  String errors;
  const bool ok = record.Validate(errors);
  return {ok, std::string(errors.c_str(), errors.Length())};
}

// Every storage registered and created, and dropped again afterwards.
class StoragesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataStorage::Reset();
    RegisterDataStorages();
    DataStorage::CreateAll();
  }
  void TearDown() override { DataStorage::Reset(); }
};

// One fixture through the storage's candidate check: the result and the exact report.
struct FixtureCase {
  const char* key;
  const char* fixture;
  bool ok;
  const char* report;
};

template <size_t N>
void CheckFixtures(const FixtureCase (&cases)[N]) {
  for (const FixtureCase& c : cases) {
    const DataStorageDesc* desc = DataStorage::FindByKey(c.key);
    ASSERT_NE(desc, nullptr) << c.key;
    CheckReport report;
    EXPECT_EQ(desc->validate(ReadFixture(c.fixture), report), c.ok) << c.fixture;
    EXPECT_STREQ(report.c_str(), c.report) << c.fixture;
  }
}

}  // namespace settingstest
