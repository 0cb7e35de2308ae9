// The variant tree against RapidJSON's DOM on the same JSON documents (text to tree, tree to text),
// growth of large objects and arrays against std::unordered_map and std::vector, and shared-string
// interning and lookup against std::unordered_set<std::string>.
//
// Goals: text to tree at most 2.0x RapidJSON's time on every document, the 100k-record one included;
// the cost per key of filling an object (and per element of an array) at 1M within 2x of the cost at 1k.
// Each BM_Parse pair times reading the text and dropping the tree again (the Dict's nodes go back to
// their pools one by one; RapidJSON's pool allocator frees its blocks whole).
//
// Reached (2027-01-04, medians of five in one run): BM_Parse_Dict / BM_Parse_RapidJSON 1.54x on
// records, 1.73x on messages, 1.54x on numbers and 1.86x on records100k (50.1 ms against 27.0 ms;
// before 2.89x, 77.6 ms against 26.8 ms; repeated runs on the shared machine gave 1.80x to 1.96x on
// records100k). What the 100k document had lost was the cache: a tree read and dropped again and
// again took its nodes from the pools in an order that each round scrambled further, and every node a
// parse took (the pools' free lists run through the slots) and every node a drop walked missed the
// cache; the node groups now hand slots out and back in the order they were freed and fetch the slot
// ahead along a run, and the references of repeated keys and texts are added and dropped per entry
// once (no atomic per handle, each of which held back the loads behind it).
// What the rest is, measured on records100k: reading alone (the drop left out of the timing) took
// 42.2 ms against the peer's 28.3 ms for both (1.49x), so dropping the tree node by node, which the
// peer has no counterpart of, is about 8.5 ms, 17%; by profile (perf) the first pass over the text,
// which stores a 12-byte token for every value and key (about 35 MB here) that the tree builder then
// reads, is 18%; building the nodes, interning texts (5,000 distinct names against a 4,096-entry
// cache) and reading numbers make up the rest.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Types/SharedString.h"

namespace {

// Three shapes: records like server objects (mixed values, repeated keys), a text-heavy message list,
// and a numeric table.
std::string MakeRecords(int count) {
  std::mt19937 rng(1);
  std::string s = "{\"users\":[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    s += "{\"uid\":" + std::to_string(100000 + i) + ",\"name\":\"player_" + std::to_string(rng() % 5000) +
         "\",\"level\":" + std::to_string(rng() % 60) + ",\"rating\":" + std::to_string((rng() % 100000) / 100.0) +
         ",\"online\":" + (rng() % 2 ? "true" : "false") + ",\"clan\":null,\"faction\":\"" +
         (rng() % 2 ? "engineers" : "lunatics") + "\",\"pos\":[" + std::to_string(rng() % 1000) + "," +
         std::to_string(rng() % 1000) + "," + std::to_string(rng() % 1000) +
         "],\"stats\":{\"kills\":" + std::to_string(rng() % 10000) + ",\"deaths\":" + std::to_string(rng() % 10000) +
         ",\"wins\":" + std::to_string(rng() % 1000) + "}}";
  }
  s += "],\"total\":" + std::to_string(count) + ",\"page\":1}";
  return s;
}

std::string MakeMessages() {
  std::mt19937 rng(2);
  static const char* const kWords[] = {"the",        "convoy",       "moves", "at",  "dawn", "\\\"quoted\\\"",
                                       "caf\\u00e9", "line\\nbreak", "over",  "the", "ridge"};
  std::string s = "{\"channel\":\"general\",\"messages\":[";
  for (int i = 0; i < 3000; ++i) {
    if (i) s += ',';
    s += "{\"from\":\"user" + std::to_string(rng() % 300) + "\",\"text\":\"";
    const int words = 4 + static_cast<int>(rng() % 20);
    for (int w = 0; w < words; ++w) {
      if (w) s += ' ';
      s += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    s += "\",\"time\":" + std::to_string(1700000000 + i) + "}";
  }
  s += "]}";
  return s;
}

std::string MakeNumbers() {
  std::mt19937 rng(3);
  std::string s = "{\"samples\":[";
  for (int i = 0; i < 20000; ++i) {
    if (i) s += ',';
    if (i % 2)
      s += std::to_string(static_cast<int>(rng() % 2000000) - 1000000);
    else
      s += std::to_string((static_cast<int>(rng() % 2000000) - 1000000) / 1000.0);
  }
  s += "]}";
  return s;
}

const std::string& Document(int which) {
  static const std::string docs[4] = {MakeRecords(2000), MakeMessages(), MakeNumbers(), MakeRecords(100000)};
  return docs[which];
}
const char* DocumentName(int which) {
  static const char* const names[4] = {"records", "messages", "numbers", "records100k"};
  return names[which];
}

void BM_Parse_Dict(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(DocumentName(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    Dict d;
    const bool ok = ParseJSONToDict(text.data(), static_cast<u32>(text.size()), d);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(d.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<i64>(text.size()));
}

void BM_Parse_RapidJSON(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(DocumentName(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(doc.HasParseError());
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<i64>(text.size()));
}

void BM_Write_Dict(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(DocumentName(static_cast<int>(state.range(0))));
  Dict d;
  ParseJSONToDict(text.data(), static_cast<u32>(text.size()), d);
  i64 bytes = 0;
  for (auto _ : state) {
    String out;
    d.WriteJson(out);
    bytes += out.Length();
    benchmark::DoNotOptimize(out.c_str());
  }
  state.SetBytesProcessed(bytes);
}

void BM_Write_RapidJSON(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(DocumentName(static_cast<int>(state.range(0))));
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  i64 bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    bytes += static_cast<i64>(buffer.GetSize());
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_Parse_Dict)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse_RapidJSON)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_Dict)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_RapidJSON)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---- growth: one object of n keys, one array of n elements ----
const std::vector<SharedString>& GrowthKeys() {
  static const std::vector<SharedString> keys = [] {
    std::vector<SharedString> v;
    v.reserve(1 << 20);
    for (int i = 0; i < (1 << 20); ++i) v.push_back(SharedString::FromNumber(i));
    return v;
  }();
  return keys;
}

void BM_Insert_Dict(benchmark::State& state) {
  const auto& keys = GrowthKeys();
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    Dict d;
    for (u32 i = 0; i < n; ++i) d.SetIntByKey(keys[i], static_cast<i32>(i));
    benchmark::DoNotOptimize(d.Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Insert_UnorderedMap(benchmark::State& state) {
  const auto& keys = GrowthKeys();
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    std::unordered_map<const void*, i64> m;
    for (u32 i = 0; i < n; ++i) m[keys[i].Entry()] = i;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Append_DictArray(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    DictArray a;
    for (u32 i = 0; i < n; ++i) a.Append().SetInt(i);
    benchmark::DoNotOptimize(a.Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Append_Vector(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  for (auto _ : state) {
    std::vector<i64> v;
    for (u32 i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Insert_Dict)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_UnorderedMap)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_DictArray)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_Vector)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// ---- interning ----
constexpr int kNames = 100000;

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::mt19937 rng(9);
    std::vector<std::string> v;
    v.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
      v.push_back("EntityComponent/Name_" + std::to_string(rng()) + "_" + std::to_string(i));
    return v;
  }();
  return names;
}

// Lookups of texts already in the table (the common case: keys and names met before).
void BM_Lookup_SharedString(benchmark::State& state) {
  const auto& names = Names();
  std::vector<SharedString> keep;
  keep.reserve(names.size());
  for (const std::string& n : names) keep.emplace_back(n.c_str());
  size_t i = 0;
  for (auto _ : state) {
    const std::string& n = names[i];
    SharedString s = SharedString::FromText(n.data(), static_cast<u32>(n.size()));
    benchmark::DoNotOptimize(s.Entry());
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Lookup_UnorderedSet(benchmark::State& state) {
  const auto& names = Names();
  std::unordered_set<std::string> set(names.begin(), names.end());
  size_t i = 0;
  for (auto _ : state) {
    auto it = set.find(names[i]);
    benchmark::DoNotOptimize(it);
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// New texts: each iteration interns texts nobody interned before.
void BM_InternNew_SharedString(benchmark::State& state) {
  static u64 serial = 0;
  char text[64];
  for (auto _ : state) {
    const int n = std::snprintf(text, sizeof(text), "bench/new_%llu", static_cast<unsigned long long>(serial++));
    SharedString s = SharedString::FromText(text, static_cast<u32>(n));
    benchmark::DoNotOptimize(s.Entry());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InternNew_UnorderedSet(benchmark::State& state) {
  static std::unordered_set<std::string> set;
  static u64 serial = 0;
  char text[64];
  for (auto _ : state) {
    const int n = std::snprintf(text, sizeof(text), "bench/new_%llu", static_cast<unsigned long long>(serial++));
    auto r = set.emplace(text, static_cast<size_t>(n));
    benchmark::DoNotOptimize(r.first);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Lookup_SharedString);
BENCHMARK(BM_Lookup_UnorderedSet);
BENCHMARK(BM_InternNew_SharedString);
BENCHMARK(BM_InternNew_UnorderedSet);

}  // namespace

BENCHMARK_MAIN();
