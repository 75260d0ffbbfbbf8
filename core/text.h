#pragma once
#include <string>
#include <string_view>
#include <vector>

// The scratch buffers of a conversion hold 65,536 units including the terminating zero, so one
// converted text holds at most this many UTF-16 units (when read) or UTF-8 bytes (when written).
constexpr size_t kConversionLimit = 65535;

// UTF-8 <-> UTF-16. Invalid input is replaced by U+FFFD, never rejected.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

// Splits `text` into tokens at `delimiter`. The list is emptied first. A double quote toggles
// quoting and is never part of a token; a delimiter met while the current token is empty is
// skipped (also inside quotes); a delimiter inside quotes in a non-empty token stays in it; a
// delimiter outside quotes ends the token; a non-empty token at the end is appended.
// Works on UTF-8 (quote and delimiter are ASCII, so the result equals the UTF-16 rule).
void split_string(std::vector<std::string>& tokens, std::string_view text, char delimiter);

// The value of a hexadecimal digit, -1 for any other character.
int hex_digit_value(char c);

// ASCII letter case only, as file and header names need.
std::string to_lower_ascii(std::string_view s);
bool equals_ignore_case(std::string_view a, std::string_view b);
bool starts_with_ignore_case(std::string_view s, std::string_view prefix);
