// The engine's application base: the one object whose `Run` owns the whole life of the program after
// construction — command-line variables, `Init`, the nested start-up stages, the main loop, the
// shutdown stages newest first, the configuration save and the final clean-up.
//
// Every stage is a virtual operation in one table of slots (the order below is the table's order;
// game levels add further slots after `OnMouseButton`). Some slots are also known by the names the game
// layer gives them; those names are inline aliases of the same slot, so one override serves both:
//   17 OnActivate = SetCursorFree        21 ReleaseInput = EndLoadingScreen
//   19 CaptureInput = BeginLoadingScreen 23 DrawPerformanceWarning = DrawLowQualityLabel
//   20 ActivateWindow = OpenMainWindow   24 DrawScreenshotNotice = DrawPostUiOverlays
//   25 UpdateCursor = OnUiEvent
//
// Stage rule: start-up stops at the first stage that fails; a shutdown stage runs exactly when its
// start-up stage was entered, whether or not it succeeded. The graphics adapter has no shutdown; the
// physics library stops exactly when it was started; a failing `Init` skips every stage shutdown.
//
// Life: one instance (a second one, or destroying with the singleton unset, traps). Constructed and run
// on the main thread; every stage runs there.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Events/EventDispatcher.h"

// The process keeps one current input context (a loading screen while a load runs); dropping it calls
// its Deactivate and clears the pointer.
class InputContext {
 public:
  virtual ~InputContext() = default;
  virtual void Deactivate() = 0;
};
InputContext* CurrentInputContext();
void SetCurrentInputContext(InputContext* context);
// Deactivates the current context (when there is one) and clears it.
void DropCurrentInputContext();

// Handed unchanged to device creation.
struct GraphicsAdapterOptions {
  bool flag = false;
  u32 value = 0xA0000;
};

// Handed unchanged to the renderer core, which owns the meaning of the first seven values; the fields
// are in the record's order.
struct RendererParams {
  u32 value0 = 0;
  u32 value1 = 16777216;
  u32 value2 = 78643200;
  f32 value3 = 5.0f;
  u32 value4 = 64;
  u32 value5 = 64;
  u32 value6 = 1;
  bool flag = false;
  StringView projectName;  // empty: the renderer takes the project configuration's name
  // Set by the game layer before the base stage runs.
  f32 gameValue = 0.0f;
  bool materialPreValidation = false;
};

// Console text colour palette (0xAARRGGBB), read by index modulo 16.
extern u32 g_TextPalette[16];

class Application : public IEventListener {
 public:
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* Get() { return s_instance; }

  // The whole life after construction; the process exit code (1 when a start-up stage failed, otherwise
  // the main loop's exit code).
  i32 Run();

  // ---- slots, in table order ----
  void OnEvent(const Event& event) override;  // 0
  // 1: the destructor
  virtual i32 MainLoop();                                                   // 2
  virtual bool InitDatasources();                                           // 3
  virtual bool InitScripts() { return true; }                               // 4
  virtual bool InitLogging() { return true; }                               // 5
  virtual void LoadConfig() {}                                              // 6
  virtual bool PreInit() { return true; }                                   // 7
  virtual bool InitPlatformServices() { return true; }                      // 8
  virtual bool InitGraphicsAdapter(const GraphicsAdapterOptions& options);  // 9
  virtual bool InitRenderer(const RendererParams& params);                  // 10
  virtual bool InitGame() { return true; }                                  // 11
  virtual void ShutdownGame() {}                                            // 12
  virtual void ShutdownRenderer();                                          // 13
  virtual void ShutdownPlatform() {}                                        // 14
  virtual void SaveConfig() {}                                              // 15
  virtual void CloseLogs() {}                                               // 16
  virtual void OnActivate(bool active, bool nested);                        // 17
  virtual void PostInit() {}                                                // 18
  virtual void CaptureInput(i32 mode);                                      // 19
  virtual void ActivateWindow() { CaptureInput(0); }                        // 20
  virtual void ReleaseInput() { DropCurrentInputContext(); }                // 21
  virtual void AfterMainLoop();                                             // 22
  virtual void DrawPerformanceWarning(void* /*painter*/) {}                 // 23
  virtual void DrawScreenshotNotice(void* /*painter*/) {}                   // 24
  virtual void UpdateCursor(void* /*painter*/) {}                           // 25
  virtual void OnFrame(const Event& event) = 0;                             // 26
  virtual void OnKeyEvent(const Event& event) = 0;                          // 27
  virtual void OnMouseMove(const Event& event) = 0;                         // 28
  virtual void OnMouseButton(const Event& event) = 0;                       // 29

  // ---- the game layer's names of the same slots ----
  void SetCursorFree(bool free, bool nested) { OnActivate(free, nested); }
  void BeginLoadingScreen(i32 kind) { CaptureInput(kind); }
  void OpenMainWindow() { ActivateWindow(); }
  void EndLoadingScreen() { ReleaseInput(); }
  void DrawLowQualityLabel(void* painter) { DrawPerformanceWarning(painter); }
  void DrawPostUiOverlays(void* painter) { DrawScreenshotNotice(painter); }
  void OnUiEvent(void* painter) { UpdateCursor(painter); }

  // Logs the message at FATAL; the dedicated server (program kind 3) writes "Fatal Error. %s\n" to
  // standard error, every other kind shows a message box titled "Fatal Error.".
  static void FatalError(const char* message);

  // Fields other code reads.
  bool Active() const { return m_active; }
  u32 DefaultWidth() const { return m_defaultWidth; }
  u32 DefaultHeight() const { return m_defaultHeight; }
  bool InputStarted() const { return m_inputStarted; }
  u32 Seed() const { return m_seed; }
  bool m_uiEnabled = true;
  bool m_toolsEnabled = false;
  // The last mouse position in window client coordinates (pixels from the top left), kept by the
  // input routing on every move; scripts read it.
  f32 m_mouseX = 0.0f;
  f32 m_mouseY = 0.0f;

 protected:
  // Steps of Init, so a test or a game level can see which one failed.
  bool Init();

 private:
  void ApplyCommandLineCvars();
  bool SeedRandom();
  void RegisterScriptFunctions();
  void ApplyCircuit();

  static Application* s_instance;
  u64 m_perFrame = 0;
  bool m_active = false;
  bool m_lastActive = false;
  bool m_inputStarted = false;
  bool m_subscribed = false;
  u32 m_defaultWidth = 1920;
  u32 m_defaultHeight = 1080;
  u32 m_seed = 0;
};

// The two global Lehmer generator states of gameplay code (multiplier 279470273, modulus 4294967291).
u32& GameplayRandomState(u32 which);
// The process-wide nesting counter of OnActivate / SetCursorFree.
i32& ActivateNestingCounter();
