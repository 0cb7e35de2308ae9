#include "Core/Utils/ScriptCommands/ScriptCommands.h"

#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"

namespace {

ScriptSystem* RunningSystem(const CmdArgs& args) {
  ScriptSystem* system = ScriptSystem::Get();
  if (!system) CORE_LOG(LOG_ERROR, "ScriptCommands: no script system for '%s'", args.ArgText(0));
  return system;
}

// ---- scriptRun, script, run ----

void RunLine(const CmdArgs& args) {
  StringView text = args.Rest();
  // Only a matching pair of quotes encloses the text; a lone or mismatched quote is part of the script.
  if (text.len >= 2 && (text[0] == '"' || text[0] == '\'') && text[0] == text[text.len - 1])
    text = text.Sub(1, text.len - 2);
  if (text.empty()) {
    ConsolePrint("usage: /%s <script command>", args.ArgText(0));
    return;
  }
  ScriptSystem* system = RunningSystem(args);
  if (!system) return;
  lua_State* L = system->State();
  // Whatever the chunk leaves behind, or a failed compile, must not shift the stack of later callers.
  const int top = lua_gettop(L);
  const StringView chunk(ScriptCommands::kLineChunkName);
  if (system->LoadBuffer(chunk, text.ptr, text.len, true)) system->CallChunk(chunk, true);
  lua_settop(L, top);
}
ConsoleCommand s_scriptRun("scriptRun", RunLine);
ConsoleCommand s_script("script", RunLine);
ConsoleCommand s_run("run", RunLine);

// ---- scriptRunFile ----

void RunFile(const CmdArgs& args) {
  if (args.Count() != 2) {
    ConsolePrint("usage: /%s <script file>", args.ArgText(0));
    return;
  }
  ScriptSystem* system = RunningSystem(args);
  if (!system) return;
  system->ExecFile(args.Arg(1), 0);
}

void CompleteScriptFile(CmdCompletionRequest& request) {
  FilePath pattern;
  if (request.typed.empty())
    pattern = "*.lua";
  else
    pattern.Format("%.*s*.lua", static_cast<int>(request.typed.len), request.typed.ptr);
  std::vector<FilePath> files;
  FileSystem::FindArchiveFiles(files, StringView(pattern.c_str(), pattern.Length()));
  for (const FilePath& file : files)
    if (!request.Report(file.c_str())) return;
}
ConsoleCommand s_scriptRunFile("scriptRunFile", RunFile, CompleteScriptFile);

// ---- scriptForceGC, scriptStepGC ----

void ForceGC(const CmdArgs& args) {
  if (ScriptSystem* system = RunningSystem(args)) system->FullGC();
}
ConsoleCommand s_scriptForceGC("scriptForceGC", ForceGC);

// The budget is the `script_gcWorkBudget` variable's, read at each run.
void StepGC(const CmdArgs& args) {
  if (ScriptSystem* system = RunningSystem(args)) system->StepGC();
}
ConsoleCommand s_scriptStepGC("scriptStepGC", StepGC);

}  // namespace
