/*
 * Writes a level memory report to the log, gated by a console variable. ReportMemoryUsage prints
 * the title and model count and, when totals are asked for, the preserved-asset section and the
 * heap sum. The counting is kept apart from the printing, so CountPreservedAssets can be used
 * without any log output. All figures come from the sources passed in, except the heap total,
 * which is read directly.
 */
#include "Game/App/MemoryReport.h"

#include <unordered_map>
#include <unordered_set>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/MemoryHeap.h"
#include "Game/Config/GameModuleVariables.h"

namespace {
constexpr const char* kRule = "---------------------------------------------------------------------------";
}  // namespace

// Works in two passes. The first builds a set per tag and kind, which gives the totals and notes
// the last tag holding each asset; the second counts every asset once, for that tag.
void CountPreservedAssets(const MemoryReportSources& sources, std::vector<PreservedTagCounts>& perTag, u32 totals[3]) {
  const u32 tagCount = static_cast<u32>(sources.tags.size());
  perTag.assign(tagCount, PreservedTagCounts());
  std::unordered_map<u64, u32> owner[3];
  for (u32 tag = 0; tag < tagCount; ++tag) {
    // Sets, because several lists may share a tag and repeat an asset; a repeat within one tag
    // counts once.
    std::unordered_set<u64> sets[3];
    for (const PreservedAssetList& list : sources.lists) {
      // A list whose tag is not below tagCount never matches and is ignored, which keeps every
      // index into perTag in range.
      if (list.tag != tag) continue;
      sets[0].insert(list.models.begin(), list.models.end());
      sets[1].insert(list.textures.begin(), list.textures.end());
      sets[2].insert(list.effects.begin(), list.effects.end());
    }
    perTag[tag].modelsTotal = static_cast<u32>(sets[0].size());
    perTag[tag].texturesTotal = static_cast<u32>(sets[1].size());
    perTag[tag].effectsTotal = static_cast<u32>(sets[2].size());
    // A later tag takes the asset over.
    for (u32 k = 0; k < 3; ++k)
      for (u64 asset : sets[k]) owner[k][asset] = tag;
  }
  // Example: model 7 listed under tags 0 and 2 adds 1 to modelsTotal of both, but its owner entry
  // ends as 2, so only tag 2 gets it in modelsUnique and totals[0] grows by 1. The unique counts
  // of a kind therefore add up to its combined total.
  for (u32 k = 0; k < 3; ++k) {
    totals[k] = static_cast<u32>(owner[k].size());
    for (const auto& [asset, tag] : owner[k]) {
      (void)asset;
      u32* unique[3] = {&perTag[tag].modelsUnique, &perTag[tag].texturesUnique, &perTag[tag].effectsUnique};
      ++*unique[k];
    }
  }
}

void ReportPreservedAssets(const MemoryReportSources& sources) {
  std::vector<PreservedTagCounts> perTag;
  u32 totals[3] = {};
  CountPreservedAssets(sources, perTag, totals);
  CORE_LOG(LOG_INFO, "%s", kRule);
  CORE_LOG(LOG_INFO, "PreservedAssetsList total:");
  CORE_LOG(LOG_INFO, "%u models, %u textures, %u particle effects.", totals[0], totals[1], totals[2]);
  CORE_LOG(LOG_INFO, "%s", "");
  CORE_LOG(LOG_INFO, "PreservedAssetsList (total / unique) for tag:");
  for (u32 tag = 0; tag < perTag.size(); ++tag) {
    const PreservedTagCounts& c = perTag[tag];
    if (c.modelsTotal == 0 && c.texturesTotal == 0 && c.modelsUnique == 0 && c.texturesUnique == 0) continue;
    CORE_LOG(LOG_INFO, "%s: %u / %u models, %u / %u textures, %u / %u particle effects.", sources.tags[tag],
             c.modelsTotal, c.modelsUnique, c.texturesTotal, c.texturesUnique, c.effectsTotal, c.effectsUnique);
  }
  CORE_LOG(LOG_INFO, "%s", kRule);
}

void ReportMemoryUsage(const char* title, bool withTotals, const MemoryReportSources& sources) {
  if (Engine_ReportMemoryUsage.Int() == 0) return;
  CORE_LOG(LOG_INFO, "%s", "");
  CORE_LOG(LOG_INFO, "-- %s ------", title);
  // Indents what is logged from here until the function returns, by either path; the title above
  // stays unindented.
  LogIndentScope indent(4);
  // The render device and the texture manager have no memory report on this platform yet.
  if (sources.haveModelManager) CORE_LOG(LOG_INFO, "ModelManager: %u models loaded.", sources.modelsLoaded);
  if (!withTotals) return;
  ReportPreservedAssets(sources);
  const MemoryHeapStats heap = MemoryHeaps::Sum();
  CORE_LOG(LOG_INFO, "Heaps: %llu bytes in use", static_cast<unsigned long long>(heap.bytesInUse));
}

const MemoryReportSources& ProcessMemorySources() {
  // Default-constructed, so no tags, no lists and no model manager: the report then prints zero
  // totals and no model line. Being static, the returned reference stays valid after the call.
  static const MemoryReportSources none;
  return none;
}
