#pragma once
// Text helpers: wide strings are UTF-16, 8-bit strings UTF-8.
#include <string>

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// Removes leading and trailing blanks and control characters (every code
// unit up to and including the space).
std::u16string Trim(const std::u16string& text);
std::string Trim(const std::string& text);
