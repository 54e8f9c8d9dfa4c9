#include "messages/terminal.h"

#include <algorithm>

namespace logsum {

void write_log_text(std::string_view text, FILE* f, bool terminal) {
  if (!terminal) {
    std::fwrite(text.data(), 1, text.size(), f);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!controls_terminal(static_cast<unsigned char>(text[i]))) continue;
    std::fwrite(text.data() + from, 1, i - from, f);
    std::fputc('?', f);
    from = i + 1;
  }
  std::fwrite(text.data() + from, 1, text.size() - from, f);
}

const char* log_text_for(const char* text, bool terminal, std::string& buf) {
  if (!terminal) return text;
  std::string_view view(text);
  auto controls = [](char c) { return controls_terminal(static_cast<unsigned char>(c)); };
  if (std::none_of(view.begin(), view.end(), controls)) return text;
  buf.assign(view);
  std::replace_if(buf.begin(), buf.end(), controls, '?');
  return buf.c_str();
}

}  // namespace logsum
