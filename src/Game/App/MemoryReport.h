// The level memory report: written around level changes when `Engine.ReportMemoryUsage` is on.
//
// The preserved-assets section counts, per tag, the models, textures and particle effects that the
// preserved-asset lists keep alive across level changes; an asset listed under several tags is
// unique to the last of them in tag order.
//
// Main thread.
#pragma once
#include <vector>

#include "Core/Base/Types.h"

// One preserved-asset list: its tag (an index into the tag names) and what it holds, by asset id.
struct PreservedAssetList {
  u32 tag = 0;
  std::vector<u64> models;
  std::vector<u64> textures;
  std::vector<u64> effects;
};

// What the report reads of the preserved-assets registry and the managers; each part may be absent.
struct MemoryReportSources {
  std::vector<const char*> tags;  // in registry order
  std::vector<PreservedAssetList> lists;
  bool haveModelManager = false;
  u32 modelsLoaded = 0;
};

struct PreservedTagCounts {
  u32 modelsTotal = 0, texturesTotal = 0, effectsTotal = 0;
  u32 modelsUnique = 0, texturesUnique = 0, effectsUnique = 0;
};

// The per-tag counts (indexed like sources.tags) and the three combined totals.
void CountPreservedAssets(const MemoryReportSources& sources, std::vector<PreservedTagCounts>& perTag, u32 totals[3]);
void ReportPreservedAssets(const MemoryReportSources& sources);
// Nothing when Engine.ReportMemoryUsage is 0.
void ReportMemoryUsage(const char* title, bool withTotals, const MemoryReportSources& sources);
// The sources of this process (no preserved-assets registry or model manager exists yet).
const MemoryReportSources& ProcessMemorySources();
