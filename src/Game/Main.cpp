// Program entry point.
#include "Game/App/ProgramMain.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
