// region_resolve: the region of an address through the GeoIP database and the country-to-region table.
#include "GameShared/RegionResolve.h"

#include <gtest/gtest.h>

#include "Core/FileSystem/TempDir.h"
#include "GameShared/SettingsEnums.h"
#include "Net/GeoIP.h"

namespace GameShared_RegionResolve_test {
namespace {

struct RegionResolveTest : ::testing::Test {
  void SetUp() override {
    geoip::Create();
    geoip::Database& db = *geoip::Get();
    geoip::Reset(db);
    // 0.0.0.0/1 is Germany, 128.0.0.0/1 has no record.
    db.nodes[0].child[0] = -geoip::RecordOffset(db, geoip::AddRecord(db, "DE", "Berlin"));
  }
  void TearDown() override {
    geoip::SetCountryRegionTable(nullptr, 0);
    geoip::Destroy();
  }
  std::vector<std::string> Run(const char* line) {
    LogCapture log;
    RegionResolveCommand(CmdArgs(StringView(line)));
    std::vector<std::string> out;
    for (auto& l : log.lines) out.push_back(l.second);
    return out;
  }
};

TEST_F(RegionResolveTest, PrintsTheRegionOfTheAddressCountry) {
  static const geoip::CountryRegion table[] = {
      {geoip::CountryCode16({'R', 'U'}), AUTH_REGION_RU},
      {geoip::CountryCode16({'D', 'E'}), AUTH_REGION_EU},
      {geoip::CountryCode16({'D', 'E'}), AUTH_REGION_US},  // the first entry of a code wins
  };
  // Without a table nothing is printed, whatever the argument.
  EXPECT_TRUE(Run("region_resolve 10.1.2.3").empty());
  geoip::SetCountryRegionTable(table, 3);
  struct Case {
    const char* line;
    const char* printed;  // empty: nothing
  } cases[] = {
      {"region_resolve", "Usage: /region_resolve <host>\n"},
      {"region_resolve 10.1.2.3:27015", "Region for '10.1.2.3:27015': EU, countryCode 'DE'"},
      {"region_resolve 200.1.2.3", "Region for '200.1.2.3': UNKNOWN, countryCode ''"},  // no record
      {"region_resolve 0.0.0.0", ""},                                                   // the zero address
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = Run(c.line);
    if (!*c.printed) {
      EXPECT_TRUE(lines.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0], c.printed);
  }
  // A country with no entry of its own gives region 0.
  static const geoip::CountryRegion other[] = {{geoip::CountryCode16({'R', 'U'}), AUTH_REGION_RU}};
  geoip::SetCountryRegionTable(other, 1);
  EXPECT_EQ(Run("region_resolve 10.1.2.3"),
            std::vector<std::string>{"Region for '10.1.2.3': UNKNOWN, countryCode 'DE'"});
}

}  // namespace
}  // namespace GameShared_RegionResolve_test
