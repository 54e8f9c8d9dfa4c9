#include <cstdio>

#include "export/command.h"

int main(int argc, char** argv) {
  int status = logsum::run_export(argc, argv, stdout, stderr);
  if (std::fclose(stdout) != 0 && status == logsum::kExportOk) {
    std::fputs("logsum-export: error writing to standard output\n", stderr);
    status = logsum::kExportFailed;
  }
  return status;
}
