#include "args/switches.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace logsum {

void make_switches(Options& o, SwitchDef (&t)[kSwitchRows]) {
  t[0] = {'a', kCharacter, &o.AreaSort, "Area Sort Method."};
  t[1] = {'d', kBoolean, &o.Detail, "Give more details in reports."};
  t[2] = {'u', kBoolean, &o.ShowUnprocessed, "Show 'unprocessed' lines."};
  t[3] = {'n', kCharacter, &o.NodeSort, "Node Sort Method."};
  t[4] = {'r', kString, &o.Reports, "Report Options."};
  t[5] = {'q', kBoolean, &o.Quiet, "Don't show copyright information."};
  t[6] = {'v', kBoolean, &o.Verbose, "Give details on processing."};
  t[7] = {'?', kBoolean, &o.Help, "More detailed help."};
}

namespace {

int upper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// On this system absolute paths begin with '/', the old switch prefix. Such a word is the
// log's path when it looks like a path (a second '/') or names something that exists.
bool is_switch_word(const char* word) {
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  if (word[1] == '\0') return true;
  if (std::strchr(word + 1, '/') != nullptr) return false;
  struct stat st;
  return stat(word, &st) != 0;
}

}  // namespace

const SwitchDef* find_switch(int c, const SwitchDef* table, int rows) {
  for (int i = 0; i < rows; ++i) {
    if (upper(table[i].Letter) == upper(c)) return &table[i];
  }
  return nullptr;
}

const char* apply_switch(const SwitchDef* row, const char* pos) {
  const char* next = pos + 1;
  switch (row->Kind) {
    case kBoolean: {
      auto* flag = static_cast<int16_t*>(row->Target);
      *flag = (*flag == 1) ? 0 : 1;
      return next;
    }
    case kCharacter:
      *static_cast<int16_t*>(row->Target) = static_cast<signed char>(*next);
      return *next == '\0' ? next : next + 1;
    default:
      *static_cast<const char**>(row->Target) = next;
      return next + std::strlen(next);
  }
}

void print_switches(const SwitchDef* table, int rows, FILE* err) {
  for (int i = 0; i < rows; ++i) {
    const SwitchDef& row = table[i];
    switch (row.Kind) {
      case kBoolean:
        std::fprintf(err, "-%c      %-40s (value is ", row.Letter, row.HelpText);
        std::fprintf(err, "%-5s)\n", *static_cast<int16_t*>(row.Target) ? "TRUE" : "FALSE");
        break;
      case kCharacter:
        std::fprintf(err, "-%c<c>   %-40s (value is ", row.Letter, row.HelpText);
        std::fprintf(err, "%-5c)\n", *static_cast<int16_t*>(row.Target));
        break;
      default:
        std::fprintf(err, "-%c<str> %-40s (value is ", row.Letter, row.HelpText);
        std::fprintf(err, "<%s>)\n", *static_cast<const char**>(row.Target));
        break;
    }
  }
}

int parse_switches(int argc, char** argv, const SwitchDef* table, int rows, void (*on_error)(),
                   FILE* err) {
  int count = 1;
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    if (!is_switch_word(word)) {
      argv[count++] = word;
      continue;
    }
    const char* pos = word + 1;
    while (*pos != '\0') {
      const SwitchDef* row = find_switch(static_cast<unsigned char>(*pos), table, rows);
      if (row == nullptr) {
        std::fprintf(err, "Illegal argument <%c>.   Legal arguments are:\n\n", *pos);
        print_switches(table, rows, err);
        on_error();
        std::abort();  // on_error must not return
      }
      pos = apply_switch(row, pos);
    }
  }
  return count;
}

}  // namespace logsum
