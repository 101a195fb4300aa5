// The texts of the dictionary data files (dictionaries/<language>.txt),
// compiled in by the build.
#pragma once

extern const char* const kChineseDictionaryData;
extern const char* const kGermanDictionaryData;
extern const char* const kRussianDictionaryData;
