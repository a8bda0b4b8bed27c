// The library's own character locale, taken from the user's default
// settings (LANG, LC_*) at start-up.  It is kept apart from the process's
// global locale so that loading the library never changes how the host
// program formats numbers or compares texts.
//
// Threads: set_up_user_locale() runs once during start-up; the queries are
// safe from any thread afterwards.  Before set-up (or when the user's
// settings name no installed locale) the "C" locale answers.
#pragma once

#include <string>

namespace druv::platform {

void set_up_user_locale();

// Largest number of bytes of one character in the locale (1 for single-byte
// character sets).
int locale_max_char_bytes();

// The locale's character set name as the C library gives it, e.g. "UTF-8" or
// "ANSI_X3.4-1968".
std::string locale_codeset();

// The international dialling prefix of the locale's territory ("49" for
// Germany); empty when the locale names none (the "C" locale).
std::string locale_dialling_prefix();

// Compares two NUL-terminated texts by the locale's collation: <0, 0, >0.
int locale_collate(const char* left, const char* right);

}  // namespace druv::platform
