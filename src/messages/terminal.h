// Log text on its way to a terminal. A line of the log can come from any system of the network,
// and bytes that control a terminal (ESC sequences among them) could retitle, clear or
// reprogram the reader's. Into a file or a pipe, the same text goes unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace logsum {

// C0 control bytes but TAB, LF and CR, DEL, and the 8-bit control sequence introducer.
inline bool controls_terminal(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f || c == 0x9b;
}

// Writes `text` to `f`, with the bytes that control a terminal shown as '?' where `terminal`.
void write_log_text(std::string_view text, FILE* f, bool terminal);

// `text` (NUL-terminated) as it may be printed: itself, or, where `terminal` and it holds a byte
// that controls a terminal, a copy in `buf` with such bytes shown as '?', of the same length so
// that the columns stay. The result lives as long as `text` and `buf`.
const char* log_text_for(const char* text, bool terminal, std::string& buf);

}  // namespace logsum
