#pragma once
// The window's texts besides the Korean ones of app/texts.h: button
// captions, dialog buttons and the file patterns of the drop-down.

#include <array>

namespace texts {

inline constexpr char kConvertButton[] = "OK";
inline constexpr char kCloseButton[] = "&Close";
inline constexpr char kDeleteButton[] = "Delete";

inline constexpr char kOkButton[] = "OK";
inline constexpr char kYesButton[] = "&Yes";
inline constexpr char kNoButton[] = "&No";

// The drop-down's items; the last one shows every kind and disables Convert.
inline constexpr std::array<const char*, 4> kPatterns = {"*.bmp", "*.jpg", "*.gif", "*.bmp;*.jpg;*.gif"};
inline constexpr int kAllKindsPattern = 3;

// A folder that cannot be entered or read, with the system's error number.
inline constexpr char kIOErrorPrefix[] = "I/O error ";

}  // namespace texts
