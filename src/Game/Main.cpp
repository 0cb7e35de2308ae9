// Program entry point.
#include "Core/Memory/CountingOperatorNew.h"
#include "Game/App/ProgramMain.h"

// Hands the command line to ProgramMain and returns its result as the exit code.
int main(int argc, char** argv) { return ProgramMain(argc, argv); }
