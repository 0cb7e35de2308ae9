// The editor's Lua node catalogue: the definitions read from the script table `BehaviorNodes` (the
// table the scheduler reads), name clashes reported, and a numbered excerpt of each node's Lua source,
// every source file read once for all the nodes it defines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace {
// Turns script definitions into editor data in a fixed order: read the definitions, build the
// index over them, report name clashes, cut the source excerpts, then refresh the titles and
// excerpts of Lua nodes already in the document. The definitions own the data, while the sorted
// index holds bare pointers into them, so both are emptied and refilled together. Clashes with
// macros are found only among macros loaded beforehand, and a clash is logged without dropping
// either side.
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : "";
  return t ? t : "";
}

// Lines shown of one function beyond its first line before the excerpt is cut with "...".
constexpr u32 kExcerptLines = 35;

// The definition is an index into m_luaNodes; both line numbers count from 1 and are inclusive.
struct SourceEntry {
  u32 definition;
  u32 firstLine;
  u32 lastLine;
};
}  // namespace

const BehaviorLuaNode* BehaviorEditor::FindLuaNode(StringView key) const {
  const u32 id = NameTable::Intern(key);
  for (const auto& d : m_luaNodes)
    if (d->key == id) return d.get();
  return nullptr;
}

void BehaviorEditor::LoadLuaNodes() {
  // Both lists are emptied before the table is looked up, so a failed load leaves an empty
  // catalogue, and pointers from earlier FindLuaNode calls must not be kept across this call.
  m_luaNodes.clear();
  m_luaIndex.clear();
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable table;
  if (!scripts || !scripts->Globals().GetTable("BehaviorNodes", table)) {
    CORE_LOG(LOG_WARNING, "BehaviorEditor::LoadLuaNodes: can't load table 'BehaviorNodes'");
    return;
  }
  ReadBehaviorLuaNodes(table, "BehaviorEditor::LoadLuaNodes", m_luaNodes);
  for (const auto& d : m_luaNodes) m_luaIndex.push_back(d.get());
  std::sort(m_luaIndex.begin(), m_luaIndex.end(), [](const BehaviorLuaNode* a, const BehaviorLuaNode* b) {
    return std::strcmp(NameText(a->key), NameText(b->key)) < 0;
  });
  const BehaviorControllerRegistry& tasks = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes);
  for (const auto& d : m_luaNodes) {
    const char* key = NameText(d->key);
    for (u32 i = 0; i < tasks.Count(); ++i)
      if (tasks.At(i).name && std::strcmp(tasks.At(i).name, key) == 0) {
        CORE_LOG(LOG_ERROR, "BehaviorEditor::LoadLuaNodes: lua-node and BehaviorReflection's node have the same name '%s'",
                 key);
        break;
      }
  }
  for (const auto& d : m_luaNodes)
    for (const MacroDesc& m : m_macros)
      if (m.name == d->key) {
        CORE_LOG(LOG_ERROR, "BehaviorEditor::LoadLuaNodes: macro and lua-node have the same name '%s' ", NameText(d->key));
        break;
      }
  BuildLuaSourceExcerpts();
  for (EditorNode& n : m_nodes) {
    if (n.source != NodeSource::LuaNode) continue;
    // A node whose definition is gone keeps its old title.
    const BehaviorLuaNode* d = FindLuaNode(StringView(NameText(n.typeName)));
    if (d) n.title.Assign(d->displayName.Empty() ? StringView(NameText(d->key)) : d->displayName.View());
  }
}

void BehaviorEditor::BuildLuaSourceExcerpts() {
  for (auto& d : m_luaNodes) d->excerpt.Assign("");
  // Source file -> its functions, in the order the files are first met.
  std::unordered_map<std::string, std::vector<SourceEntry>> map;
  map.max_load_factor(1.0f);
  std::vector<std::string> order;
  for (u32 i = 0; i < m_luaNodes.size(); ++i) {
    const BehaviorLuaNode& d = *m_luaNodes[i];
    // The tick function is the one shown when a node has both; the condition is used only without
    // it.
    const ScriptTable* fn = d.tick.IsValid() ? &d.tick : (d.condition.IsValid() ? &d.condition : nullptr);
    if (!fn) continue;
    ScriptSystem::FunctionSource src;
    if (!ScriptSystem::GetFunctionSource(*fn, src) || !src.source[0]) continue;
    auto [it, added] = map.try_emplace(std::string(src.source));
    if (added) order.push_back(it->first);
    it->second.push_back({i, src.firstLine, src.lastLine});
  }
  for (const std::string& file : order) {
    std::vector<SourceEntry>& entries = map[file];
    // The file is walked forward once with a single cursor over the entries, so they must ascend
    // by first line.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SourceEntry& a, const SourceEntry& b) { return a.firstLine < b.firstLine; });
    u8* data = nullptr;
    u64 size = 0;
    if (!FileSystem::ReadWholeFile(StringView(file.c_str()), &data, &size)) continue;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    size_t current = 0;
    std::string buffer;
    char number[16];
    for (u32 line = 1; p < end || p == end; ++line) {
      // One line: up to LF, CR LF or a lone CR.
      const char* begin = p;
      while (p < end && *p != '\n' && *p != '\r') ++p;
      const std::string_view text(begin, static_cast<size_t>(p - begin));
      const bool atEnd = p >= end;
      if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
      const SourceEntry& e = entries[current];
      if (line >= e.firstLine) {
        if (!buffer.empty()) buffer += '\n';
        std::snprintf(number, sizeof(number), "%5u:", line);
        buffer += number;
        buffer.append(text);
        const u32 shown = line - e.firstLine;
        if (shown >= kExcerptLines) buffer += "...";
        if (!(line < e.lastLine && shown < kExcerptLines)) {
          m_luaNodes[e.definition]->excerpt.AssignN(buffer.data(), static_cast<u32>(buffer.size()));
          buffer.clear();
          // Nothing after the last wanted function is scanned.
          if (++current == entries.size()) break;
        }
      }
      if (atEnd) break;
    }
    // The free takes data, since p has moved on.
    GlobalHeap::Free(data);
  }
  for (EditorNode& n : m_nodes) {
    if (n.source != NodeSource::LuaNode) continue;
    const BehaviorLuaNode* d = FindLuaNode(StringView(NameText(n.typeName)));
    // The document's nodes hold their own excerpt, emptied here when the definition is missing.
    n.excerpt = d ? d->excerpt : String();
  }
}
