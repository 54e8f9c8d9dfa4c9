#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>

#include "export/command.h"

int main(int argc, char** argv) {
  int status = logsum::run_export(argc, argv, stdout, stderr);
  // A closed standard output is an error only when something was to be written there: with
  // -o, nothing is, and closing it then fails for a descriptor that was never open.
  bool pending = __fpending(stdout) != 0;
  bool failed_before = std::ferror(stdout) != 0;
  bool close_failed = std::fclose(stdout) != 0;
  if ((failed_before || (close_failed && (pending || errno != EBADF))) &&
      status == logsum::kExportOk) {
    std::fputs("logsum-export: error writing to standard output\n", stderr);
    status = logsum::kExportFailed;
  }
  return status;
}
