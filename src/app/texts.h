#pragma once
// The commands' user texts, in one place so tests compare them exactly.
// Korean is the language of the system; English is there for those whose
// LANGUAGE asks for it first. The window's own texts are in its catalogue.

#include <string>
#include <string_view>

namespace texts {

inline constexpr char kNothingSelected[] = "선택된 파일이 없습니다.";
inline constexpr char kTargetExistsBefore[] = "변환할 파일 이름 (";
inline constexpr char kTargetExistsAfter[] = ")으로 이미 파일이 존재합니다";
inline constexpr char kConfirmDelete[] = "정말 지울가요?";

inline constexpr char kNothingSelectedEnglish[] = "No file is selected.";
inline constexpr char kTargetExistsBeforeEnglish[] = "The target file name (";
inline constexpr char kTargetExistsAfterEnglish[] = ") is already taken";
inline constexpr char kConfirmDeleteEnglish[] = "Really delete the selected files?";

// The same in both languages.
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kWarningCaption[] = "Warning";

// Whether a LANGUAGE value (a ":"-separated list such as "en_GB:ko")
// names English before Korean. Entries of other languages are passed
// over; a list that names neither means Korean.
bool EnglishFirst(std::string_view language);

// EnglishFirst of this process's LANGUAGE, read when first asked.
bool UseEnglish();

// The texts in the chosen language.
const char* NothingSelected();
const char* ConfirmDelete();
std::string TargetExistsText(const std::string& name);

}  // namespace texts
