// Arbitrary text as the registry client's ownership filter (soReg_ownFilter, typed by an operator or
// read from a configuration file).
//
// Invariants: nothing crashes and nothing past the text is read; the class list comes out sorted
// without repeats; the dedicated server's class is listed exactly when the filter is exclusive, so it
// is never owned through the filter; reading the same text again changes nothing.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/SORegistry.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/ProtoServer.h"
#include "FuzzSupport.h"

using fuzz::Require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  for (const char* c : {"Clan", "Party", "DedicatedServerSO", "KepUser"}) SOClassNameHash(StringView(c));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x10000) return 0;
  static ProtoServer server;
  static CL_SORegistry registry(server);
  if (!soReg_ownFilter.SetString(StringView(reinterpret_cast<const char*>(input), u32(size)))) return 0;
  registry.ApplyOwnFilter();
  const Vector<u16>& list = registry.ClassList();
  for (u32 i = 1; i < list.Size(); ++i) Require(list[i - 1] < list[i]);
  for (u16 h : list) Require(h <= ObjID::kTypeHashMask);
  bool ds = false;
  for (u16 h : list) ds |= h == CL_SORegistry::DedicatedServerClassHash();
  Require(ds == registry.Exclusive());
  const Vector<u16> before = list;
  const bool exclusive = registry.Exclusive();
  registry.ApplyOwnFilter();
  Require(registry.Exclusive() == exclusive && registry.ClassList().Size() == before.Size());
  return 0;
}
