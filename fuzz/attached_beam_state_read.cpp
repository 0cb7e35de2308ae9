// The attached beam's replicated record read by a client copy: both offsets, both anchors' network
// ids + 1 and both bones.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the record. A failed read changes nothing the beam held; a good one leaves finite offsets and
// network anchors of the current level with ids from -1 up.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "FuzzDeltaReader.h"
#include "Game/WorldEntities/AttachedBeam.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;

  // Outside any world: the read touches only the beam's own fields.
  AttachedBeamEntity beam;
  beam.m_startOffset = Vec4(1.0f, 2.0f, 3.0f, 0.0f);
  beam.m_startBone = 5;
  beam.m_endAnchor.index = 9;
  if (!beam.ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed);
    Require(beam.m_startOffset == Vec4(1.0f, 2.0f, 3.0f, 0.0f) && beam.m_startBone == 5 && beam.m_endAnchor.index == 9);
    return 0;
  }
  Require(Finite(beam.m_startOffset) && Finite(beam.m_endOffset));
  for (const Game::EntityReference* anchor : {&beam.m_startAnchor, &beam.m_endAnchor}) {
    Require(anchor->kind == AttachedBeamEntity::kNetworkAnchor);
    Require(anchor->levelSerial == EntityList::LevelSerial());
    Require(anchor->index >= -1);
  }
  return 0;
}
