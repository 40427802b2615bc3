#pragma once
// The window's own texts. The Korean ones are the source texts of the
// translation catalogue (context "picconv"); show them through WindowText
// so that the English catalogue, where loaded, replaces them. Button
// captions, dialog buttons and the file patterns are the same in every
// language.

#include <QCoreApplication>
#include <QString>
#include <array>

namespace texts {

inline constexpr char kContext[] = "picconv";

inline constexpr char kWindowCaption[] = QT_TRANSLATE_NOOP("picconv", "파일이름 바꾸기");
inline constexpr char kDirectionGroup[] = QT_TRANSLATE_NOOP("picconv", "바꾸는 조건");
inline constexpr char kSourceGroup[] = QT_TRANSLATE_NOOP("picconv", "소스파일");
inline constexpr char kInvertHint[] = QT_TRANSLATE_NOOP("picconv", "선택반전");
// Accessible names of the controls that show no caption of their own.
inline constexpr char kFolderListName[] = QT_TRANSLATE_NOOP("picconv", "폴더 목록");
inline constexpr char kDriveName[] = QT_TRANSLATE_NOOP("picconv", "드라이브");
inline constexpr char kFileListName[] = QT_TRANSLATE_NOOP("picconv", "파일 목록");
inline constexpr char kPatternName[] = QT_TRANSLATE_NOOP("picconv", "파일 종류");
inline constexpr char kWebPageName[] = QT_TRANSLATE_NOOP("picconv", "만든 사람의 홈페이지");
// In the title while a run stops after its current file (Escape, Close).
inline constexpr char kStopping[] = QT_TRANSLATE_NOOP("picconv", "이 파일까지 하고 멈춥니다");
// In the title after such a run, until the next command: %1 is the place
// of the last file converted ("3/10").
inline constexpr char kStoppedAt[] = QT_TRANSLATE_NOOP("picconv", "%1에서 멈췄습니다");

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

// A window text in the language of the loaded catalogue (Korean without one).
inline QString WindowText(const char* source) { return QCoreApplication::translate(kContext, source); }

}  // namespace texts
