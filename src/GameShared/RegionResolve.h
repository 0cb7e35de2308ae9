// The console command region_resolve <host[:port]>: which service region the GeoIP database and the
// country-to-region table give an address. It prints nothing while no country-to-region table is
// installed.
#pragma once
#include "Core/Console/CmdArgs.h"

void RegionResolveCommand(const CmdArgs& args);
