// The player's view: reading a car camera settings document (parse and apply every value) against
// pugixml parsing the same bytes and reading every attribute as a float, and the frame's control
// context and cursor decision against a plain switch over the same inputs.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

#include "Core/Xml/XmlDocument.h"
#include "Game/Control/CarCameraSettings.h"
#include "Game/Control/ControlContext.h"

namespace {
// Two pairs of benchmarks share their inputs. The first pair parses one settings text, built from
// default-constructed settings and saved through the in-memory writer; one side applies it to the
// settings objects, the other sums raw attributes. The second pair steps through the same four
// entity kinds, one calling the control context and the other a small inline choice.
struct StringWriter final : IXmlWriter {
  std::string text;
  // Appends, so the text stays whole however many pieces the save arrives in.
  void Write(const void* data, size_t length) override { text.append(static_cast<const char*>(data), length); }
};

const std::string& SettingsText() {
  // Built on the first call and kept. Both callers fetch it before their loops, so building is not
  // timed.
  static const std::string text = [] {
    CarCameraSettings s;
    FreeObserverSettings o;
    XmlDocument doc;
    CarCameraSettingsFile::Build(s, o, doc.Root());
    StringWriter w;
    doc.Save(w, "  ");
    return w.text;
  }();
  return text;
}

void LoadSettingsDocument(benchmark::State& state) {
  const std::string& text = SettingsText();
  CarCameraSettings s;
  FreeObserverSettings o;
  for (auto _ : state) {
    // A fresh document per pass puts construction and teardown inside the measured time, as in the
    // pugixml loop.
    XmlDocument doc;
    doc.LoadBuffer(text.data(), text.size());
    CarCameraSettingsFile::Apply(doc.Root(), s, o);
    benchmark::DoNotOptimize(s.fovInit);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(LoadSettingsDocument);

void RawPugixmlAttributes(benchmark::State& state) {
  const std::string& text = SettingsText();
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default);
    f32 sum = 0.0f;
    // Covers attributes of top-level elements; the next loop adds those of the children of
    // Presets. Text that is not a number adds zero.
    for (pugi::xml_node e : doc.children())
      for (pugi::xml_attribute a : e.attributes()) sum += a.as_float();
    for (pugi::xml_node e : doc.child("Presets").children())
      for (pugi::xml_attribute a : e.attributes()) sum += a.as_float();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RawPugixmlAttributes);

void ControlContextDecision(benchmark::State& state) {
  ControlContextInputs in;
  in.playerControlsEntity = true;
  CursorInputs cursor;
  u32 n = 0;
  for (auto _ : state) {
    // The counter cycles the kind through 0, 1, 2, 3, so the input changes on every pass.
    in.entityKind = static_cast<ControlledEntityKind>(n++ & 3);
    benchmark::DoNotOptimize(ControlContext::Update(in, cursor));
  }
}
BENCHMARK(ControlContextDecision);

void PlainContextSwitch(benchmark::State& state) {
  ControlContextInputs in;
  in.playerControlsEntity = true;
  u32 n = 0;
  for (auto _ : state) {
    in.entityKind = static_cast<ControlledEntityKind>(n++ & 3);
    // The value 8 stands only when the player controls no entity; with the flag set above, it is
    // replaced on every pass.
    u32 c = 8;
    if (in.playerControlsEntity)
      c = in.entityKind == ControlledEntityKind::HelicopterCar ? 128 : (in.entityKind == ControlledEntityKind::Character ? 512 : 4);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(PlainContextSwitch);
}  // namespace

BENCHMARK_MAIN();
