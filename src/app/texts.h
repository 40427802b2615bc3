#pragma once
// Every text the user sees, in one place so tests compare them exactly.

namespace texts {

inline constexpr char kWindowCaption[] = "파일이름 바꾸기";
inline constexpr char kNothingSelected[] = "선택된 파일이 없습니다.";
inline constexpr char kTargetExistsBefore[] = "변환할 파일 이름 (";
inline constexpr char kTargetExistsAfter[] = ")으로 이미 파일이 존재합니다";
inline constexpr char kConfirmDelete[] = "정말 지울가요?";
inline constexpr char kDirectionGroup[] = "바꾸는 조건";
inline constexpr char kSourceGroup[] = "소스파일";
inline constexpr char kInvertHint[] = "선택반전";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kWarningCaption[] = "Warning";

}  // namespace texts
