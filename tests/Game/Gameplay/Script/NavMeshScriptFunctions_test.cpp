// The navigation-mesh script functions in a level without a built mesh: their argument rules, mesh
// type names and what they give when there is nothing to ask.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Core/Time/FrameTimer.h"

namespace Game_Gameplay_Script_NavMeshScriptFunctions_test {
namespace navscript_test {
using NavMeshScript = carscript::CarScriptTest;

// Mesh type names are matched exactly: 'medium' isn't 'Medium' and falls back to the default with
// a logged line. A number is first taken as a name too, so 7 is reported as '7'. 2^32 + 1 is
// 4294967297, whose low 32 bits are 1; it logs the unknown name and then raises an error as well.
TEST_F(NavMeshScript, ArgumentsTypeNamesAndAbsentMeshes) {
  // A result such as "1 Medium;Large" means one value, shown after the count. A bare "0" means
  // that nothing came back, and "error: " precedes the text of a raised script error.
  struct Case {
    const char* call;  // the results, counted and the first shown
    const char* result;
    const char* error;  // the one line logged, by its start
  } cases[] = {
      {"NavMesh_GetAvailableNavMeshes(5)", "1 Medium;Large", nullptr},
      {"NavMesh_FindPlaceForRespawn(TestVec3(0, 0, 0))", "0", nullptr},
      {"NavMesh_FindPlaceForRespawn(TestVec3(0, 0, 0), 'Large')", "0", nullptr},
      {"NavMesh_FindPlaceToDropCargo(TestVec3(0, 0, 0), 'medium')", "0",
       "'NavMesh_FindPlaceToDropCargo': Invalid NavMeshType 'medium' specified in '1' argument. Using default."},
      {"NavMesh_FindPlaceForRespawn()", "error: Not enough arguments: 1 expected, but got just 0", nullptr},
      {"NavMesh_FindPlaceForRespawn({})", "error: Bad #0 argument type: Vec3 expected", nullptr},
      {"NavMesh_GetDistance(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 7)", "0",
       "'NavMesh_GetDistance': Invalid NavMeshType '7' specified in '2' argument. Using default."},
      {"NavMesh_GetDistance(TestVec3(0, 0, 0))", "error: Not enough arguments: 2 expected, but got just 1", nullptr},
      // Options beyond 32 bits are refused rather than cut to their low bits.
      {"NavMesh_GetDistance(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 2^32 + 1)",
       "error: Bad #2 argument: 4294967297 is not a 32-bit integer",
       "'NavMesh_GetDistance': Invalid NavMeshType '4294967297' specified in '2' argument. Using default."},
      {"NavMesh_FindNearestPoint({ pos = TestVec3(0, 0, 0), includeArea = {} })", "0", nullptr},
      {"NavMesh_FindNearestPoint({ extents = TestVec3(1, 1, 1) })",
       "error: Not enough arguments: expected parameter 'pos' of type 'Vec3'.", nullptr},
      {"NavMesh_FindNearestPoint({ pos = 5 })", "error: Not enough arguments: expected parameter 'pos' of type 'Vec3'.",
       nullptr},
      {"NavMesh_FindNearestPoint(TestVec3(0, 0, 0))", "error: Bad #0 argument type: table expected", nullptr},
      // Always a table, empty without a mesh.
      {"#NavMesh_FindTilesCentersOnArc({ pos = TestVec3(0, 0, 0), radius = 50 })", "1 0", nullptr},
      {"NavMesh_FindTilesCentersOnArc({ radius = 50 })",
       "error: Not enough arguments: expected parameter 'pos' of type 'Vec3'.", nullptr},
      {"NavMesh3d_IsPosOnNavMesh(TestVec3(0, 0, 0))", "0", nullptr},
      {"NavMesh3d_FindNearestPoint(TestVec3(0, 0, 0), 'far')", "error: Bad #1 argument type: float expected", nullptr},
      {"NavMesh3d_IsBuildRunning(1)", "error: Wrong arguments count: 0 expected, but got 1", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh log for each row keeps the lines of one call out of the check of the next.
    LogLines log;
    // pcall puts its success flag in t[1], so the results start at t[2] and the count is lowered
    // by one: {true, 'Medium;Large'} gives 2 - 1 = 1. unpack goes by the table's length, so a lone
    // nil result counts as 0, the same as no result. On failure t[2] holds the error text instead.
    const std::string code = std::string("local t = {pcall(function() return ") + c.call +
                             " end)} if not t[1] then __s = 'error: ' .. tostring(t[2]) else "
                             "__s = tostring(select('#', unpack(t)) - 1) .. (t[2] ~= nil and (' ' .. tostring(t[2])) or '') end";
    // Errors raised by the tested function are caught inside the chunk, so a failure here points
    // to the chunk itself, for example a syntax error in the row's text.
    ASSERT_TRUE(Lua(code.c_str())) << c.call;
    // Starting from null makes the comparison fail if __s was never set.
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    EXPECT_STREQ(s, c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
}

// One log spans the whole test, so its counts add up over both frames.
TEST_F(NavMeshScript, ASecondDistanceInOneFrameIsWarnedOfAndStillAsked) {
  ++FrameCounter;  // a frame of its own, whatever ran before in this process
  LogLines log;
  ASSERT_TRUE(Lua("NavMesh_GetDistance(TestVec3(0, 0, 0), TestVec3(1, 0, 0))"));
  EXPECT_EQ(log.Count("Performance warning: `NavMesh_GetDistance`"), 0u);
  // This call asks for another mesh type than the first and is warned of all the same, so the
  // limit holds for the function and not for each type.
  ASSERT_TRUE(Lua("NavMesh_GetDistance(TestVec3(0, 0, 0), TestVec3(1, 0, 0), 'Large')"));
  EXPECT_TRUE(log.Has("Performance warning: `NavMesh_GetDistance` shouldn't be called multiple times in one frame.",
                      LOG_WARNING));
  // Moving the counter on stands in for the next frame; no real frame is run.
  ++FrameCounter;
  ASSERT_TRUE(Lua("NavMesh_GetDistance(TestVec3(0, 0, 0), TestVec3(1, 0, 0))"));
  // The count is still 1, the warning from the frame before, so the third call added none.
  EXPECT_EQ(log.Count("Performance warning"), 1u) << "a new frame starts over";
}

}  // namespace navscript_test
}  // namespace Game_Gameplay_Script_NavMeshScriptFunctions_test
