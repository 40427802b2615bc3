#include "platform/graphics.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/exceptions.h"
#include "platform/stream.h"

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t half = (c > 0 ? c : -static_cast<int64_t>(c)) / 2;
  bool negative = (product < 0) != (c < 0);
  int64_t magnitude = (product < 0 ? -product : product) + half;
  int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t result = magnitude / divisor;
  return static_cast<int>(negative ? -result : result);
}

void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    source->AssignTo(*this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent& dest) const { dest.AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  ThrowAssignError(source ? source->ClassName() : "nil", ClassName());
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
  stream.Close();
}

void TGraphic::SaveToNewFile(const std::string& fileName) {
  // The exclusive create is what keeps an existing file safe: a file that
  // appeared since the caller looked is refused, never truncated.
  auto stream = std::make_unique<TFileStream>(fileName, fmCreateNew);
  try {
    SaveToStream(*stream);
    stream->Close();
  } catch (...) {
    // What a failed save wrote is no picture: it goes, so that no truncated
    // file is left looking like a finished one. Only a name the stream made
    // is taken back; one taken by someone else meanwhile is theirs.
    const bool created = stream->CreatedName();
    stream.reset();
    if (created) {
      std::error_code ec;
      std::filesystem::remove(fileName, ec);
    }
    throw;
  }
}

void TGraphic::Changed(TObject& sender) {
  Modified = true;
  if (OnChange) OnChange(sender);
}

void TGraphic::Progress(TObject& sender, TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                        const std::string& message) {
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void TGraphic::ProgressStep(TObject& sender, int64_t part, int64_t whole, const std::string& message) {
  const int64_t percent = whole > 0 ? std::clamp<int64_t>((part * 200 + whole) / (2 * whole), 0, 100) : 0;
  Progress(sender, psRunning, static_cast<uint8_t>(percent), false, TRect{}, message);
}

void TProgressScope::End(uint8_t percent) {
  const bool redraw = redraw_ == rdAlways || (redraw_ == rdIfPaletteModified && graphic_.PaletteModified);
  graphic_.Progress(sender_, psEnding, percent, redraw, TRect{}, message_);
  if (afterEnd) afterEnd();
}
