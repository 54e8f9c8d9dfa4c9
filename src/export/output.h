// The file an export is written to. A regular file (new, or existing) is replaced whole or not
// at all: the text goes to a temporary file beside it, which takes its name only once it is
// complete, flushed and synced, with the mode, owner and group of the file it replaces. A run
// that fails, or is ended by SIGINT, SIGTERM or SIGHUP, leaves the old file as it was and no
// temporary file behind. A symbolic link is followed: the file it names is replaced, the link
// stays. Anything else that exists under the name (a device such as /dev/null, a FIFO, a
// terminal) is written in place, never renamed over.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

namespace logsum {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // not committed: the temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output named `path` (not empty). False, with `error` set to a message that names
  // the path and the reason, when it cannot be written.
  bool open(const std::string& path, std::string& error);

  // Opens a new file in the directory `dir`, for a name no file has yet: until commit() it is a
  // hidden temporary file there (".logsum-export." and six characters, a name no tosser takes
  // for a packet or a bundle); commit() gives it the first name that `next_name` returns (it is
  // called again while a name is taken) and never replaces a file. False, with `error` set,
  // when no file can be made in `dir`.
  bool open_new(const std::string& dir, std::function<std::string()> next_name, std::string& error);

  // The stream to write to, once open.
  FILE* file() const { return file_; }

  // The file written, once committed: the path opened, or the new file's in `dir`.
  const std::string& target() const { return target_; }

  // Makes the output final. False, with `error` set, when any write, the flush, the sync or
  // the rename failed; the old file is then untouched.
  bool commit(std::string& error);

  // The file the name leads to, following symbolic links; the name itself when it leads to
  // none yet. Exposed for the check that an output is not one of the inputs.
  static std::string resolve(const std::string& path);

 private:
  void discard();
  bool take_new_name(int& error);
  // Makes the temporary file in `dir`, armed against signals, with the mode a new file gets;
  // its descriptor, or -1 with `error` set.
  int create_temp(const std::string& dir, std::string& error);
  // Opens the stream on `fd`, which it owns from now on; false with `error` set.
  bool open_stream(int fd, std::string& error);

  std::string path_;    // as the user named it
  std::string target_;  // the file replaced or written
  std::string temp_;    // the temporary file, while it exists
  FILE* file_ = nullptr;
  std::function<std::string()> next_name_;  // open_new: the names to try, in `path_`
};

}  // namespace logsum
