#include "raster/small_gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "gif/extensions.h"
#include "gif/gif_format.h"
#include "gif/gif_image.h"
#include "lzw/smallest_lzw.h"
#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"

namespace {

// Disposal codes of the graphic control extension. 0 leaves the frame in
// place, as 1 does, and lets a frame that needs nothing else go without a
// control extension.
constexpr int kLeave = 0;
constexpr int kRestoreBackground = 2;
constexpr int kRestorePrevious = 3;

constexpr int kMaxColors = 256;
// 2^25 pixels: 128 MiB a screen.
constexpr int64_t kMostScreenPixels = int64_t{1} << 25;

using Screen = std::vector<uint32_t>;

constexpr uint32_t kWhite = kScreenOpaque | 0xFFFFFF;

// Transparent, cleared or untouched.
bool IsClear(uint32_t value) { return (value & kScreenOpaque) == 0; }

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  int64_t Area() const { return Empty() ? 0 : int64_t{width} * height; }
};

Box Union(const Box& a, const Box& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  const int right = std::max(a.left + a.width, b.left + b.width);
  const int bottom = std::max(a.top + a.height, b.top + b.height);
  return {left, top, right - left, bottom - top};
}

// The box around the pixels where the screens differ (with onlyCleared,
// only those that turn transparent).
Box ChangedBox(const Screen& from, const Screen& to, int width, int height, bool onlyCleared = false) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = from.data() + static_cast<size_t>(y) * width;
    const uint32_t* b = to.data() + static_cast<size_t>(y) * width;
    if (!onlyCleared && std::memcmp(a, b, sizeof(uint32_t) * static_cast<size_t>(width)) == 0) continue;
    for (int x = 0; x < width; ++x) {
      if (a[x] == b[x] || (onlyCleared && !IsClear(b[x]))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Drawing only adds opaque pixels: the canvas can become the screen when
// every pixel that is to be transparent (cleared or untouched) is so on it.
bool CanBecome(const Screen& canvas, const Screen& screen) {
  for (size_t i = 0; i < canvas.size(); ++i) {
    if (IsClear(screen[i]) && canvas[i] != screen[i]) return false;
  }
  return true;
}

void ClearBox(Screen& screen, int width, const Box& box) {
  for (int y = box.top; y < box.top + box.height; ++y) {
    uint32_t* row = screen.data() + static_cast<size_t>(y) * width;
    std::fill(row + box.left, row + box.left + box.width, 0u);
  }
}

// The table bits (1 to 8) that hold count entries.
int TableBits(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

// A color table: its colors by index (up to 2^Bits() entries, the rest
// unused).
struct Table {
  std::vector<uint32_t> colors;

  Table() = default;
  explicit Table(std::vector<uint32_t> entries) : colors(std::move(entries)) {
    for (size_t i = 0; i < colors.size(); ++i) {
      size_t slot = Slot(colors[i]);
      while (slots_[slot] != 0) slot = (slot + 1) % kSlots;
      slots_[slot] = colors[i];
      indexes_[slot] = static_cast<uint8_t>(i);
    }
  }
  int Bits() const { return TableBits(std::max<int>(1, static_cast<int>(colors.size()))); }
  // The index of an opaque color, or -1.
  int IndexOf(uint32_t color) const {
    for (size_t slot = Slot(color);; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == color) return indexes_[slot];
      if (slots_[slot] == 0) return -1;
    }
  }
  bool Holds(uint32_t color) const { return IndexOf(color) >= 0; }
  // An entry that no pixel of the frame must show: an unused one, else one
  // whose color the frame only keeps (a kept pixel may well go
  // transparent); -1 when there is none.
  int TransparentFor(const std::unordered_set<uint32_t>& changed) const {
    if (colors.size() < (size_t{1} << Bits())) return static_cast<int>(colors.size());
    for (size_t i = 0; i < colors.size(); ++i) {
      if (!changed.count(colors[i])) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes(size_t{3} << Bits(), 0);
    WriteEntries(bytes);
    return bytes;
  }

 private:
  // An open-addressed set of the colors (opaque values are never 0), at
  // most a quarter full.
  static constexpr size_t kSlots = 1024;
  static size_t Slot(uint32_t color) { return (color * 0x9E3779B1u) >> 22; }
  void WriteEntries(std::vector<uint8_t>& bytes) const {
    for (size_t i = 0; i < colors.size(); ++i) {
      bytes[3 * i] = static_cast<uint8_t>(colors[i] >> 16);
      bytes[3 * i + 1] = static_cast<uint8_t>(colors[i] >> 8);
      bytes[3 * i + 2] = static_cast<uint8_t>(colors[i]);
    }
  }
  std::array<uint32_t, kSlots> slots_{};
  std::array<uint8_t, kSlots> indexes_{};
};

struct Frame {
  Box box;
  int disposal = kLeave;
  int transparent = -1;
  bool local = false;
  std::vector<uint8_t> localTable;
  std::vector<uint8_t> data;
  size_t penalty = 0;
  size_t Cost() const { return data.size() + localTable.size() + penalty; }
};

class SmallGifWriter {
 public:
  explicit SmallGifWriter(const TAnimation& animation)
      : animation_(animation), width_(animation.width), height_(animation.height) {}

  std::vector<uint8_t> Write() {
    const int count = static_cast<int>(animation_.delays.size());
    if (count == 0) ThrowGIFError("The animation has no frames");
    // A header may give the screen no rows (or columns) though frames have
    // pixels: nothing of them shows.
    if (width_ == 0 || height_ == 0) ThrowGIFError("The screen is empty");
    CheckBitmapLimits(width_, height_, 32);
    // The writer holds a few screens at once, four bytes a pixel each.
    if (int64_t{width_} * height_ > kMostScreenPixels) ThrowGIFError("The screen is too large to write small");
    const std::vector<Plan> plans = PlanFrames(count);
    ChooseGlobalTable(count, plans);
    // The same canvases again, now each frame encoded on its own.
    std::vector<Frame> frames;
    Screen before = Start();
    Screen last;
    for (int i = 0; i < count; ++i) {
      const Screen& screen = animation_.screen(i);
      const Plan& plan = plans[static_cast<size_t>(i)];
      std::optional<Frame> leaving;
      if (i > 0 && frames.back().disposal != kLeave && plan.disposal != kRestorePrevious && CanBecome(last, screen)) {
        // The box counts pixels, not bytes: the frame over the last one
        // left in place is tried too, unless a later frame restores
        // what this one was drawn on.
        Box box = ChangedBox(last, screen, width_, height_);
        if (box.Empty()) box = {0, 0, 1, 1};
        leaving = EncodeFrame(last, screen, box, i);
      }
      Screen shown;  // the last screen, should it stay in place
      if (leaving) shown = last;
      if (i > 0) Dispose(plans[static_cast<size_t>(i - 1)], last, before);
      Frame frame = EncodeFrame(before, screen, plan.box, i);
      if (leaving && leaving->Cost() < frame.Cost()) {
        frame = std::move(*leaving);
        frames.back().disposal = kLeave;
        before = std::move(shown);
      }
      frame.disposal = plan.disposal;
      frames.push_back(std::move(frame));
      last = screen;
    }
    return Assemble(frames);
  }

 private:
  struct Plan {
    Box box;
    int disposal = kLeave;
    std::vector<uint32_t> changed;  // the colors the frame paints anew, sorted (257: too many)
  };

  // before becomes the canvas the frame after plan's is drawn on, last
  // being the screen plan's frame showed.
  void Dispose(const Plan& plan, Screen& last, Screen& before) const {
    if (plan.disposal == kRestorePrevious) return;
    if (plan.disposal == kRestoreBackground) ClearBox(last, width_, plan.box);
    before.swap(last);
  }

  // The canvas before the first frame.
  Screen Start() const {
    return Screen(static_cast<size_t>(width_) * height_, animation_.untouched != 0 ? kScreenUntouched : 0);
  }

  std::vector<uint32_t> ChangedColors(const Screen& canvas, const Screen& screen, const Box& box) const {
    std::unordered_set<uint32_t> colors;
    uint32_t lastColor = 0;
    for (int y = box.top; y < box.top + box.height && colors.size() <= kMaxColors; ++y) {
      const size_t row = static_cast<size_t>(y) * width_;
      for (int x = box.left; x < box.left + box.width; ++x) {
        const uint32_t to = screen[row + x];
        if (IsClear(to) || to == canvas[row + x] || to == lastColor) continue;
        lastColor = to;
        colors.insert(to);
      }
    }
    std::vector<uint32_t> sorted(colors.begin(), colors.end());
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() > kMaxColors) sorted.resize(kMaxColors + 1);
    return sorted;
  }

  // Each frame's box and the disposal after it: the canvas closest to the
  // next screen of those the disposals give that can become it at all.
  std::vector<Plan> PlanFrames(int count) {
    std::vector<Plan> plans;
    Screen before = Start();  // the canvas the last frame was drawn on
    Screen last;              // the screen the last frame showed
    for (int i = 0; i < count; ++i) {
      const Screen& screen = animation_.screen(i);
      Box chosenBox;
      if (i == 0) {
        chosenBox = ChangedBox(before, screen, width_, height_);
      } else {
        Plan& previous = plans.back();
        Screen cleared = last;
        ClearBox(cleared, width_, previous.box);
        struct Option {
          const Screen* canvas;
          int disposal;
        };
        const Option options[] = {{&last, kLeave}, {&cleared, kRestoreBackground}, {&before, kRestorePrevious}};
        const Option* chosen = nullptr;
        int64_t chosenCost = 0;
        for (const Option& option : options) {
          if (!CanBecome(*option.canvas, screen)) continue;
          const Box box = ChangedBox(*option.canvas, screen, width_, height_);
          const int64_t cost = std::max<int64_t>(1, box.Area());
          if (!chosen || cost < chosenCost) {
            chosen = &option;
            chosenBox = box;
            chosenCost = cost;
          }
        }
        if (!chosen) {
          // Pixels go transparent outside what the last frame covered: it
          // is written again over all of them, and cleared.
          previous.box = Union(previous.box, ChangedBox(last, screen, width_, height_, true));
          previous.changed = ChangedColors(before, last, previous.box);
          cleared = last;
          ClearBox(cleared, width_, previous.box);
          // Untouched pixels that were painted on cannot come back.
          if (!CanBecome(cleared, screen)) ThrowGIFError("The untouched screen cannot be kept");
          chosen = &options[1];
          chosenBox = ChangedBox(cleared, screen, width_, height_);
        }
        previous.disposal = chosen->disposal;
        if (chosen->canvas != &before) before = *chosen->canvas;
      }
      if (chosenBox.Empty()) chosenBox = {0, 0, 1, 1};
      plans.push_back({chosenBox, kLeave, ChangedColors(before, screen, chosenBox)});
      last = screen;
    }
    return plans;
  }

  // One table for all frames when the colors of all screens fit in it.
  // Else the table that spares the most frames a local table of 256
  // entries: the first screen's colors, or the colors one of those frames
  // changes.
  void ChooseGlobalTable(int count, const std::vector<Plan>& plans) {
    std::unordered_set<uint32_t> colors;
    bool tooMany = false;
    for (int i = 0; i < count && !tooMany; ++i) {
      uint32_t last = 0;  // runs of one color cost one look-up
      for (uint32_t value : animation_.screen(i)) {
        if (value == kScreenUntouched) value = animation_.untouched;  // shown in the background entry
        if (value == last) continue;
        last = value;
        colors.insert(value);
        if (colors.size() > kMaxColors) {
          tooMany = true;
          break;
        }
      }
    }
    std::vector<uint32_t> best;
    if (!tooMany) {
      best.assign(colors.begin(), colors.end());
    } else {
      // Frames whose local table would have 256 entries anyway.
      std::vector<const std::vector<uint32_t>*> wide;
      for (const Plan& plan : plans) {
        if (plan.changed.size() >= kMaxColors / 2 && plan.changed.size() <= kMaxColors) wide.push_back(&plan.changed);
      }
      auto spared = [&](const std::vector<uint32_t>& table) {
        int frames = 0;
        for (const auto* changed : wide) {
          frames += std::includes(table.begin(), table.end(), changed->begin(), changed->end()) ? 1 : 0;
        }
        return frames;
      };
      colors.clear();
      for (uint32_t value : animation_.screen(0)) {
        if (value == kScreenUntouched) value = animation_.untouched;
        if (value != 0) colors.insert(value);
        if (colors.size() > kMaxColors) break;
      }
      int bestSpared = -1;
      if (colors.size() <= kMaxColors) {
        best.assign(colors.begin(), colors.end());
        std::sort(best.begin(), best.end());
        bestSpared = spared(best);
      }
      // From each of those frames' colors, the others' added while they
      // fit: enough candidates to find frames that share their colors.
      constexpr size_t kMostCandidates = 64;
      for (size_t c = 0; c < wide.size() && c < kMostCandidates; ++c) {
        std::vector<uint32_t> table = *wide[c], merged;
        for (size_t o = 0; o < wide.size() && o < kMostCandidates; ++o) {
          merged.clear();
          std::set_union(table.begin(), table.end(), wide[o]->begin(), wide[o]->end(), std::back_inserter(merged));
          if (merged.size() <= kMaxColors) table.swap(merged);
        }
        const int frames = spared(table);
        if (frames > bestSpared) {
          best = std::move(table);
          bestSpared = frames;
        }
      }
      if (bestSpared < 0) return;
      // The untouched screen shows the background entry.
      if (animation_.untouched != 0 && !std::binary_search(best.begin(), best.end(), animation_.untouched)) {
        if (best.size() == kMaxColors) return;
        best.push_back(animation_.untouched);
      }
    }
    std::sort(best.begin(), best.end());
    global_ = Table(std::move(best));
    hasGlobal_ = true;
  }

  // The frame that turns canvas into screen within box: pixels that
  // change take their new color; those that stay may be left transparent
  // or repainted, as makes the data smaller.
  Frame EncodeFrame(const Screen& canvas, const Screen& screen, const Box& box, int index) {
    const size_t count = static_cast<size_t>(box.width) * box.height;
    std::vector<uint32_t> wanted(count);  // the color, or 0 for transparent
    std::vector<uint8_t> free(count);     // 1 where transparency would do as well
    std::unordered_set<uint32_t> changed;
    std::unordered_map<uint32_t, int64_t> kept;  // colors that stay, and how often
    bool needsTransparency = false;
    size_t freeCount = 0;
    // Runs of one color cost one look-up.
    uint32_t lastChanged = 0, lastKept = 0;
    int64_t* keptCount = nullptr;
    size_t k = 0;
    for (int y = box.top; y < box.top + box.height; ++y) {
      const size_t row = static_cast<size_t>(y) * width_;
      for (int x = box.left; x < box.left + box.width; ++x, ++k) {
        const uint32_t to = screen[row + x];
        wanted[k] = IsClear(to) ? 0 : to;
        if (IsClear(to)) {
          needsTransparency = true;
        } else if (canvas[row + x] == to) {
          free[k] = 1;
          ++freeCount;
          if (to != lastKept) {
            keptCount = &kept[to];
            lastKept = to;
          }
          ++*keptCount;
        } else if (to != lastChanged) {
          changed.insert(to);
          lastChanged = to;
        }
      }
    }
    for (uint32_t color : changed) kept.erase(color);

    // The candidate tables: the global one; a local one of every color
    // the box shows; one of the changed colors, filled up with the most
    // frequent kept ones to the size it has anyway.
    std::vector<std::pair<const Table*, bool>> tables;
    std::vector<uint32_t> changedColors(changed.begin(), changed.end());
    std::sort(changedColors.begin(), changedColors.end());
    std::vector<std::pair<int64_t, uint32_t>> keptColors;
    for (const auto& [color, times] : kept) keptColors.emplace_back(-times, color);
    std::sort(keptColors.begin(), keptColors.end());
    Table all, fitted;
    bool fits = false;
    // A first frame that leaves pixels untouched decides what a renderer
    // that starts the screen in the background entry shows there: it must
    // be transparent where that is to show nothing, and opaque over the
    // entry's color, or with a table of its own for white.
    const bool leavesUntouched = index == 0 && (needsTransparency || box.Area() < int64_t{width_} * height_);
    const bool mustBeTransparent = leavesUntouched && animation_.untouched == 0;
    const bool mustBeOpaque = leavesUntouched && animation_.untouched != 0;
    const bool globalServes =
        hasGlobal_ && (!mustBeOpaque || global_.Holds(animation_.untouched)) &&
        std::all_of(changedColors.begin(), changedColors.end(), [&](uint32_t c) { return global_.Holds(c); });
    if (globalServes) tables.emplace_back(&global_, false);
    {
      const size_t room = size_t{1} << TableBits(static_cast<int>(changedColors.size()) + 1);
      std::vector<uint32_t> entries = changedColors;
      for (size_t i = 0; i < keptColors.size() && entries.size() + 1 < room; ++i) {
        entries.push_back(keptColors[i].second);
      }
      if (entries.size() < kMaxColors) {
        fitted = Table(std::move(entries));
        tables.emplace_back(&fitted, true);
        fits = true;
      }
    }
    // With wider codes only where nothing narrower can be had: 256 changed
    // colors and no transparency.
    if (!fits && changedColors.size() + keptColors.size() <= kMaxColors) {
      std::vector<uint32_t> entries = changedColors;
      for (const auto& color : keptColors) entries.push_back(color.second);
      all = Table(std::move(entries));
      tables.emplace_back(&all, true);
    }

    Frame best;
    bool found = false;
    std::vector<uint8_t> indexes(count), alternatives;
    for (const auto& [table, isLocal] : tables) {
      // A local table costs bytes of its own: it pays only with narrower
      // codes.
      if (isLocal && globalServes && table->Bits() >= global_.Bits()) continue;
      if (isLocal && mustBeOpaque && animation_.untouched != kWhite) continue;
      const int transparent = table->TransparentFor(changed);
      for (bool transparency : {true, false}) {
        if (transparency ? transparent < 0 || mustBeOpaque : needsTransparency || mustBeTransparent) continue;
        // Opaque throughout pays in a large box only where few pixels could
        // go transparent.
        if (!transparency && transparent >= 0 && count >= 4096 && freeCount * 8 > count) continue;
        alternatives.assign(transparency ? count : 0, 0);
        bool usable = true;
        uint32_t lastColor = 0;
        int lastIndex = -1;
        for (size_t i = 0; i < count && usable; ++i) {
          if (wanted[i] != 0 && wanted[i] != lastColor) {
            lastColor = wanted[i];
            lastIndex = table->IndexOf(lastColor);
          }
          if (wanted[i] == 0) {
            indexes[i] = static_cast<uint8_t>(transparent);
          } else if (lastIndex >= 0) {
            indexes[i] = static_cast<uint8_t>(lastIndex);
          } else if (free[i] && transparency) {
            indexes[i] = static_cast<uint8_t>(transparent);
          } else {
            usable = false;
          }
          if (transparency) alternatives[i] = free[i] ? static_cast<uint8_t>(transparent) : indexes[i];
        }
        if (!usable) continue;
        Frame frame;
        frame.box = box;
        frame.transparent = transparency ? transparent : -1;
        frame.local = isLocal;
        if (isLocal) frame.localTable = table->Bytes();
        frame.data = encoder_.EncodeSmallest(std::max(2, table->Bits()), indexes, alternatives);
        // Transparency may cost a control extension the frame would not
        // need otherwise.
        if (transparency) frame.penalty = animation_.delays[static_cast<size_t>(index)] == 0 ? 8 : 1;
        if (!found || frame.Cost() < best.Cost()) {
          best = std::move(frame);
          found = true;
        }
      }
    }
    if (!found) ThrowGIFError(leavesUntouched ? "The untouched screen cannot be kept" : "Too many colors in a frame");
    return best;
  }

  std::vector<uint8_t> Assemble(const std::vector<Frame>& frames) {
    bool extended = !animation_.headExtensions.empty() || !animation_.tailExtensions.empty();
    bool usesGlobal = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      usesGlobal |= !frames[i].local;
      extended |= NeedsControl(frames[i], i) || !animation_.frameExtensions[i].empty();
    }
    TMemoryStream out;
    out.WriteBuffer(extended ? "GIF89a" : "GIF87a", 6);
    uint8_t screen[7];
    PutLE16(screen, width_);
    PutLE16(screen + 2, height_);
    const int globalBits = usesGlobal ? global_.Bits() : 1;
    screen[4] = static_cast<uint8_t>((usesGlobal ? gif::kScreenGlobalTable | (globalBits - 1) : 0) |
                                     ((globalBits - 1) << gif::kScreenResolutionShift));
    // The background entry shows only where a player starts the screen in
    // its color: the same color as before where the table has it.
    screen[5] = 0;
    const uint32_t background = animation_.untouched != 0 ? animation_.untouched : animation_.background;
    if (usesGlobal && background != 0) {
      screen[5] = static_cast<uint8_t>(std::max(0, global_.IndexOf(background)));
    }
    screen[6] = animation_.pixelAspect;
    out.WriteBuffer(screen, 7);
    if (usesGlobal) {
      const std::vector<uint8_t> table = global_.Bytes();
      out.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
    }
    auto writeAll = [&](const std::vector<std::vector<uint8_t>>& blocks) {
      for (const auto& block : blocks) out.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    };
    writeAll(animation_.headExtensions);
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame& frame = frames[i];
      writeAll(animation_.frameExtensions[i]);
      if (NeedsControl(frame, i)) {
        uint8_t control[8] = {gif::kExtensionIntroducer, gif::kGraphicControlLabel, 4, 0, 0, 0, 0,
                              gif::kBlockTerminator};
        control[3] = static_cast<uint8_t>(frame.disposal << gif::kControlDisposalShift |
                                          (frame.transparent >= 0 ? gif::kControlTransparent : 0));
        PutLE16(control + 4, animation_.delays[i]);
        control[6] = static_cast<uint8_t>(std::max(0, frame.transparent));
        out.WriteBuffer(control, 8);
      }
      uint8_t descriptor[gif::kImageDescriptorSize] = {gif::kImageSeparator};
      PutLE16(descriptor + 1, static_cast<uint16_t>(frame.box.left));
      PutLE16(descriptor + 3, static_cast<uint16_t>(frame.box.top));
      PutLE16(descriptor + 5, static_cast<uint16_t>(frame.box.width));
      PutLE16(descriptor + 7, static_cast<uint16_t>(frame.box.height));
      if (frame.local) {
        descriptor[9] = static_cast<uint8_t>(gif::kImageLocalTable |
                                             (TableBits(static_cast<int>(frame.localTable.size() / 3)) - 1));
      }
      out.WriteBuffer(descriptor, sizeof descriptor);
      if (frame.local) out.WriteBuffer(frame.localTable.data(), static_cast<int64_t>(frame.localTable.size()));
      out.WriteBuffer(frame.data.data(), static_cast<int64_t>(frame.data.size()));
    }
    writeAll(animation_.tailExtensions);
    const uint8_t trailer = gif::kTrailer;
    out.WriteBuffer(&trailer, 1);
    return std::move(out.Bytes());
  }

  bool NeedsControl(const Frame& frame, size_t index) const {
    return frame.transparent >= 0 || frame.disposal != kLeave || animation_.delays[index] != 0;
  }

  const TAnimation& animation_;
  const int width_;
  const int height_;
  Table global_;
  bool hasGlobal_ = false;
  TSmallestLZWEncoder encoder_;
};

std::vector<uint8_t> BlockOf(TGIFExtension& extension) {
  TMemoryStream stream;
  extension.SaveToStream(stream);
  return std::move(stream.Bytes());
}

}  // namespace

std::vector<uint8_t> WriteSmallGif(const TAnimation& animation) { return SmallGifWriter(animation).Write(); }

TAnimation AnimationOf(TGIFImage& document) {
  TAnimation animation;
  animation.width = document.Header().LogicalWidth;
  animation.height = document.Header().LogicalHeight;
  animation.pixelAspect = document.Header().PixelAspect;
  const TGIFColorMap& global = document.Header().GlobalTable();
  if (document.Header().BackgroundIndex < global.EntryCount()) {
    const uint8_t* entry = global.Entries() + 3 * document.Header().BackgroundIndex;
    animation.background = kScreenOpaque | uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
  }
  std::vector<std::vector<uint8_t>> pending;
  TGIFImageList& list = document.Frames();
  for (int i = 0; i < list.ItemCount(); ++i) {
    TGIFSubImage& frame = list.ItemAt(i);
    TGIFExtensionList& extensions = frame.ExtensionList();
    for (int e = 0; e < extensions.ItemCount(); ++e) {
      TGIFExtension& extension = extensions.ItemAt(e);
      if (&extension.ExtensionKind() == &TGIFGraphicControlExtension::Kind) continue;
      if (&extension.ExtensionKind() == &TGIFAppExtNSLoop::Kind) {
        // Players keep the last loop count they meet.
        animation.headExtensions.assign(1, BlockOf(extension));
        continue;
      }
      std::vector<uint8_t> block = BlockOf(extension);
      // A comment without a sub-block says nothing, and giflib refuses it.
      if (&extension.ExtensionKind() == &TGIFCommentExtension::Kind && block.size() == 3) continue;
      pending.push_back(std::move(block));
    }
    if (frame.IsEmpty()) continue;
    animation.frameExtensions.push_back(std::move(pending));
    pending.clear();
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    animation.delays.push_back(control ? static_cast<uint16_t>(control->DelayHundredths()) : 0);
  }
  animation.tailExtensions = std::move(pending);
  // Bare at the start: background disposal clears to transparent, so the
  // screen is transparent wherever no frame has painted. Without a
  // background of one's own the screen may start in a color, which the
  // pixels no frame touched keep.
  auto composer = std::make_shared<TFrameComposer>(document, clWhite);
  animation.untouched = TFrameComposer(document, std::nullopt).FirstScreen();
  if (animation.untouched != 0) composer->MarkUntouched(kScreenUntouched);
  animation.screen = [composer](int index) -> const std::vector<uint32_t>& { return composer->ComposeScreen(index); };
  return animation;
}
