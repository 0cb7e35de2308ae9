// The speech, hangar visitor and pad feedback definition files as any bytes: the first byte picks the
// reader (modulo 3: speeches, hangar visitors, feedback events), the rest is the document. Whatever it
// holds: every speech list keeps at most 64 tokens, every visitor has exactly five banks and its texts
// at most 256 bytes, the checks run to their end, a default pick is null only for an empty pool, and
// every feedback category is 0..6.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Editor/Designs/HangarVisitorDefs.h"
#include "Game/Cinematics/SpeechDefs.h"
#include "Game/Control/DualsenseFeedback.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  XmlDocument doc;
  const bool ok = fuzz::LoadXml(doc, data + 1, size - 1);
  if (data[0] % 3 == 2) {
    ReadDualsenseFeedbackEvents(ok, doc);
    Require(DualsenseFeedbackEventsLoaded());
    const DualsenseFeedbackDefs& defs = DualsenseFeedbackDefs::Get();
    for (const DualsenseFeedbackDef& d : defs.events) Require(d.settingCategory <= 6);
    for (const DualsenseFeedbackDef& d : defs.rumbles) Require(d.settingCategory <= 6);
    return 0;
  }
  if (data[0] % 3 == 0) {
    SpeechDef::Clear();
    SpeechDef::OnFileLoaded(ok, doc);
    for (u32 i = 0; i < SpeechDef::Count(); ++i) {
      const SpeechDef* d = SpeechDef::At(i);
      Require(d && !d->name.Empty());
      Require(d->conditions.Size() <= SpeechDef::kMaxTokens && d->soundsRu.Size() <= SpeechDef::kMaxTokens &&
              d->soundsEn.Size() <= SpeechDef::kMaxTokens);
    }
    SpeechDef::CheckData(SpeechDef::Lookups());
    SpeechDef::Clear();
    return 0;
  }
  HangarVisitorsDef::Clear();
  HangarVisitorsDef::OnFileLoaded(ok, doc);
  Require(HangarVisitorsDef::Ready());
  for (u32 i = 0; i < HangarVisitorsDef::DefaultCount(); ++i) {
    const HangarVisitorsDef* d = HangarVisitorsDef::GetDefault(i);
    Require(d && d->messageBanks.Size() == HangarVisitorsDef::kBanks);
    Require(d->uiName.Length() <= 256 && d->uiIcon.Length() <= 256);
    for (const HangarVisitorMessageBank& b : d->messageBanks)
      for (const StaticString256_t& m : b.messages) Require(m.Length() <= 256);
  }
  Require((HangarVisitorsDef::GetDefault(3) == nullptr) == (HangarVisitorsDef::DefaultCount() == 0));
  HangarVisitorsDef::CheckData();
  HangarVisitorsDef::Clear();
  return 0;
}
