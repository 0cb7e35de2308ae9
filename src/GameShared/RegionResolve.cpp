/*
 * Registers a console command that cuts the port off its argument, turns the host into an address,
 * looks up the country record and logs the region with the country code. Arguments that give no
 * address end it silently.
 */
#include "GameShared/RegionResolve.h"

#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Text/String.h"
#include "Core/Utils/Net/NetAddress.h"
#include "GameShared/SettingsEnums.h"
#include "Net/GeoIP.h"

void RegionResolveCommand(const CmdArgs& args) {
  if (args.Count() < 2) {
    ConsolePrint("Usage: /region_resolve <host>\n");
    return;
  }
  if (!geoip::CountryRegionTable(nullptr)) return;
  const StringView argument = args.Arg(1);
  StringView host = argument;
  // The first colon ends the host: "example.com:7000" becomes "example.com", while the log line
  // keeps the full argument.
  for (u32 i = 0; i < argument.len; ++i)
    if (argument.ptr[i] == ':') {
      host = StringView(argument.ptr, i);
      break;
    }
  const String hostText(host);
  Net::NetAddress address;
  Net::NetAddress::SetHost(address, hostText.c_str());
  if (address.host == 0) return;
  const geoip::Record* record = geoip::Lookup(geoip::Get(), address.host);
  // An address without a record still gets a log line, with region 0 and an empty country code.
  const i32 region = record ? geoip::RegionOfCountry(geoip::CountryCode16(record->countryCode)) : 0;
  const char* regionName = SettingsEnumInfo(SettingsEnum::AuthRegion).NameOf(region);
  char code[3] = {0, 0, 0};
  if (record) {
    code[0] = record->countryCode[0];
    code[1] = record->countryCode[1];
  }
  const String text(argument);
  CORE_LOG(LOG_INFO, "Region for '%s': %s, countryCode '%s'", text.c_str(), regionName ? regionName : "", code);
}

namespace {
ConsoleCommand cmd_regionResolve("region_resolve", RegionResolveCommand);
}  // namespace
