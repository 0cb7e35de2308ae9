/*
 * Paints the performance read-out over the game picture. Each draw first records the frame's times
 * and ping in ring buffers, then lets the cl_performanceStats cvar pick the form: 1 to 4 give a
 * panel at the right edge whose lines depend on the level, 5 gives one compact line at the bottom
 * left, and other values paint nothing. The rings feed both the averages, which are cached for a
 * fraction of a second so that the digits stay readable, and the scrolling graphs. Rendering
 * settings shown at level 4 are read from cvars on each draw.
 */
#include "Game/App/Overlays.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Game/App/GameCvars.h"

namespace {

constexpr u32 kTextNormal = 0xffe5e5e5;
constexpr u32 kTextWarning = 0xffff4400;
constexpr u32 kGpuNormal = 0xff999999;
constexpr u32 kGpuWarning = 0xffc42d00;
constexpr u32 kInfo = 0xffd8d8d8;
constexpr u32 kGood = 0xff00ff00;
constexpr u32 kMiddle = 0xffffff00;
constexpr u32 kBad = 0xffff4444;
constexpr u32 kBox = 0x80000000;      // black at alpha 0.5
constexpr u32 kBoxText = 0xe6999999;  // (0.6, 0.6, 0.6) at alpha 0.9
constexpr f32 kMargin = 5;

// Anything but CVAR_FLOAT is read through the integer member, so callers can ask for whole-number
// cvars too. The fallback covers a cvar that is not registered.
f32 CvarFloat(const char* name, f32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  return v->Type() == CVAR_FLOAT ? v->value.f : static_cast<f32>(v->value.i);
}

const char* CvarText(const char* name, const char* fallback) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->GetString() : fallback;
}

// Times of 1 ms or less, zero and negative ones included, count as 1 ms, which caps the rate at
// 1000 and avoids a division by zero; 0.02 s gives 50.
f32 Rate(f64 seconds) { return static_cast<f32>(1.0 / (seconds > 0.001 ? seconds : 0.001)); }

const char* FeatureLevelName(u32 code) {
  static const char* const kNames[] = {"9_1", "9_2", "9_3", "10_0", "10_1", "11_0", "11_1", "12_0", "Gnm"};
  // Codes start at 1, so 6 picks "11_0"; a code outside the table gives an empty name.
  return code >= 1 && code <= 9 ? kNames[code - 1] : "";
}

}  // namespace

// Each value goes into two rings: the short one is for the mean, the long one keeps times with its
// values for the graph. Once a ring is full, the next value replaces its oldest.
void PerfSeries::Add(f32 value, f64 now) {
  shortValues[shortIndex] = value;
  shortTimes[shortIndex] = static_cast<f32>(now);
  shortIndex = static_cast<u16>((shortIndex + 1) % kShort);
  if (shortCount < kShort) ++shortCount;
  longRing[longIndex] = Sample{static_cast<f32>(now), value};
  longIndex = (longIndex + 1) % kLong;
  if (longCount < kLong) ++longCount;
  last = value;
}

// Returns the cached mean while it is younger than maxAge, even if values were added since. The
// order of the ring does not matter to a sum, so the first shortCount entries are enough; an empty
// series gives 0.
f64 PerfSeries::ShortMean(f64 now, f64 maxAge) {
  if (now - cachedAt < maxAge) return cachedMean;
  f64 sum = 0;
  for (u32 i = 0; i < shortCount; ++i) sum += shortValues[i];
  cachedMean = shortCount ? sum / shortCount : 0;
  cachedAt = now;
  return cachedMean;
}

void FrameTimeHistory::Add(f64 seconds) {
  times[index] = seconds;
  // Until the ring is full, index equals count, so the first count entries are the filled ones;
  // Mean relies on this.
  index = (index + 1) % kCount;
  if (count < kCount) ++count;
}

f64 FrameTimeHistory::Mean(f64 now) {
  // The mean is renewed at most every half second, which keeps the printed figure from flickering.
  if (now - cachedAt < 0.5) return cachedMean;
  f64 sum = 0;
  for (u32 i = 0; i < count; ++i) sum += times[i];
  cachedMean = count ? sum / count : 0;
  cachedAt = now;
  return cachedMean;
}

void GamePerformanceWidget::Sample(const PerformanceFrameInputs& in) {
  m_frameRate.Add(Rate(in.frameTime), in.now);
  m_frames.Add(in.frameTime);
  m_gpuRate.Add(Rate(in.gpuFrameTime), in.now);
  m_gpuFrames.Add(in.gpuFrameTime);
  m_ping.Add(static_cast<f32>(in.hasStats ? in.statsPing : 0), in.now);
}

void GamePerformanceWidget::Draw(OverlayPainter& painter, const PerformanceFrameInputs& in) {
  // Sampling comes before the level test, so history builds up while the read-out is hidden and a
  // graph has its curve as soon as it is switched on.
  Sample(in);
  const i32 level = GameCvarInt("cl_performanceStats", 0);
  if (level >= 1 && level <= 4) DrawPanel(painter, in, level);
  if (level == 5) DrawCompact(painter, in);
}

void GamePerformanceWidget::DrawSeriesGraph(const PerfSeries& series, OverlayPainter& painter, const GraphParams& p,
                                            f64 now) {
  std::vector<OverlayPainter::Point> points;
  const f64 from = now - p.window;
  // A ring that is not yet full has its oldest sample at 0. In a full one the next slot to be
  // overwritten holds the oldest, so the walk starts there and the points come out in time order,
  // left to right.
  const u32 start = series.longCount < PerfSeries::kLong ? 0 : series.longIndex;
  for (u32 k = 0; k < series.longCount; ++k) {
    const PerfSeries::Sample& s = series.longRing[(start + k) % PerfSeries::kLong];
    if (s.time < from || s.time > now) continue;
    // The value becomes a fraction of the range, clamped so the curve stays inside its box. With a
    // range of 120 and a height of 41, a value of 60 gives 0.5 and lands 20 below the top; 120 or
    // more sits on the top edge.
    f32 t = s.value / p.range;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const f32 x = p.x + static_cast<f32>((s.time - from) / p.window) * p.width;
    const f32 y = p.y + (p.height - 1) - t * (p.height - 1);
    // Rates are bad when low and ping is bad when high, so the flag turns the comparison round. A
    // value equal to the threshold warns only in the high case.
    const bool warn = p.highIsWarning ? s.value >= p.threshold : s.value < p.threshold;
    points.push_back({x, y, warn ? p.warning : p.normal});
  }
  if (points.size() >= 2) painter.DrawPolyline(points.data(), static_cast<u32>(points.size()), 1.0f);
  // The middle line marks half the range and is drawn even when there are too few points for a
  // curve. It takes the normal colour with its alpha replaced by 0x4c, about 0.3.
  painter.DrawLine(p.x, p.y + p.height * 0.5f, p.x + p.width, p.y + p.height * 0.5f,
                   (p.normal & 0x00ffffff) | 0x4c000000);
}

// The blocks below share y as a running cursor: each one moves it past what it drew, so a skipped
// line leaves no gap and the order of the blocks is the order on screen.
void GamePerformanceWidget::DrawPanel(OverlayPainter& painter, const PerformanceFrameInputs& in, i32 level) {
  using F = OverlayPainter;
  const f32 scale = in.uiScale < 0.8f ? 0.8f : in.uiScale;
  const f32 lineHeight = painter.LineHeight(F::FONT_NORMAL);
  const f32 width = 25 * painter.CharWidth(F::FONT_NORMAL, 'A');
  f32 height = level == 1 ? 30 : (level == 2 ? 110 : 160);
  if (level == 4) height = 160 + (in.connected ? lineHeight : 0) + 40;
  height = std::trunc(height * scale);
  const f32 left = in.screenWidth - width;
  const f32 top = std::trunc(in.screenHeight * 0.5f);
  const f32 x = left + kMargin;
  f32 y = top + kMargin;
  char text[256];

  // The frame times are averaged first and the result is inverted. Frames of 10 ms and 30 ms
  // average 20 ms, shown as 50 FPS, whereas averaging their rates would give about 67.
  const f64 average = m_frames.Mean(in.now);
  const u32 rate = static_cast<u32>(std::floor(1.0 / (average > 0.001 ? average : 0.001) + 0.5));
  std::snprintf(text, sizeof(text), "%4u FPS", rate);
  painter.DrawText(F::FONT_BIG, x, y, rate < 30 ? kTextWarning : kTextNormal, text);
  y += painter.LineHeight(F::FONT_BIG);

  if (level == 4) {
    const f32 boxHeight = 2 * (lineHeight + 1);
    painter.FillRect(x, y, width - 10, boxHeight, kBox);
    std::snprintf(text, sizeof(text), "%5.2fms", average * 1000.0);
    painter.DrawText(F::FONT_NORMAL, x, y, kBoxText, text);
    const f64 gpu = m_gpuFrames.Mean(in.now);
    // A mean of 0 means no GPU time was recorded. Both the text and the curve are then left out,
    // since Rate turns a zero time into 1000 and the curve would lie along the top edge.
    if (gpu != 0) {
      std::snprintf(text, sizeof(text), "gpu %5.2fms", gpu * 1000.0);
      painter.DrawText(F::FONT_NORMAL, x + (width - 10) * 0.5f, y, kBoxText, text);
    }
    DrawSeriesGraph(m_frameRate, painter, {x, y, width - 10, boxHeight, 3, 120, 29.5f, 0, kTextNormal, kTextWarning},
                    in.now);
    if (gpu != 0)
      DrawSeriesGraph(m_gpuRate, painter, {x, y, width - 10, boxHeight, 3, 120, 29.5f, 0, kGpuNormal, kGpuWarning},
                      in.now);
    y += boxHeight + 5;
  }

  // Level 1 has no ping line, levels 2 and 3 need a network, and level 4 also needs a connection.
  const bool pingLine = level >= 2 && in.hasNetwork && (level < 4 || in.connected);
  if (pingLine) {
    i32 n = std::snprintf(text, sizeof(text), "ping %dms", in.currentPing);
    const f32 loss = in.recentLoss > in.statsLoss ? in.recentLoss : in.statsLoss;
    // Level 2 mentions loss from 1% up, while higher levels print it regardless. The text is
    // appended at n, the length already written.
    if (loss >= 0.01f || level > 2) std::snprintf(text + n, sizeof(text) - n, ", loss: %2.0f%%", loss * 100.0f);
    const u32 color = in.currentPing < 100 ? 0xffe7e7e7 : (in.currentPing < 150 ? 0xffffff00 : 0xffff0000);
    painter.DrawText(F::FONT_NORMAL, x, y, color, text);
    y += lineHeight;
    painter.FillRect(x, y, width - 10, 20, kBox);
    DrawSeriesGraph(m_ping, painter, {x, y, width - 10, 20, 3, 300, 130, 80, kTextNormal, kTextWarning, true}, in.now);
    y += 25;
  }

  if (level == 3) {
    if (in.hasSession) {
      if (in.stubSession)
        std::snprintf(text, sizeof(text), "userId: stub");
      else
        std::snprintf(text, sizeof(text), "userId: %llu", static_cast<unsigned long long>(in.userId));
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
      y += lineHeight;
    }
    if (in.connected) {
      if (!in.connectionDescription.Empty()) {
        painter.DrawText(F::FONT_NORMAL, x, y, kInfo, in.connectionDescription.c_str());
        y += lineHeight;
      }
      // Code 3 prints a fixed "NA" and needs no name; other non-zero codes are shown if a name
      // came with them, and code 0 prints nothing.
      if (in.regionCode == 3 || (in.regionCode != 0 && !in.regionName.Empty())) {
        std::snprintf(text, sizeof(text), "region: %2s", in.regionCode == 3 ? "NA" : in.regionName.c_str());
        painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
        y += lineHeight;
      }
      // Bytes become kilobits of 1024 bits: 64000 bytes a second reads as 500 kbit/s.
      std::snprintf(text, sizeof(text), "sent: %d kbit/s", static_cast<i32>(in.bytesSentPerSecond * 8 / 1024));
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
      y += lineHeight;
      std::snprintf(text, sizeof(text), "received: %d kbit/s", static_cast<i32>(in.bytesReceivedPerSecond * 8 / 1024));
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
      y += lineHeight;
      std::snprintf(text, sizeof(text), "serverFps: %d", in.serverFps);
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
      y += lineHeight;
      if (in.serverRecordsReplay) {
        painter.DrawText(F::FONT_NORMAL, x, y, kInfo, "server replay recording");
        y += lineHeight;
      }
    }
  }

  if (level == 4) {
    String line(in.buildText);
    if (in.storeAvailable) line.Append(" [Steam]");
    painter.DrawText(F::FONT_NORMAL, x, y, kInfo, line.c_str());
    y += lineHeight;
    line.Format("D3D12 %s", FeatureLevelName(in.featureLevel));
    if (GameCvarInt("r_debugRuntime", 0) != 0) line.Append(" ^1Debug Runtime");
    painter.DrawText(F::FONT_NORMAL, x, y, kInfo, line.c_str());
    y += lineHeight;

    const i32 fsr = GameCvarInt("MainView.FSR", 0);
    const bool taa = GameCvarInt("MainView.TAA", 0) != 0;
    line.Format("%ux%u ", in.renderWidth, in.renderHeight);
    // Rounded rather than cut, so a scale of 0.666 reads 67%. It is printed only with FSR off and
    // when it differs from 100.
    const i32 percent = static_cast<i32>(std::lround(CvarFloat("MainView.RenderScale", 1) * 100));
    if (fsr == 0 && percent != 100) line.AppendFormat("%d%% ", percent);
    if (GameCvarInt("Client.DynamicResolution", 0) != 0) line.Append("adaptive resolution ");
    const char* aa = CvarText("Client.PostEffectAntiAliasing", "Disable");
    // The anti-aliasing name appears only if FXAA or SMAA is on and neither TAA nor FSR is in use.
    if (std::strcmp(aa, "Disable") != 0 && !taa && fsr == 0 &&
        (GameCvarInt("MainView.FXAA", 0) != 0 || GameCvarInt("MainView.SMAA", 0) != 0))
      line.AppendFormat("%s ", aa);
    if (fsr == 0) {
      if (taa) line.Append(" TAA");
    } else {
      static const char* const kFsr[] = {
          "", " FSR-Custom", " FSR-UltraQuality", " FSR-Quality", " FSR-Balanced", " FSR-Performance"};
      // Entry 0 just keeps the table aligned with the cvar's values, as 0 took the branch above. A
      // value beyond 5 or below 0 adds no name, and the range test keeps it from indexing outside
      // the table.
      if (fsr >= 1 && fsr <= 5) line.Append(kFsr[fsr]);
      if (!taa) line.Append("[TAA-forced]");
    }
    if (in.borderless) line.Append(" borderless");
    const i32 vsync = GameCvarInt("r_vsync", 0);
    if (vsync >= 1) {
      line.Append(" vsync");
      // Values 1 and 2 print plain " vsync". Above 2 a digit follows: 1 if there is a swap chain
      // with its buffer flag clear, otherwise 0. The frame cap is mentioned only when vsync is
      // below 1.
      if (vsync > 2) line.AppendFormat("(%d)", !in.hasSwapChain || in.swapChainBufferFlag ? 0 : 1);
    } else if (CvarFloat("cl_maxFps", 0) > 0) {
      line.AppendFormat(" MaxFPS=%d", static_cast<i32>(CvarFloat("cl_maxFps", 0)));
    }
    painter.DrawText(F::FONT_NORMAL, x, y, kInfo, line.c_str());
    y += lineHeight;
    line.Format("%s (%s)", in.adapterDescription.c_str(), in.driverVersion.c_str());
    painter.DrawText(F::FONT_NORMAL, x, y, kInfo, line.c_str());
    y += lineHeight;
    painter.DrawText(F::FONT_NORMAL, x, y, kInfo, in.processorName.c_str());
    y += lineHeight;
    if (in.hasCamera) {
      std::snprintf(text, sizeof(text), "camera (%0.1f, %0.1f, %0.1f)", in.camera[0], in.camera[1], in.camera[2]);
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
      y += lineHeight;
    }
    const f32 timeScale = CvarFloat("timer_timeScale", 1);
    if (timeScale != 1) {
      std::snprintf(text, sizeof(text), "time scale: %.1f", timeScale);
      painter.DrawText(F::FONT_NORMAL, x, y, kInfo, text);
    }
  }
  (void)height;
}

void GamePerformanceWidget::DrawCompact(OverlayPainter& painter, const PerformanceFrameInputs& in) {
  // The half added here makes the later truncation round to nearest, and the colour tests see it
  // too: a mean of 54.6 becomes 55.1, prints 55 and is green.
  const f64 fps = m_frameRate.ShortMean(in.now, 0.25) + 0.5;
  const u32 fpsColor = fps >= 55 ? kGood : (fps > 28 ? kMiddle : kBad);
  String line;
  // The whole line is drawn with one call, so each figure's colour travels inside the text as an @
  // and eight hex digits.
  line.AppendFormat("@%08xfps:%3.0f  ", fpsColor, std::trunc(fps));
  if (in.hasStats) {
    // A server leaves out ping, loss and the server frame rate but still shows its traffic.
    if (!in.isServer) {
      const u32 pingColor = in.statsPing <= 80 ? kGood : (in.statsPing < 130 ? kMiddle : kBad);
      line.AppendFormat("@%08xping:%-3d  ", pingColor, in.statsPing);
      // Loss is a fraction: up to and including 0.03 is good, below 0.15 is middling, and the rest
      // is bad.
      const u32 lossColor = in.statsLoss <= 0.03f ? kGood : (in.statsLoss < 0.15f ? kMiddle : kBad);
      line.AppendFormat("@%08xloss:%-2.0f%%  ", lossColor, in.statsLoss * 100.0f);
    }
    line.AppendFormat("@ffffffff sent:%3d kbit/s   received:%3d kbit/s",
                      static_cast<i32>(in.bytesSentPerSecond * 8 / 1024),
                      static_cast<i32>(in.bytesReceivedPerSecond * 8 / 1024));
    if (!in.isServer) line.AppendFormat("   serverFps:%2d", in.serverFps);
  }
  painter.FillRect(5, in.screenHeight - 30, 250, 25, kBox);
  painter.DrawText(OverlayPainter::FONT_DEFAULT, 5, in.screenHeight - 30, kInfo, line.c_str());
}
