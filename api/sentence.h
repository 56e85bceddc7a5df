// printf-style formatting into a std::string, for the messages of the API.
#ifndef TALMIR_API_SENTENCE_H
#define TALMIR_API_SENTENCE_H

#include <cstdarg>
#include <cstdio>
#include <string>

#include "diagnostics/diagnostics.h"

namespace TALMIR {

inline std::string sentence(const char* format, ...) TALMIR_PRINTF_FORMAT(1, 2);
inline std::string sentence(const char* format, ...) {
  char text[600];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace TALMIR

#endif
