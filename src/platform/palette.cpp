/*
 * Keeps palettes as heap objects owned by one process-wide table, with the object's address
 * serving as its handle. The creating functions build a list of entries and hand it to Register;
 * the reading ones pass through Resolve, which turns an unknown handle into null. The stock
 * palette stays outside the table and is recognized by its address. The mutex covers the table and
 * its counter, not entries read after Resolve returns, so a palette must stay alive while another
 * call reads it.
 */
#include "platform/palette.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct PaletteObject {
  std::vector<PALETTEENTRY> entries;
};

namespace {

// The handle table: which palettes are alive. Like the windowing system's
// own object table it is process-wide; it only ever holds live handles.
struct PaletteTable {
  std::mutex mutex;
  // Keyed by plain address, so a released handle can be looked up without being dereferenced.
  std::unordered_map<const PaletteObject*, std::unique_ptr<PaletteObject>> live;
  size_t badReleases = 0;
};

PaletteTable& Table() {
  static PaletteTable table;
  return table;
}

constexpr std::array<PALETTEENTRY, 20> kStaticColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

PaletteObject& StockPalette() {
  static PaletteObject stock{std::vector<PALETTEENTRY>(kStaticColors.begin(), kStaticColors.end())};
  return stock;
}

const PaletteObject* Resolve(HPALETTE palette) {
  if (!palette) return nullptr;
  if (palette == &StockPalette()) return palette;
  PaletteTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.live.count(palette) ? palette : nullptr;
}

HPALETTE Register(std::vector<PALETTEENTRY> entries) {
  auto object = std::make_unique<PaletteObject>(PaletteObject{std::move(entries)});
  // Taken before the move below, which leaves object null.
  HPALETTE handle = object.get();
  PaletteTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.live.emplace(handle, std::move(object));
  return handle;
}

}  // namespace

HPALETTE CreatePalette(uint16_t version, uint16_t count, const PALETTEENTRY* entries) {
  if (version != PALETTE_VERSION || count == 0 || entries == nullptr) return nullptr;
  return Register(std::vector<PALETTEENTRY>(entries, entries + count));
}

unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* entries) {
  const PaletteObject* object = Resolve(palette);
  if (!object || start >= object->entries.size()) return 0;
  // start is below the size here, so the subtraction can't wrap: 256 entries, start 250 and count
  // 10 give 6. A null entries still gets this number, with nothing copied.
  unsigned n = std::min<unsigned>(count, static_cast<unsigned>(object->entries.size()) - start);
  if (entries) std::copy_n(object->entries.begin() + start, n, entries);
  return n;
}

unsigned GetPaletteEntryCount(HPALETTE palette) {
  const PaletteObject* object = Resolve(palette);
  return object ? static_cast<unsigned>(object->entries.size()) : 0;
}

bool DeleteObject(HPALETTE palette) {
  if (!palette || palette == &StockPalette()) return false;
  PaletteTable& table = Table();
  std::lock_guard lock(table.mutex);
  // Erasing destroys the palette through its unique_ptr; a second release finds no key and is
  // counted.
  if (table.live.erase(palette) == 0) {
    ++table.badReleases;
    return false;
  }
  return true;
}

HPALETTE CopyPalette(HPALETTE palette) {
  const PaletteObject* object = Resolve(palette);
  if (!object) return nullptr;
  // The entries are copied, so even a copy of the stock palette is an ordinary one that
  // DeleteObject accepts.
  return Register(object->entries);
}

HPALETTE GetStockPalette() { return &StockPalette(); }

HPALETTE CreateHalftonePalette() {
  std::vector<PALETTEENTRY> entries;
  entries.reserve(256);
  // Slots 0 to 9 hold these, 10 to 225 the cube at 10 + 36r + 6g + b, 226 to 245 the grays and 246
  // to 255 the other static colors.
  entries.insert(entries.end(), kStaticColors.begin(), kStaticColors.begin() + 10);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back(
            {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51), 0});
  // Twenty grays between the cube's own steps fill the slots before the
  // last ten static colors.
  for (int i = 1; i <= 20; ++i) {
    // Integer division gives 12 for i = 1 and 242 for i = 20, so black and white aren't repeated.
    auto v = static_cast<uint8_t>(i * 255 / 21);
    entries.push_back({v, v, v, 0});
  }
  entries.insert(entries.end(), kStaticColors.begin() + 10, kStaticColors.end());
  return Register(std::move(entries));
}

bool IsLivePalette(HPALETTE palette) { return Resolve(palette) != nullptr; }

size_t LivePaletteCount() {
  PaletteTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.live.size();
}

size_t BadPaletteReleaseCount() {
  PaletteTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.badReleases;
}
