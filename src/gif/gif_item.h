#pragma once
// What every part of a GIF document shares: the item base, the owning item
// list and the revision an item needs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"

class TGIFImage;
class TStream;

// The GIF revision an item or a document needs, ordered numerically.
enum TFormatRevision : uint8_t { frNone, fr87a, fr89a };

// Receives every warning of a document's items (severity is always 1).
using TGIFWarningHandler = std::function<void(TObject& sender, int severity, const std::string& message)>;

// Hands a warning to the document's handler (defined with the document).
void ReportDocumentWarning(TGIFImage& document, TObject& sender, int severity, const std::string& message);

// Base of the header, the trailer, frames and extensions. The document owns
// the item (directly or through a list); the item only refers back to it.
class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFImage& document) : document_(document) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  const char* ClassName() const override { return "TGIFItem"; }
  TGIFImage& Document() const { return document_; }

  virtual TFormatRevision RequiredVersion() const { return fr87a; }
  // Never throws of its own accord; the caller always carries on.
  virtual void ReportWarning(int severity, const std::string& message) {
    ReportDocumentWarning(document_, *this, severity, message);
  }

  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  // Replaces an existing file.
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

 private:
  TGIFImage& document_;
};

// An ordered list that owns its items. Items leave it through DeleteAt
// (destroyed) or Detach (handed back to the caller). A list that keeps
// figures over its items learns of every item that comes and goes.
template <class T>
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFImage& document) : document_(document) {}
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;
  ~TGIFList() override { DeleteAll(); }

  const char* ClassName() const override { return "TGIFList"; }
  TGIFImage& Document() const { return document_; }

  int ItemCount() const { return static_cast<int>(items_.size()); }
  T& ItemAt(int index) { return *items_[CheckedIndex(index)]; }
  const T& ItemAt(int index) const { return *items_[CheckedIndex(index)]; }
  // Returns the new item's index.
  int Append(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    Adopted(*items_.back());
    return ItemCount() - 1;
  }
  int IndexOf(const T& item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == &item) return static_cast<int>(i);
    }
    return -1;
  }
  // The item is out of the list before it is destroyed.
  void DeleteAt(int index) {
    const size_t at = CheckedIndex(index);
    std::unique_ptr<T> item = std::move(items_[at]);
    items_.erase(items_.begin() + index);
    Released(*item);
    item.reset();
  }
  // Takes the item out without destroying it; null when the list does not
  // hold it.
  std::unique_ptr<T> Detach(const T& item) {
    int index = IndexOf(item);
    if (index < 0) return nullptr;
    std::unique_ptr<T> held = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    Released(*held);
    return held;
  }
  // Every item out of the list, then each destroyed in list order: one pass,
  // however long the list (taking them from the front one at a time would
  // move all the others each time).
  void DeleteAll() {
    std::vector<std::unique_ptr<T>> items = std::move(items_);
    items_.clear();
    for (std::unique_ptr<T>& item : items) {
      Released(*item);
      item.reset();
    }
  }

  virtual void ReportWarning(int severity, const std::string& message) {
    ReportDocumentWarning(document_, *this, severity, message);
  }
  virtual void SaveToStream(TStream& stream) {
    for (const auto& item : items_) item->SaveToStream(stream);
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  // item has just come into the list, or is just out of it.
  virtual void Adopted(T&) {}
  virtual void Released(T&) {}

 private:
  size_t CheckedIndex(int index) const {
    if (index < 0 || index >= ItemCount()) {
      throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    }
    return static_cast<size_t>(index);
  }

  TGIFImage& document_;
  std::vector<std::unique_ptr<T>> items_;
};
