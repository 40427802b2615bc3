#pragma once
// The root classes of the picture model: persistent objects that copy
// themselves into each other, and graphics that load, save, draw and report
// change and progress.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/exceptions.h"
#include "platform/palette.h"

class TStream;
class TCanvas;

// Colors: red in bits 0-7, green in bits 8-15, blue in bits 16-23.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>(c >> 16); }
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNavy = 0x800000;

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TRect&) const = default;
};

// a * b / c rounded to the nearest integer (halves away from zero), computed
// in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name used in "Cannot assign a %s to a %s".
  virtual const char* ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  const char* ClassName() const override { return "TPersistent"; }

  // Takes a copy of source. The default asks source to copy itself into
  // this object (AssignTo) and otherwise raises EConvertError.
  virtual void Assign(const TPersistent* source);

 protected:
  // Copies this object into dest. The default raises EConvertError
  // "Cannot assign a <this class> to a <dest class>".
  virtual void AssignTo(TPersistent& dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;

  friend class TPersistentAccess;
};

enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };

using TNotifyEvent = std::function<void(TObject& sender)>;
using TProgressEvent = std::function<void(TObject& sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                                          const TRect& rect, const std::string& message)>;
// A reader took damaged content by its format's rules (a picture cut short,
// bytes it skipped) and says so in its own words.
using TWarningEvent = std::function<void(const std::string& text)>;

class TGraphic : public TPersistent {
 public:
  const char* ClassName() const override { return "TGraphic"; }

  virtual bool Empty() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;

  // Opens the file for reading (others may read it, not write it) and
  // loads it; raises EFOpenError "Cannot open file <fileName>".
  virtual void LoadFromFile(const std::string& fileName);
  // Creates (or truncates) the file and saves into it; raises EFCreateError.
  virtual void SaveToFile(const std::string& fileName);
  // Creates a file that must not exist yet and saves into it. When anything
  // fails, the half-written file is removed again before the failure
  // passes on; an existing file is never touched ("Cannot create file").
  void SaveToNewFile(const std::string& fileName);

  // Draws the whole picture stretched into rect.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  // The palette the picture wants realized; owned by the graphic.
  virtual HPALETTE Palette() const { return nullptr; }

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;
  TWarningEvent OnWarning;
  bool Modified = false;
  bool Transparent = false;
  bool PaletteModified = false;

  // Sets Modified and calls OnChange.
  virtual void Changed(TObject& sender);
  // Calls OnWarning when one is set.
  void Warning(const std::string& text) const {
    if (OnWarning) OnWarning(text);
  }
  // Calls OnProgress when one is set.
  void Progress(TObject& sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                const std::string& message);
  // A step of a long operation: psRunning at part * 100 / whole percent
  // (halves rounded up, 0 when whole is not positive), no redraw, the empty
  // rectangle.
  void ProgressStep(TObject& sender, int64_t part, int64_t whole, const std::string& message);

  // AssignTo for callers outside the class family (the default assignment).
  void CopyInto(TPersistent& dest) const { AssignTo(dest); }
};

// The progress notifications of one long operation on a graphic: psStarting
// at 0 percent before the work, the steps, and psEnding after it, at 100
// percent when the work came through and at 0 percent when it failed, the
// failure then passing on. Every report has the empty rectangle and the
// scope's message.
class TProgressScope {
 public:
  // The redraw flag of the ending report (the others have none).
  enum TRedraw : uint8_t { rdNever, rdAlways, rdIfPaletteModified };

  // graphic and sender must outlive the scope.
  TProgressScope(TGraphic& graphic, TObject& sender, std::string message, TRedraw redraw)
      : graphic_(graphic), sender_(sender), message_(std::move(message)), redraw_(redraw) {}

  // Runs work between the starting and the ending report; then afterEnd,
  // when set, also after a failure.
  template <class Work>
  void Run(Work&& work) {
    RunWork<false>(work);
  }
  // As Run, but a silent abort (EAbort, raised by a progress handler for
  // instance) ends the work quietly: false then.
  template <class Work>
  bool RunUnlessAborted(Work&& work) {
    return RunWork<true>(work);
  }

  // A step of the work, reported by sender (ProgressStep).
  void Step(TObject& sender, int64_t part, int64_t whole) { graphic_.ProgressStep(sender, part, whole, message_); }

  std::function<void()> afterEnd;

 private:
  template <bool kQuietAbort, class Work>
  bool RunWork(Work& work) {
    graphic_.Progress(sender_, psStarting, 0, false, TRect{}, message_);
    try {
      work();
    } catch (const EAbort&) {
      End(0);
      if constexpr (kQuietAbort) {
        return false;
      } else {
        throw;
      }
    } catch (...) {
      End(0);
      throw;
    }
    End(100);
    return true;
  }
  void End(uint8_t percent);

  TGraphic& graphic_;
  TObject& sender_;
  std::string message_;
  TRedraw redraw_;
};

// Lets a class call another object's protected AssignTo, as the platform's
// default assignment does.
class TPersistentAccess {
 public:
  static void AssignTo(const TPersistent& source, TPersistent& dest) { source.AssignTo(dest); }
};
