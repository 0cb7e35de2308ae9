// Stops the shared test servers after the last test of a GoogleTest executable, before its results and
// the leak check at exit.
#include <gtest/gtest.h>

#include "Support/TestServers.h"

namespace {

class SharedServersEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { TestServers::StopSharedServers(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedServersEnvironment);

}  // namespace
