/*
 * Checks which circuit variable feeds the crash report's build.type field and the circuit name
 * under each program kind. One table of cases switches the kind, sets a variable and reads both
 * results back. The state is process-wide and carries over between cases, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/GameIdentity.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace Game_App_Circuit_test {
namespace {

std::string BuildType() {
  const StringView v = CrashHandler::Get().FindField("build.type");
  // A null ptr becomes an empty string, because std::string must not be built from a null pointer.
  return std::string(v.ptr ? v.ptr : "", v.len);
}

// Each role records its own circuit in the crash report: the client cl_circuit, a server role
// sv_circuit; every role takes sv_circuit as its circuit name.
TEST(Circuit, EachRoleRecordsItsOwnVariable) {
  CoreStartup();
  CVarRegistry::Init();
  CVar& client = *CVar::Find("cl_circuit");
  CVar& server = *CVar::Find("sv_circuit");
  const u32 kind = CurrentProgramKind();
  const std::string clientBefore = client.GetString();
  const std::string serverBefore = server.GetString();
  struct Case {
    u32 kind;
    const char* variable;
    const char* text;
    const char* buildType;  // expected afterwards
    const char* circuit;    // the current circuit name afterwards
  };
  // Each row builds on those before it: the third still expects qa from the first and stage from
  // the second, since a server's cl_circuit changes neither.
  const Case cases[] = {
      {PROGRAM_KIND_CLIENT, "cl_circuit", "qa", "qa", ""},
      {PROGRAM_KIND_CLIENT, "sv_circuit", "stage", "qa", "stage"},
      {PROGRAM_KIND_DEDICATED_SERVER, "cl_circuit", "dev", "qa", "stage"},
      {PROGRAM_KIND_DEDICATED_SERVER, "sv_circuit", "live", "live", "live"},
      {PROGRAM_KIND_BACK_END, "sv_circuit", "", "", ""},
  };
  server.SetString("");
  CrashHandler::Get().SetField("build.type", "");
  for (const Case& c : cases) {
    // The kind is set first, so that the variable changes under the role being tested.
    FillGameIdentity(c.kind, "Durnvale");
    CVar::Find(c.variable)->SetString(c.text);
    EXPECT_EQ(BuildType(), c.buildType) << c.variable << " = " << c.text << " in kind " << c.kind;
    EXPECT_STREQ(SOCircuitName(), c.circuit) << c.variable << " = " << c.text << " in kind " << c.kind;
  }
  FillGameIdentity(kind, "Durnvale");
  client.SetString(clientBefore.c_str());
  server.SetString(serverBefore.c_str());
}

}  // namespace
}  // namespace Game_App_Circuit_test
