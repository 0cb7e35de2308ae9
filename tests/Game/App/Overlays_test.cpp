// The performance overlay's texts and graphs through a recording painter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Game/App/Overlays.h"
#include "RecordingOverlayPainter.h"

namespace Game_App_Overlays_test {
namespace {

using RecordingPainter = RecordingOverlayPainter;

// Draws GamePerformanceWidget into a painter that records its calls, then compares the recorded
// texts, colours and polylines with fixed expectations. The console variable cl_performanceStats
// selects the level, and PerformanceFrameInputs supplies the frame's values, so a test sets the
// level first, then draws, then reads the painter. Console variables are shared by the whole
// process, which is why the fixture resets them before a test and returns the level to 0 after it.
// The frame-time history and the series graph are tested directly, without the fixture.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // The lookup comes after the console system is up. SetLevel tolerates a null result here, but
    // the loop below dereferences each lookup, so those variables must be registered.
    m_level = CVar::Find("cl_performanceStats");
    // The settings line reads these: start from their defaults whatever ran before.
    for (const char* name : {"MainView.FSR", "MainView.TAA", "r_vsync", "cl_maxFps", "MainView.RenderScale",
                             "Client.PostEffectAntiAliasing", "Client.DynamicResolution", "MainView.FXAA",
                             "MainView.SMAA", "timer_timeScale"})
      CVar::Find(name)->SetString(CVar::Find(name)->DefaultText());
  }
  void TearDown() override { SetLevel(0); }
  void SetLevel(i32 level) {
    if (m_level) m_level->SetInt(level);
  }
  CVar* m_level = nullptr;
};

// A complete frame that the tests adjust field by field. The user id is larger than 32 bits can
// hold, so a truncated id would show up in the text.
PerformanceFrameInputs Inputs() {
  PerformanceFrameInputs in;
  in.now = 100;
  in.frameTime = 0.02f;  // 50 FPS
  in.hasNetwork = true;
  in.connected = true;
  in.currentPing = 120;
  in.recentLoss = 0.005f;
  in.hasStats = true;
  in.statsPing = 120;
  in.statsLoss = 0.002f;
  // The displayed kbit is 1024 bits: 12800 bytes * 8 / 1024 = 100.
  in.bytesSentPerSecond = 12800;      // 100 kbit/s
  in.bytesReceivedPerSecond = 25600;  // 200 kbit/s
  in.regionCode = 3;
  in.serverFps = 30;
  in.hasSession = true;
  in.userId = 123456789012ull;
  in.buildText = " x64 2.36.10 Dec 19 2026";
  in.featureLevel = 8;
  in.renderWidth = 1920;
  in.renderHeight = 1080;
  in.adapterDescription = "Fake Adapter";
  in.driverVersion = "1.0";
  in.processorName = "Test CPU";
  return in;
}

TEST_F(OverlayTest, TextsByLevel) {
  struct Case {
    i32 level;
    std::vector<std::string> texts;
  };
  // The whole list is compared, so an extra, missing or reordered text fails too. Level 5 packs
  // everything into one string with inline colour codes, where the other drawing levels emit one
  // text per item.
  const Case cases[] = {
      {0, {}},
      {1, {"  50 FPS"}},
      {2, {"  50 FPS", "ping 120ms"}},  // a loss under 1% is not shown
      {3,
       {"  50 FPS", "ping 120ms, loss:  0%", "userId: 123456789012", "region: NA", "sent: 100 kbit/s",
        "received: 200 kbit/s", "serverFps: 30"}},
      {4,
       {"  50 FPS", "20.00ms", "ping 120ms, loss:  0%", " x64 2.36.10 Dec 19 2026", "D3D12 12_0", "1920x1080 ",
        "Fake Adapter (1.0)", "Test CPU"}},
      {5,
       {"@ffffff00fps: 50  @ffffff00ping:120  @ff00ff00loss:0 %  @ffffffff sent:100 kbit/s   received:200 kbit/s   "
        "serverFps:30"}},
      {6, {}},
  };
  for (const Case& c : cases) {
    // The widget keeps samples between draws, so each level gets a new one.
    GamePerformanceWidget w;
    SetLevel(c.level);
    RecordingPainter p;
    w.Draw(p, Inputs());
    EXPECT_EQ(p.Strings(), c.texts) << "level " << c.level;
  }
}

TEST_F(OverlayTest, DetailsOfTheLines) {
  SetLevel(4);
  GamePerformanceWidget w;
  PerformanceFrameInputs in = Inputs();
  in.frameTime = 0.05f;  // 20 FPS: the warning colour
  // Given in seconds and shown in milliseconds: 0.004 becomes 4.00ms.
  in.gpuFrameTime = 0.004;
  in.storeAvailable = true;
  in.hasCamera = true;
  // 1.25 lies exactly between two one-decimal values and prints as 1.2, since the tie goes to the
  // even digit.
  in.camera[0] = 1.25f;
  RecordingPainter p;
  w.Draw(p, in);
  EXPECT_EQ(p.texts[0].text, "  20 FPS");
  EXPECT_EQ(p.texts[0].color, 0xffff4400u);
  EXPECT_EQ(p.texts[0].font, OverlayPainter::FONT_BIG);
  EXPECT_TRUE(p.Has("gpu  4.00ms"));
  EXPECT_TRUE(p.Has(" x64 2.36.10 Dec 19 2026 [Steam]"));
  EXPECT_TRUE(p.Has("camera (1.2, 0.0, 0.0)"));

  // Region 0 hides the region line; a stub session says so.
  SetLevel(3);
  in = Inputs();
  in.regionCode = 0;
  in.stubSession = true;
  RecordingPainter q;
  GamePerformanceWidget w3;
  w3.Draw(q, in);
  EXPECT_TRUE(q.Has("userId: stub"));
  // Each recorded text is searched, so the region may not turn up inside another line either.
  for (const auto& t : q.texts) EXPECT_EQ(t.text.find("region"), std::string::npos);
  // The ping text's colour by the current ping.
  const std::pair<i32, u32> colours[] = {{99, 0xffe7e7e7u}, {100, 0xffffff00u}, {149, 0xffffff00u}, {150, 0xffff0000u}};
  // The pairs sit on both sides of the two limits: 100 already turns yellow and 150 already turns
  // red. The inputs' statsPing stays at 120 throughout, so number and colour must both come from
  // currentPing.
  for (auto [ping, colour] : colours) {
    in.currentPing = ping;
    RecordingPainter r;
    w3.Draw(r, in);
    ASSERT_GE(r.texts.size(), 2u);
    // Only the start of the text is compared, because the loss follows the ping at this level.
    EXPECT_EQ(r.texts[1].text.rfind("ping " + std::to_string(ping) + "ms", 0), 0u);
    EXPECT_EQ(r.texts[1].color, colour) << ping;
  }
}

TEST_F(OverlayTest, SettingsLine) {
  struct Case {
    const char* fsr;
    const char* taa;
    const char* vsync;
    const char* maxFps;
    const char* scale;
    const char* aa;
    bool borderless;
    bool bufferFlag;
    const char* line;
  };
  // Default values add nothing to the line: scale 1, no frame limit, vsync 0. With FSR on, the 0.5
  // scale in the fifth row prints no percentage, and FSR with TAA off is marked as forcing TAA,
  // while the last row, with TAA on, carries no mark.
  const Case cases[] = {
      {"0", "0", "0", "0", "1", "Disable", false, false, "1920x1080 "},
      {"0", "1", "1", "0", "0.75", "Disable", true, false, "1920x1080 75%  TAA borderless vsync"},
      {"0", "0", "0", "144", "1", "FxaaLow", false, false, "1920x1080 FxaaLow  MaxFPS=144"},
      {"0", "1", "0", "0", "1", "FxaaLow", false, false, "1920x1080  TAA"},  // TAA hides the AA name
      {"3", "0", "3", "0", "0.5", "Disable", false, false, "1920x1080  FSR-Quality[TAA-forced] vsync(1)"},
      {"5", "1", "4", "0", "1", "Disable", false, true, "1920x1080  FSR-Performance vsync(0)"},
  };
  SetLevel(4);
  // Every row sets all six variables, so none inherits a value from the row before. A refused
  // value ends the test, as the row would otherwise check the wrong settings.
  for (const Case& c : cases) {
    for (auto [name, value] : {std::pair{"MainView.FSR", c.fsr},
                               {"MainView.TAA", c.taa},
                               {"r_vsync", c.vsync},
                               {"cl_maxFps", c.maxFps},
                               {"MainView.RenderScale", c.scale},
                               {"Client.PostEffectAntiAliasing", c.aa}})
      ASSERT_TRUE(CVar::Find(name)->SetString(value)) << name;
    PerformanceFrameInputs in = Inputs();
    in.borderless = c.borderless;
    in.hasSwapChain = true;
    in.swapChainBufferFlag = c.bufferFlag;
    GamePerformanceWidget w;
    RecordingPainter p;
    w.Draw(p, in);
    // In the level 4 list the settings line is the sixth text, hence index 5 in the message, which
    // is only evaluated on failure.
    EXPECT_TRUE(p.Has(c.line)) << c.line << " / got: " << p.texts[5].text;
  }
  // Tests outside this fixture do not run its SetUp, so the variables are put back here as well.
  for (auto [name, value] : {std::pair{"MainView.FSR", "0"},
                             {"MainView.TAA", "0"},
                             {"r_vsync", "0"},
                             {"cl_maxFps", "0"},
                             {"MainView.RenderScale", "1"},
                             {"Client.PostEffectAntiAliasing", "Disable"}})
    CVar::Find(name)->SetString(value);
}

// Levels that draw nothing still record the samples; a frame time of 0 counts as 1 ms.
TEST_F(OverlayTest, SamplesAreRecordedWhateverTheLevel) {
  for (i32 level : {0, 6}) {
    SetLevel(level);
    GamePerformanceWidget w;
    RecordingPainter p;
    PerformanceFrameInputs in;
    in.frameTime = 0;
    in.now = 1;
    w.Draw(p, in);
    // A frame time of 0 would make the rate a division by zero; counted as 0.001 s it gives 1 /
    // 0.001 = 1000.
    EXPECT_FLOAT_EQ(w.FrameRateSeries().last, 1000.0f);
    EXPECT_EQ(w.FrameRateSeries().shortCount, 1);
    EXPECT_TRUE(p.texts.empty());
    EXPECT_EQ(p.rects, 0u);
  }
}

TEST(FrameTimeHistoryTest, MeanOverHeldSamplesCachedHalfASecond) {
  FrameTimeHistory h;
  h.Add(0.010);
  h.Add(0.030);
  EXPECT_DOUBLE_EQ(h.Mean(10.0), 0.020);  // two held, not 60
  h.Add(0.050);
  EXPECT_DOUBLE_EQ(h.Mean(10.4), 0.020);  // cached
  EXPECT_DOUBLE_EQ(h.Mean(10.6), 0.030);
  // More samples than the history holds, so the three earlier ones are pushed out and cannot raise
  // the mean.
  for (u32 i = 0; i < 100; ++i) h.Add(0.001);
  EXPECT_DOUBLE_EQ(h.Mean(20.0), 0.001);  // only the last 60
}

TEST(PerfSeriesGraph, PointsInTheWindowColouredByThreshold) {
  PerfSeries s;
  s.Add(10, 1.0);   // outside the 3 s window at now = 5
  s.Add(60, 3.0);   // fast frame: normal
  s.Add(20, 4.0);   // slow frame: warning
  s.Add(200, 5.0);  // clamped to the top
  RecordingPainter p;
  // The box starts at (100, 50) and is 300 wide and 40 high; it covers 3 seconds and values up to
  // 120. With now = 5 the window begins at 2, so the sample at time 3 lands at 100 + (3 - 2) / 3 *
  // 300 = 200 and the one at 5 on the right edge, 400.
  GamePerformanceWidget::GraphParams g{100, 50, 300, 40, 3, 120, 29.5f, 0, 0xff111111, 0xff222222};
  GamePerformanceWidget::DrawSeriesGraph(s, p, g, 5.0);
  ASSERT_EQ(p.polylines.size(), 1u);
  const auto& pts = p.polylines[0];
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_FLOAT_EQ(pts[0].x, 100 + 1.0f / 3 * 300);
  EXPECT_EQ(pts[0].color, 0xff111111u);
  // 20 is below the 29.5 threshold, and low values are the warning for a frame rate.
  EXPECT_EQ(pts[1].color, 0xff222222u);
  EXPECT_FLOAT_EQ(pts[2].y, 50.0f);  // top of the box
  EXPECT_FLOAT_EQ(pts[2].x, 400.0f);
  // Ping: high values are the warning.
  g.highIsWarning = true;
  // The second ping sample equals the threshold and must already take the warning colour, so the
  // comparison includes the limit.
  g.threshold = 130;
  PerfSeries ping;
  ping.Add(50, 4.0);
  ping.Add(130, 4.5);
  RecordingPainter q;
  GamePerformanceWidget::DrawSeriesGraph(ping, q, g, 5.0);
  ASSERT_EQ(q.polylines.size(), 1u);
  EXPECT_EQ(q.polylines[0][0].color, 0xff111111u);
  EXPECT_EQ(q.polylines[0][1].color, 0xff222222u);
  // A single point draws no polyline.
  PerfSeries one;
  // The sample lies inside the window, so it is the lack of a second point that suppresses the
  // line.
  one.Add(1, 5.0);
  RecordingPainter r;
  GamePerformanceWidget::DrawSeriesGraph(one, r, g, 5.0);
  EXPECT_TRUE(r.polylines.empty());
}

}  // namespace
}  // namespace Game_App_Overlays_test
