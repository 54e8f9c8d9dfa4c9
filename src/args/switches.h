// Table-driven parser for single-letter command-line switches ("-qv", "/rsna", "-npaa").
// It knows nothing of the program: letters, kinds, targets and help texts come from the table.
#pragma once

#include <cstdint>
#include <cstdio>

#include "args/options.h"

namespace logsum {

enum SwitchKind : uint16_t { kBoolean = 1, kCharacter = 2, kString = 3 };

struct SwitchDef {
  uint16_t Letter : 7;  // stored in lower case
  uint16_t Kind : 4;    // SwitchKind
  void* Target;         // int16_t flag, int16_t character, or const char* text
  const char* HelpText;
};

constexpr int kSwitchRows = 8;

// The program's switch table, aimed at the fields of `options`, which must outlive it.
void make_switches(Options& options, SwitchDef (&table)[kSwitchRows]);

// Applies the switches of argv[1..argc-1] left to right and moves the other words to the
// front of argv from argv[1] on. Returns 1 + the number of those words. On an unknown letter
// writes the message and the table listing to `err` and calls `on_error`, which must not return.
int parse_switches(int argc, char** argv, const SwitchDef* table, int rows, void (*on_error)(),
                   FILE* err);

// First row whose letter matches `c` regardless of ASCII case, or nullptr.
const SwitchDef* find_switch(int c, const SwitchDef* table, int rows);

// Applies `row` for the letter at `pos`; returns the first character it did not consume.
const char* apply_switch(const SwitchDef* row, const char* pos);

// Lists every row with its current value on `err`.
void print_switches(const SwitchDef* table, int rows, FILE* err);

}  // namespace logsum
