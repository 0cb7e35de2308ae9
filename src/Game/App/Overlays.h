// The performance overlay (`cl_performanceStats` 1–5): frame rate, frame and GPU times with short
// history graphs, ping, loss and traffic, and lines about the build, the renderer settings and the
// machine. Every call of `Draw` records the frame's samples first, so the histories are current when
// the overlay is switched on; level 0 and levels above 5 draw nothing.
//
// The widget draws through `OverlayPainter` (the UI painter implements it once the UI toolkit lands;
// tests record the calls) and reads the frame's figures from `PerformanceFrameInputs`, which the
// application fills from the timer, the renderer and the network system.
//
// Main thread only (the UI pass).
#pragma once
#include <vector>

#include "Core/Text/String.h"

class OverlayPainter {
 public:
  enum Font : u32 { FONT_BIG = 0, FONT_NORMAL = 1, FONT_DEFAULT = 2 };
  struct Point {
    f32 x, y;
    u32 color;
  };
  virtual ~OverlayPainter() = default;
  virtual f32 LineHeight(Font font) = 0;
  virtual f32 CharWidth(Font font, char c) = 0;
  virtual void DrawText(Font font, f32 x, f32 y, u32 argb, const char* text) = 0;
  virtual void FillRect(f32 x, f32 y, f32 width, f32 height, u32 argb) = 0;
  virtual void DrawPolyline(const Point* points, u32 count, f32 thickness) = 0;
  virtual void DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, u32 argb) = 0;
  // The font registered under `name`; false (and `font` unchanged) when the name has none.
  virtual bool NamedFont(const char* /*name*/, Font* /*font*/) { return false; }
  // Text at `scale` times the font's size (a painter that cannot scale draws it at its size).
  virtual void DrawTextScaled(Font font, f32 x, f32 y, f32 /*scale*/, u32 argb, const char* text) {
    DrawText(font, x, y, argb, text);
  }
};

// A measured quantity: 32 recent samples and 512 for the graphs.
struct PerfSeries {
  static constexpr u32 kShort = 32;
  static constexpr u32 kLong = 512;
  f32 shortValues[kShort] = {};
  f32 shortTimes[kShort] = {};
  u16 shortCount = 0;
  u16 shortIndex = 0;
  f32 last = 0;
  f64 cachedMean = 0;
  f64 cachedAt = -1e9;
  struct Sample {
    f32 time;
    f32 value;
  };
  Sample longRing[kLong] = {};
  u32 longCount = 0;
  u32 longIndex = 0;

  void Add(f32 value, f64 now);
  // Mean of the short ring, recomputed when the cached one is older than `maxAge` seconds.
  f64 ShortMean(f64 now, f64 maxAge);
};

// The last 60 frame times with a cached mean.
struct FrameTimeHistory {
  static constexpr u32 kCount = 60;
  f64 times[kCount] = {};
  u32 count = 0;
  u32 index = 0;
  f64 cachedMean = 0;
  f64 cachedAt = -1e9;
  void Add(f64 seconds);
  // Over the held samples (at most 60), recomputed at most every 0.5 s.
  f64 Mean(f64 now);
};

struct PerformanceFrameInputs {
  f64 now = 0;           // real-time clock, seconds
  f32 frameTime = 0;     // seconds
  f64 gpuFrameTime = 0;  // seconds (the renderer's fourth timing value); 0 when none
  f32 screenWidth = 1920;
  f32 screenHeight = 1080;
  f32 uiScale = 1;
  // Network system (absent: no system).
  bool hasNetwork = false;
  bool connected = false;  // the current ping is not -1
  i32 currentPing = -1;    // ms
  f32 recentLoss = 0;      // over the last 128 packets at most
  bool hasStats = false;
  i32 statsPing = 0;  // ms
  f32 statsLoss = 0;  // fraction
  u32 bytesSentPerSecond = 0;
  u32 bytesReceivedPerSecond = 0;
  bool isServer = false;  // role above client
  String connectionDescription;
  u32 regionCode = 0;
  String regionName;
  i32 serverFps = 0;
  bool serverRecordsReplay = false;
  // Login session.
  bool hasSession = false;
  bool stubSession = false;
  u64 userId = 0;
  // Build, device, machine.
  String buildText;  // " x64 <version> <date>"
  bool storeAvailable = false;
  u32 featureLevel = 0;  // 1..9
  u32 renderWidth = 0, renderHeight = 0;
  bool borderless = false;
  bool hasSwapChain = false;
  bool swapChainBufferFlag = false;
  String adapterDescription;
  String driverVersion;
  String processorName;
  bool hasCamera = false;
  f32 camera[3] = {};
};

class GamePerformanceWidget {
 public:
  void Draw(OverlayPainter& painter, const PerformanceFrameInputs& in);
  f64 GetAverageFrameTime(f64 now) { return m_frames.Mean(now); }
  PerfSeries& FrameRateSeries() { return m_frameRate; }
  PerfSeries& GpuSeries() { return m_gpuRate; }
  PerfSeries& PingSeries() { return m_ping; }

  struct GraphParams {
    f32 x, y, width, height;
    f32 window;  // seconds
    f32 range;
    f32 threshold, threshold2;
    u32 normal, warning;
    bool highIsWarning = false;  // ping: a sample at or above the threshold is a warning
  };
  static void DrawSeriesGraph(const PerfSeries& series, OverlayPainter& painter, const GraphParams& p, f64 now);

 private:
  void Sample(const PerformanceFrameInputs& in);
  void DrawPanel(OverlayPainter& painter, const PerformanceFrameInputs& in, i32 level);
  void DrawCompact(OverlayPainter& painter, const PerformanceFrameInputs& in);

  PerfSeries m_frameRate;
  PerfSeries m_gpuRate;
  PerfSeries m_ping;
  FrameTimeHistory m_frames;
  FrameTimeHistory m_gpuFrames;
};
