// The network state readers of the damage road: health, the HUD component, the radar vision
// component and the radar vision list, read in turn from one delta record.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the record. Each reader must stay within the streams; a failed read changes nothing it held,
// a health read keeps 0 <= health <= maximum, and a list never holds more than 64 entries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;

  static HudTypeDefTable* huds = [] {
    HudTypeDefTable* t = new HudTypeDefTable();
    t->Add(StringView("default"))->uiName = "default";
    t->Add(StringView("car"))->hudType = HUD_CAR;
    HudTypeDefTable::Install(t);
    return t;
  }();
  (void)huds;

  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;

  HealthComponent health;
  health.resists.health = 40.0f;
  health.resists.maxHealth = 50.0f;
  if (health.ReadNetState(delta)) {
    Require(health.resists.maxHealth >= 0.0f && health.resists.health >= 0.0f);
    Require(health.resists.health <= health.resists.maxHealth * 1.0000001f);
  } else {
    Require(delta.failed && health.resists.health == 40.0f && health.resists.maxHealth == 50.0f);
    return 0;
  }

  HudComponent hud;
  hud.shown.visibility[0] = 3;
  if (hud.ReadNetState(delta)) {
    Require(hud.hudTypeIndex >= -1 && hud.hudTypeIndex < 2);
  } else {
    Require(delta.failed && hud.shown.visibility[0] == 3 && hud.hudTypeIndex == -1);
    return 0;
  }

  RadarVisionComponent vision;
  vision.visionType = VISION_DIRECT;
  if (!vision.ReadNetState(delta)) {
    Require(delta.failed && vision.visionType == VISION_DIRECT);
    return 0;
  }
  Require(vision.visionType >= 0 && vision.visionType <= 7);

  RadarVisionList list;
  list.Add(0x01000005u, 1.0);
  if (list.ReadNetState(delta)) {
    Require(list.Size() <= RadarVisionList::kMaxEntries);
  } else {
    Require(delta.failed && list.Size() == 1 && list[0].handle == 0x01000005u);
  }
  return 0;
}
