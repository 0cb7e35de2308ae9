/*
 * Checks that console variables reach the frame code: cl_preciseFpsLimiter writes through to
 * g_FrameCapSettings at once, and Memory_TriggerOutOfMemory takes effect in the next RunFrame.
 */
#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Frame/FrameStep.h"

extern CVar cl_preciseFpsLimiter;
extern CVar Memory_TriggerOutOfMemory;

namespace Core_Frame_FrameVariables_test {
namespace {

TEST(FrameVariables, PreciseLimiterDrivesTheFrameCap) {
  CmdSystem::Init();
  // Looked up in lower case although declared in mixed case.
  ASSERT_EQ(CVar::Find("cl_precisefpslimiter"), &cl_preciseFpsLimiter);
  EXPECT_EQ(g_FrameCapSettings.preciseFpsLimiter, 1);
  ASSERT_TRUE(cl_preciseFpsLimiter.SetString("0"));
  EXPECT_EQ(g_FrameCapSettings.preciseFpsLimiter, 0);
  // Also puts back the value that the first check expects.
  ASSERT_TRUE(cl_preciseFpsLimiter.SetString("1"));
  EXPECT_EQ(g_FrameCapSettings.preciseFpsLimiter, 1);
}

TEST(FrameVariablesDeathTest, OutOfMemoryTriggerEndsTheProcessInTheNextFrame) {
  CmdSystem::Init();
  // An earlier test may have put its own hook in place.
  InstallFrameMemoryDiagnostics();
  RunFrame();  // untriggered: the frame runs through
  // The statement runs in a child process, so the trigger stays unset in this one.
  EXPECT_DEATH(
      {
        Memory_TriggerOutOfMemory.SetInt(1);
        RunFrame();
      },
      "");
}

}  // namespace
}  // namespace Core_Frame_FrameVariables_test
