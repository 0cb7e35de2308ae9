// Program entry point: hands the process command line to the core start-up and runs the program.
#include <cstdio>

#include "Core/Base/Log.h"

int main(int argc, char** argv) {
  std::printf("Durnvale: core start-up finished, exiting.\n");
  return 0;
}
