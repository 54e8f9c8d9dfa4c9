// Whole-program runs on the small logs in tests/e2e, each compared with its expected report.
// A case is NAME.log with NAME.out (expected standard output) and optionally NAME.args (words,
// "{LOG}" for the log's path, which is appended unless "{LOG}" or "{NOLOG}" appears), NAME.err
// (expected standard error) and NAME.status (expected exit status, default 0).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "test_util.h"
#include "testing/scoped_tier.h"

namespace logsum {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(LOGSUM_E2E_DIR, ec)) {
    if (entry.path().extension() == ".out") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Case {
  std::vector<std::string> args;
  std::string out;
  std::optional<std::string> err;
  int status = 0;
};

Case load_case(const std::string& name) {
  fs::path base = fs::path(LOGSUM_E2E_DIR) / name;
  Case c;
  std::string log = (fs::path(LOGSUM_E2E_DIR) / (name + ".log")).string();
  std::istringstream words(read_file(base.string() + ".args").value_or(""));
  bool placed = false;
  for (std::string w; words >> w;) {
    if (w == "{NOLOG}") {
      placed = true;
    } else if (w == "{EMPTY}") {
      c.args.emplace_back();
    } else if (w == "{LOG}") {
      c.args.push_back(log);
      placed = true;
    } else {
      c.args.push_back(w);
    }
  }
  if (!placed) c.args.push_back(log);
  c.out = read_file(base.string() + ".out").value_or("");
  c.err = read_file(base.string() + ".err");
  if (auto s = read_file(base.string() + ".status")) c.status = std::stoi(*s);
  return c;
}

class EndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_P(EndToEnd, InProcessRunPrintsTheExpectedReport) {
  Case c = load_case(GetParam());
  testing::RunResult r = testing::run_program(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  if (c.err) {
    EXPECT_EQ(r.err, *c.err);
  }
}

// The lower processor tiers run the same reading and recognition code paths' plain or narrower
// kernels; the report must not change.
TEST_P(EndToEnd, EveryProcessorTierPrintsTheExpectedReport) {
  Case c = load_case(GetParam());
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    testing::RunResult r = testing::run_program(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.err) {
      EXPECT_EQ(r.err, *c.err);
    }
  }
}

TEST_P(EndToEnd, BuiltProgramPrintsTheExpectedReport) {
  Case c = load_case(GetParam());
  fs::path dir = fs::temp_directory_path() / ("logsum_e2e_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string cmd = "TZ=UTC SOURCE_DATE_EPOCH=1768910400 '" LOGSUM_BINARY "'";
  for (const std::string& a : c.args) cmd += " '" + a + "'";
  cmd += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "' </dev/null";
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.status);
  EXPECT_EQ(read_file(dir / "out").value_or("<none>"), c.out);
  if (c.err) {
    EXPECT_EQ(read_file(dir / "err").value_or("<none>"), *c.err);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Logs, EndToEnd, ::testing::ValuesIn(case_names()), [](const auto& info) {
  std::string name = info.param;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

}  // namespace
}  // namespace logsum
