// The file an export is written to: replaced whole or left alone, never a device or a link
// renamed over, the mode of what it replaces kept, nothing left behind by a signal.
#include "export/output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace logsum {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "logsum_output_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  // Writes `text` to `path` through an OutputFile and commits it.
  void write(const std::string& path, const std::string& text) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(path, error)) << error;
    std::fputs(text.c_str(), out.file());
    ASSERT_TRUE(out.commit(error)) << error;
  }

  std::string dir_;
};

TEST_F(OutputFileTest, NewFileAppearsOnlyWhenCommitted) {
  const std::string page = dir_ + "/page.html";
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(page, error)) << error;
    std::fputs("half a page", out.file());
    EXPECT_FALSE(fs::exists(page));
    // Not committed: nothing is left, not even the temporary file.
  }
  EXPECT_TRUE(names().empty());
  write(page, "<html>");
  EXPECT_EQ(read_file(page), "<html>");
  EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsMode) {
  const std::string page = dir_ + "/page.html";
  for (mode_t mode : {0640, 0600, 0604}) {
    { std::ofstream(page) << "old"; }
    ASSERT_EQ(chmod(page.c_str(), mode), 0);
    write(page, "new");
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(read_file(page), "new");
  }
}

TEST_F(OutputFileTest, SymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directory(dir_ + "/www");
  const std::string real = dir_ + "/www/stats.html";
  { std::ofstream(real) << "old"; }
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // A relative link, and a link to that link.
  ASSERT_EQ(symlink("www/stats.html", (dir_ + "/link.html").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/link.html").c_str(), (dir_ + "/link2.html").c_str()), 0);
  write(dir_ + "/link2.html", "new");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link.html"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link2.html"));
  EXPECT_EQ(read_file(real), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"link.html", "link2.html", "www"}));
  // A link to a file that does not exist yet: the file is made where it points.
  ASSERT_EQ(symlink("www/new.html", (dir_ + "/dangling.html").c_str()), 0);
  write(dir_ + "/dangling.html", "made");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/dangling.html"));
  EXPECT_EQ(read_file(dir_ + "/www/new.html"), "made");
}

TEST_F(OutputFileTest, FifoIsWrittenInPlace) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(fifo); });
  write(fifo, "through the pipe");
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// /dev/stdout leads through /proc/self/fd/1 to a pipe that has no path: the pipe is written,
// and no file of that link's text appears anywhere.
TEST_F(OutputFileTest, PipeNamedThroughProcIsWrittenInPlace) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  write("/proc/self/fd/" + std::to_string(fds[1]), "into the pipe");
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got, "into the pipe");
  EXPECT_TRUE(names().empty());
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(OutputFileTest, DeviceIsWrittenInPlace) {
  // /dev/null stays the device: renamed over, it would be a file for every program after.
  write("/dev/null", "gone");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFileTest, NameNearTheFileSystemLimitWorks) {
  const std::string name(250, 'p');
  write(dir_ + "/" + name + ".html", "long");  // 255 bytes, the limit of a name
  EXPECT_EQ(read_file(dir_ + "/" + name + ".html"), "long");
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(OutputFileTest, FailureNamesThePathAndTheReason) {
  OutputFile out;
  std::string error;
  EXPECT_FALSE(out.open(dir_ + "/no-such-folder/page.html", error));
  EXPECT_NE(error.find("no-such-folder/page.html"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// A packet for a tosser's inbound directory: while it is written, only a hidden file that no
// tosser takes for a packet is there; committed, it takes the first name not taken, and a file
// that has the name already stays as it was.
TEST_F(OutputFileTest, NewFileInADirectoryTakesAFreeNameOnlyWhenCommitted) {
  { std::ofstream(dir_ + "/00000001.pkt") << "tossed later"; }
  std::vector<std::string> tried;
  auto next_name = [&tried, n = 1]() mutable {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", n++);
    tried.push_back(name);
    return std::string(name);
  };
  {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open_new(dir_, next_name, error)) << error;
    std::fputs("a whole packet", out.file());
    std::vector<std::string> now = names();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].rfind(".logsum-export.", 0), 0u) << now[0];
    EXPECT_EQ(now[0].find(".pkt"), std::string::npos) << now[0];
    EXPECT_EQ(now[1], "00000001.pkt");
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(out.target(), dir_ + "/00000002.pkt");
  }
  EXPECT_EQ(tried, (std::vector<std::string>{"00000001.pkt", "00000002.pkt"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"00000001.pkt", "00000002.pkt"}));
  EXPECT_EQ(read_file(dir_ + "/00000001.pkt"), "tossed later");
  EXPECT_EQ(read_file(dir_ + "/00000002.pkt"), "a whole packet");

  {  // Not committed: nothing is left.
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open_new(dir_, next_name, error)) << error;
    std::fputs("half a packet", out.file());
  }
  EXPECT_EQ(names().size(), 2u);

  OutputFile out;
  std::string error;
  EXPECT_FALSE(out.open_new(dir_ + "/no-such-inbound", next_name, error));
  EXPECT_NE(error.find("no-such-inbound"), std::string::npos) << error;
}

// A run ended by a signal while it writes leaves the old file and nothing beside it; the
// signal still ends the program as it would have.
TEST_F(OutputFileTest, SignalLeavesTheOldFileAndNoTemporaryFile) {
  const std::string page = dir_ + "/page.html";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    { std::ofstream(page) << "last week"; }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      OutputFile out;
      std::string error;
      if (!out.open(page, error)) _exit(3);
      std::fputs("this week, half written", out.file());
      std::fflush(out.file());
      if (::write(ready[1], "x", 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(ready[1]);
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    EXPECT_EQ(names().size(), 2u);  // the page and the temporary file
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(names(), std::vector<std::string>{"page.html"});
    EXPECT_EQ(read_file(page), "last week");
  }
}

}  // namespace
}  // namespace logsum
