// The program's life around the game: starts the core in the order the rest of the program relies on
// (thread list, command line, crash handler, command system, user folders, platform layer,
// asynchronous loader), runs the game (GameMain) and shuts the core down again; the game's result is
// the exit code. Called once, from main, with main's arguments (kept for a restart).
#pragma once

int ProgramMain(int argc, char** argv);
