/*
 * Chooses between the English and the default wording of the messages, by the LANGUAGE environment
 * variable, once for the whole process.
 */
#include "app/texts.h"

#include <cstdlib>

namespace texts {

bool EnglishFirst(std::string_view language) {
  // "en", "en_US", "en_GB.UTF-8", "en@quot" are English; "ko", "ko_KR" Korean.
  const auto names = [](std::string_view entry, std::string_view code) {
    // The code must end the entry or be followed by a separator, so "en_US" matches "en" but "eng"
    // does not.
    return entry.substr(0, code.size()) == code && (entry.size() == code.size() || entry[code.size()] == '_' ||
                                                    entry[code.size()] == '.' || entry[code.size()] == '@');
  };
  // The first entry naming either language decides: "fr:en:ko" passes over "fr" and gives true. An
  // empty list, or one naming neither, gives false.
  while (!language.empty()) {
    const size_t colon = language.find(':');
    const std::string_view entry = language.substr(0, colon);
    if (names(entry, "en")) return true;
    if (names(entry, "ko")) return false;
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  return false;
}

bool UseEnglish() {
  // Read once: every text of a run is in one language.
  static const bool english = [] {
    const char* language = std::getenv("LANGUAGE");
    // The null test comes first because a string_view must not be built from a null pointer.
    return language != nullptr && EnglishFirst(language);
  }();
  return english;
}

const char* NothingSelected() { return UseEnglish() ? kNothingSelectedEnglish : kNothingSelected; }

const char* ConfirmDelete() { return UseEnglish() ? kConfirmDeleteEnglish : kConfirmDelete; }

std::string TargetExistsText(const std::string& name) {
  if (UseEnglish()) return std::string(kTargetExistsBeforeEnglish) + name + kTargetExistsAfterEnglish;
  return std::string(kTargetExistsBefore) + name + kTargetExistsAfter;
}

}  // namespace texts
