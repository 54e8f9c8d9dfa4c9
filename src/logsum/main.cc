#include <cstdio>

#include "logsum/driver.h"

int main(int argc, char** argv) {
  logsum::State state;
  int status = logsum::run(argc, argv, state);
  if (std::fclose(stdout) != 0 && status == 0) {
    std::fputs("LOGSUM: *** Error writing to standard output ***\n", stderr);
    status = 1;
  }
  return status;
}
