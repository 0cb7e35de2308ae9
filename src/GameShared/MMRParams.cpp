/*
 * Moves the rating coefficients and the meter changes between settings and plain fields, and
 * checks the coefficients. The meter changes accept either a number or the word "drop", which is
 * held as kDrop and turned back into the word on writing. Reading works section by section, so
 * existing values can survive a partial input, while writing puts out both sections in full.
 */
#include "GameShared/MMRParams.h"

#include <cmath>

#include "GameShared/SettingsFields.h"

namespace {

// Zero passes and NaN fails, so a coefficient that is not a number is reported under the same
// message as a negative one.
bool NonNegative(f32 v) { return !std::isnan(v) && v >= 0.0f; }

// A missing key gives 0. The word "drop" is matched in any letter case, and other values go
// through the general integer conversion. Since kDrop is -1, a stored number -1 means the same and
// is written back as "drop".
i32 ReadMeterValue(const Dict& d, const char* key) {
  const DictValue* v = Settings::Find(d, key);
  if (!v) return 0;
  if (v->IsString()) {
    const StringView text = v->AsStringView();
    if (text.len == 4) {
      bool drop = true;
      // Setting bit 0x20 turns an ASCII capital into its small letter, so 'D' (0x44) compares as
      // 'd' (0x64). The length test before it keeps the loop inside the text.
      for (u32 i = 0; i < 4; ++i) drop = drop && (text.ptr[i] | 0x20) == "drop"[i];
      if (drop) return MMRParams::kDrop;
    }
  }
  return v->ToInt32();
}

void WriteMeterValue(Dict& d, const char* key, i32 v) {
  if (v == MMRParams::kDrop)
    Settings::WriteText(d, key, "drop");
  else
    Settings::WriteInt(d, key, v);
}

}  // namespace

bool MMRParams::Validate(String& errors) const {
  // The chain keeps only the first fault. The all-zero test comes last, after the sign tests have
  // passed, and a single non-zero coefficient is enough to satisfy it.
  const char* fault = nullptr;
  if (!NonNegative(a) || !NonNegative(a2) || !NonNegative(a3))
    fault = "a, a2, a3 must be non negative";
  else if (!NonNegative(b))
    fault = "b must be non negative";
  else if (!NonNegative(q) || !NonNegative(q2) || !NonNegative(q3))
    fault = "q, q2, q3 must be non negative";
  else if (a == 0 && a2 == 0 && a3 == 0 && b == 0 && q == 0 && q2 == 0 && q3 == 0)
    fault = "All coefs is zero";
  // On success the caller's report is left untouched.
  if (!fault) return true;
  errors = String(fault);
  return false;
}

void MMRParams::ReadFromDict(const Dict& in) {
  const DictValue* coefs = Settings::Find(in, "coefs");
  if (const Dict* c = coefs ? coefs->AsDict() : nullptr) {
    a = Settings::ReadReal(*c, "a");
    b = Settings::ReadReal(*c, "b");
    q = Settings::ReadReal(*c, "q");
    a2 = Settings::ReadReal(*c, "a2");
    q2 = Settings::ReadReal(*c, "q2");
    a3 = Settings::ReadReal(*c, "a3");
    q3 = Settings::ReadReal(*c, "q3");
  }
  const DictValue* meter = Settings::Find(in, "frustration_meter");
  // Inside a section that is present, a meter change without a key becomes 0 rather than keeping
  // its former value.
  if (const Dict* m = meter ? meter->AsDict() : nullptr) {
    victory = ReadMeterValue(*m, "victory");
    defeat = ReadMeterValue(*m, "defeat");
    draw = ReadMeterValue(*m, "draw");
    disconnect = ReadMeterValue(*m, "disconnect");
    leave = ReadMeterValue(*m, "leave");
    isDead = ReadMeterValue(*m, "is_dead");
    restBonus = ReadMeterValue(*m, "rest_bonus");
    restBonusTimeout = Settings::ReadInt(*m, "rest_bonus_timeout");
    helpNeededActivationValue = Settings::ReadInt(*m, "mm_help_needed_activation_value");
    const DictValue* queues = Settings::Find(*m, "fm_queues");
    // Unlike the numbers around it, the queue list is kept when its key is missing or not an
    // array. An empty array does clear it.
    if (queues && queues->IsArray()) {
      fmQueues.Clear();
      for (const DictValue& e : *queues->AsArray()) {
        const String text = Settings::ValueText(e);
        fmQueues.PushBack(SharedString(text.View()));
      }
    }
  }
}

void MMRParams::WriteToDict(Dict& out) const {
  Dict& c = Settings::WriteNested(out, "coefs");
  Settings::WriteReal(c, "a", a);
  Settings::WriteReal(c, "b", b);
  Settings::WriteReal(c, "q", q);
  Settings::WriteReal(c, "a2", a2);
  Settings::WriteReal(c, "q2", q2);
  Settings::WriteReal(c, "a3", a3);
  Settings::WriteReal(c, "q3", q3);
  Dict& m = Settings::WriteNested(out, "frustration_meter");
  WriteMeterValue(m, "victory", victory);
  WriteMeterValue(m, "defeat", defeat);
  WriteMeterValue(m, "draw", draw);
  WriteMeterValue(m, "disconnect", disconnect);
  WriteMeterValue(m, "leave", leave);
  WriteMeterValue(m, "is_dead", isDead);
  WriteMeterValue(m, "rest_bonus", restBonus);
  Settings::WriteInt(m, "rest_bonus_timeout", restBonusTimeout);
  Settings::WriteInt(m, "mm_help_needed_activation_value", helpNeededActivationValue);
  Settings::WriteNameList(m, "fm_queues", fmQueues);
}
