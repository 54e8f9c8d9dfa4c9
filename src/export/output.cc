#include "export/output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace logsum {

namespace {

// The temporary file that a signal must remove before it ends the program. A signal handler
// can reach nothing but static storage; a program writes one output at a time.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
char armed_path[PATH_MAX];
volatile sig_atomic_t armed = 0;
struct sigaction before[std::size(kSignals)];

extern "C" void remove_and_end(int signal) {
  if (armed) unlink(armed_path);
  // The signal's own action ends the program, with the status a shell reports for it.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

// Removes `path` if a signal ends the program before disarm().
void arm(const std::string& path) {
  std::memcpy(armed_path, path.c_str(), path.size() + 1);
  armed = 1;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &before[i]);
    // A signal the caller ignores (nohup) stays ignored: it ends nothing.
    if (before[i].sa_handler == SIG_IGN) continue;
    struct sigaction remove = {};
    remove.sa_handler = remove_and_end;
    sigemptyset(&remove.sa_mask);
    sigaction(kSignals[i], &remove, nullptr);
  }
}

// Creates the temporary file `name` (a mkstemp template) and arms the signals for it, with the
// signals held off in between, so that no signal leaves the file behind.
int create_armed(std::string& name) {
  sigset_t held, old;
  sigemptyset(&held);
  for (int signal : kSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &old);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  int saved = errno;
  if (fd >= 0) arm(name);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return fd;
}

void disarm() {
  if (!armed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  armed = 0;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string failed(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

std::string OutputFile::resolve(const std::string& path) {
  std::string at = path;
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char link[PATH_MAX];
    ssize_t n = readlink(at.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return at;
    std::string to(link, static_cast<size_t>(n));
    if (to[0] == '/' || at.find('/') == std::string::npos) {
      at = to;
    } else {
      at = directory_of(at) + "/" + to;
    }
  }
  return at;
}

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat st;
  // stat follows every link, the kernel's own among them (/dev/stdout leads to
  // /proc/self/fd/1, which names a pipe by no path at all).
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    target_ = real != nullptr ? real : path;
    std::free(real);
  } else {
    target_ = resolve(path);  // a link to a file yet to be made leads to where it is made
  }
  int fd;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a terminal is the place to write to, not a file to replace.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = failed(path, errno);
      return false;
    }
  } else {
    fd = create_temp(directory_of(target_), error);
    if (fd < 0) return false;
    if (exists) {
      // The replacement is the same file to its readers: a 0640 page in a web root stays
      // 0640. The owner can be kept only by a privileged run; the group, by its members.
      if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        int group_only = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        (void)group_only;  // not a member of it: the file is the run's user's
      }
      fchmod(fd, st.st_mode & 07777);
    }
  }
  return open_stream(fd, error);
}

bool OutputFile::open_new(const std::string& dir, std::function<std::string()> next_name,
                          std::string& error) {
  path_ = dir;
  next_name_ = std::move(next_name);
  int fd = create_temp(dir, error);
  return fd >= 0 && open_stream(fd, error);
}

int OutputFile::create_temp(const std::string& dir, std::string& error) {
  // A short name of its own, so that a target whose name is near the file system's limit
  // still has room beside it; a dot, so that it stays out of listings while it exists.
  temp_ = dir + "/.logsum-export.XXXXXX";
  if (temp_.size() >= sizeof armed_path) {
    temp_.clear();
    error = failed(path_, ENAMETOOLONG);
    return -1;
  }
  int fd = create_armed(temp_);
  if (fd < 0) {
    temp_.clear();
    error = failed(path_, errno);
    return -1;
  }
  // As a new file of the user's would be made (mkstemp makes it 0600).
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

bool OutputFile::open_stream(int fd, std::string& error) {
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    error = failed(path_, errno);
    ::close(fd);
    discard();
    return false;
  }
  return true;
}

// Gives the complete temporary file the first free name of `next_name_`. A rename that may not
// replace is one step; where the file system cannot do it, a second link and the removal of
// the first name do the same (a crash between them leaves the packet and a hidden copy).
bool OutputFile::take_new_name(int& error) {
  // Enough tries for a directory full of the names tried, few enough to end soon.
  for (int tries = 0; tries < 1000; ++tries) {
    target_ = path_ + "/" + next_name_();
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      if (link(temp_.c_str(), target_.c_str()) == 0) {
        unlink(temp_.c_str());
        return true;
      }
    }
    if (errno != EEXIST) {
      error = errno;
      target_.clear();
      return false;
    }
  }
  error = EEXIST;
  target_.clear();
  return false;
}

bool OutputFile::commit(std::string& error) {
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && !temp_.empty()) ok = fsync(fileno(file_)) == 0;
  int saved = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file_ = nullptr;
  if (ok && !temp_.empty()) {
    int name_error = 0;
    bool named =
        next_name_ ? take_new_name(name_error) : std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!named && next_name_) errno = name_error;
    if (named) {
      disarm();
      temp_.clear();
      // The new name lasts once the directory is on disk too.
      int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        fsync(dir);
        ::close(dir);
      }
      return true;
    }
    ok = false;
    saved = errno;
  }
  if (!ok) {
    error = failed(path_, saved);
    discard();
  }
  return ok;
}

void OutputFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
    disarm();
  }
}

OutputFile::~OutputFile() {
  discard();
}

}  // namespace logsum
