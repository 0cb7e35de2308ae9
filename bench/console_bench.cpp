// Console variable lookup by name: the registry's hash probe (case-insensitive) against a
// std::unordered_map<std::string, CVar*> holding the same 1,400 names (exact case, the cheaper rule).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"

namespace {

constexpr u32 kGenerated = 1400;

// 1,400 variables made before main, with names shaped like the program's own ("cl_maxFps",
// "MainView.RenderScale", ...).
struct GeneratedVariables {
  // Each CVar is given a pointer into this array, so the names live as long as the variables. The
  // longest, such as a "MainView." name with "Distance" twice and four digits, takes 29 characters
  // and fits in 48.
  char names[kGenerated][48];
  // Raw storage lets each CVar be built in place with its own name. Nothing runs their
  // destructors.
  alignas(CVar) unsigned char storage[kGenerated][sizeof(CVar)];
  GeneratedVariables() {
    static const char* const prefixes[] = {"cl_",       "r_",      "sv_",     "net_", "s_",
                                           "MainView.", "Render.", "Client.", "UI.",  "Debug."};
    static const char* const words[] = {"Max",      "Shadow", "Fps",    "Scale", "Quality",
                                        "Distance", "Limit",  "Enable", "Mode",  "Budget"};
    for (u32 i = 0; i < kGenerated; ++i) {
      // The digits of i choose the parts and i itself ends the name, which keeps names unique. For
      // i = 1234 the result is "s_ScaleFps1234".
      std::snprintf(names[i], sizeof(names[i]), "%s%s%s%u", prefixes[i % 10], words[(i / 10) % 10],
                    words[(i / 100) % 10], i);
      new (storage[i]) CVar(names[i], CVAR_INT, "0");
    }
  }
};
GeneratedVariables s_generated;

struct Probes {
  std::vector<StringView> views;   // as typed: mixed case
  std::vector<std::string> exact;  // the stored spelling, for the map
  std::unordered_map<std::string, CVar*> map;
};

const Probes& GetProbes() {
  static const Probes probes = [] {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    Probes p;
    for (u32 i = 0; i < CVarRegistry::Count(); ++i) p.map.emplace(CVarRegistry::At(i)->Name(), CVarRegistry::At(i));
    // The views point into these strings, so the vector is static, and the views are made only
    // after it has stopped growing. Growth could move the characters of short strings.
    static std::vector<std::string> typed;
    for (u32 i = 0; i < kGenerated; ++i) {
      std::string name = s_generated.names[i];
      p.exact.push_back(name);
      // Lower-case letters at offsets 0, 3, 6 and so on become capitals: "s_ScaleFps1234" turns
      // into "S_SCalEFpS1234".
      for (char& c : name) c = (c >= 'a' && c <= 'z' && (&c - name.data()) % 3 == 0) ? static_cast<char>(c - 32) : c;
      typed.push_back(name);
    }
    std::vector<u32> order(kGenerated);
    for (u32 i = 0; i < kGenerated; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::string> exact;
    // Views and exact names follow one shuffled order, so both benchmarks look up the same
    // variables in the same sequence.
    for (u32 i : order) {
      p.views.emplace_back(typed[i].data(), static_cast<u32>(typed[i].size()));
      exact.push_back(p.exact[i]);
    }
    p.exact = std::move(exact);
    return p;
  }();
  return probes;
}

void BM_CVarFind(benchmark::State& state) {
  const Probes& p = GetProbes();
  for (auto _ : state) {
    for (const StringView& name : p.views) benchmark::DoNotOptimize(CVar::Find(name));
  }
  state.SetItemsProcessed(state.iterations() * kGenerated);
}
BENCHMARK(BM_CVarFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  const Probes& p = GetProbes();
  for (auto _ : state) {
    for (const std::string& name : p.exact) benchmark::DoNotOptimize(p.map.find(name));
  }
  state.SetItemsProcessed(state.iterations() * kGenerated);
}
BENCHMARK(BM_UnorderedMapFind);

// A miss: one letter short of a real name.
void BM_CVarFindMiss(benchmark::State& state) {
  const Probes& p = GetProbes();
  for (auto _ : state) {
    // Shortening the view's length drops the last digit without copying or changing the text.
    for (const StringView& name : p.views) benchmark::DoNotOptimize(CVar::Find(StringView(name.ptr, name.len - 1)));
  }
  state.SetItemsProcessed(state.iterations() * kGenerated);
}
BENCHMARK(BM_CVarFindMiss);

}  // namespace
BENCHMARK_MAIN();
