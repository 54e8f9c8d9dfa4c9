#include "export_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "export/command.h"
#include "test_util.h"

namespace logsum::testing {

ExportRun run_export_with(std::vector<std::string> args) {
  args.insert(args.begin(), "logsum-export");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Capture out, err;
  ExportRun r;
  r.status = run_export(static_cast<int>(args.size()), argv.data(), out.file(), err.file());
  r.out = out.text();
  r.err = err.text();
  return r;
}

std::string generate(const std::string& options) {
  std::string command = std::string("'") + LOGSUM_GENERATOR + "' " + options;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0);
  return bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace logsum::testing
