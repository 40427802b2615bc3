// The choice of language for the user texts, from LANGUAGE.
#include "app/texts.h"

#include <gtest/gtest.h>

namespace {

TEST(Texts, EnglishOnlyWhereLanguageNamesItBeforeKorean) {
  const struct {
    const char* language;
    bool english;
  } cases[] = {
      {"", false},           {"ko", false},    {"ko_KR.UTF-8:en", false},
      {"en", true},          {"en_US", true},  {"en_GB.UTF-8:ko", true},
      {"en@quot", true},     {"de:fr", false},  // neither: Korean
      {"de:en_US:ko", true},                    // others passed over
      {"fr:ko:en", false},   {"::en", true},    // empty entries are passed over
      {"eng:ko", false},                        // not English
      {"kok:en", true},                         // Konkani is not Korean
      {"C", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(texts::EnglishFirst(c.language), c.english);
  }
}

}  // namespace
