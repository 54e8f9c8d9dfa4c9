#include "history/store.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "history/sqlite.h"
#include "history/store_impl.h"

namespace logsum::history {

namespace {

const char* const kSchema = R"sql(
CREATE TABLE pieces(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  added INTEGER NOT NULL,
  first_time INTEGER,
  lines INTEGER NOT NULL,
  bytes INTEGER,
  content INTEGER,
  runs INTEGER,
  unplaced INTEGER,
  tosser INTEGER
);
CREATE INDEX pieces_content ON pieces(content) WHERE content IS NOT NULL;
CREATE TABLE chunks(
  id INTEGER PRIMARY KEY,
  data BLOB NOT NULL,
  raw_size INTEGER NOT NULL
);
CREATE TABLE fragments(
  id INTEGER PRIMARY KEY,
  piece INTEGER NOT NULL REFERENCES pieces(id),
  seq INTEGER NOT NULL,
  pos INTEGER,
  begun INTEGER NOT NULL,
  closed INTEGER NOT NULL,
  first_time INTEGER,
  last_time INTEGER,
  first_hash INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  chunk INTEGER NOT NULL REFERENCES chunks(id),
  offset INTEGER NOT NULL,
  size INTEGER NOT NULL,
  next INTEGER,
  owner INTEGER
);
CREATE INDEX fragments_order ON fragments(pos) WHERE begun = 1;
CREATE INDEX fragments_first ON fragments(first_hash) WHERE begun = 1;
CREATE INDEX fragments_end ON fragments(last_time, pos) WHERE begun = 1;
CREATE INDEX fragments_open ON fragments(last_time, pos) WHERE begun = 1 AND closed = 0;
CREATE INDEX fragments_time ON fragments(first_time) WHERE begun = 1;
CREATE INDEX fragments_heads ON fragments(closed, first_time) WHERE begun = 0;
CREATE TABLE runs(
  began INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  packets INTEGER NOT NULL,
  messages INTEGER NOT NULL
);
CREATE INDEX runs_began ON runs(began);
CREATE TABLE days(
  day TEXT PRIMARY KEY,
  runs INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  packets INTEGER NOT NULL,
  messages_in INTEGER NOT NULL,
  messages_out INTEGER NOT NULL,
  dupes INTEGER NOT NULL
);
CREATE TABLE area_days(
  day TEXT NOT NULL,
  area TEXT NOT NULL,
  messages_in INTEGER NOT NULL,
  messages_out INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  PRIMARY KEY(day, area)
);
CREATE TABLE address_days(
  day TEXT NOT NULL,
  address TEXT NOT NULL,
  zone INTEGER NOT NULL,
  net INTEGER NOT NULL,
  node INTEGER NOT NULL,
  point INTEGER NOT NULL,
  packets INTEGER NOT NULL,
  messages_in INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  bytes_out INTEGER NOT NULL,
  PRIMARY KEY(day, address)
);
CREATE TABLE hours(
  day TEXT NOT NULL,
  hour INTEGER NOT NULL,
  messages_in INTEGER NOT NULL,
  packets INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY(day, hour)
);
)sql";

// The steps that bring a store of an older version to the next one, [0] from version 1 to 2.
const std::array<const char*, 1> kUpgrades{
    // 2: a piece's file is known again by its size and a hash of its bytes; an import looks up
    // runs by indexes of first lines and of ends instead of reading every run held.
    R"sql(
ALTER TABLE pieces ADD COLUMN bytes INTEGER;
ALTER TABLE pieces ADD COLUMN content INTEGER;
ALTER TABLE pieces ADD COLUMN runs INTEGER;
ALTER TABLE pieces ADD COLUMN unplaced INTEGER;
ALTER TABLE pieces ADD COLUMN tosser INTEGER;
CREATE INDEX pieces_content ON pieces(content) WHERE content IS NOT NULL;
CREATE INDEX fragments_first ON fragments(first_hash) WHERE begun = 1;
CREATE INDEX fragments_end ON fragments(last_time, pos) WHERE begun = 1;
CREATE INDEX fragments_open ON fragments(last_time, pos) WHERE begun = 1 AND closed = 0;
)sql",
};

// Chunks are compressed fast: an import compresses the whole log.
constexpr int kLevel = 1;

}  // namespace

std::string local_day(time_t t) {
  struct tm tm;
  char text[16];
  if (localtime_r(&t, &tm) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &tm) == 0) {
    return {};
  }
  return text;
}

namespace {

// The first instant of the local day `after` days after "YYYY-MM-DD".
time_t start_of(const std::string& day, int after) {
  struct tm tm {};
  if (std::sscanf(day.c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3) return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_mday += after;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

}  // namespace

time_t day_start(const std::string& day) {
  return start_of(day, 0);
}

time_t next_day_start(const std::string& day) {
  return start_of(day, 1);
}

std::string message_of(const SqlError& e) {
  switch (e.code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "it is locked by another program (waited " + std::to_string(kLockWaitMs / 1000) +
             " s)";
    case SQLITE_FULL:
      return "cannot write it: no space left on its device";
    case SQLITE_IOERR:
      // SQLite keeps the system's error of a failed write only until its next system call.
      if (e.system_errno != 0)
        return std::string("cannot write it: ") + std::strerror(e.system_errno);
      return "cannot write it: " + e.text;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return "it cannot be written";
    case SQLITE_NOTADB:
      return "not a history store (not an SQLite database)";
    case SQLITE_CORRUPT:
      return "the store is damaged (" + e.text + ")";
    default:
      return e.text;
  }
}

Store::Impl::~Impl() {
  ZSTD_freeCCtx(cctx);
  ZSTD_freeDCtx(dctx);
  sqlite3_close_v2(db);
}

std::string Store::Impl::compress(std::string_view raw) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(), raw.data(), raw.size(), kLevel);
  if (ZSTD_isError(n)) throw StoreError{"cannot compress: " + std::string(ZSTD_getErrorName(n))};
  out.resize(n);
  return out;
}

std::shared_ptr<const Store::Impl::Chunk> Store::Impl::load_chunk(int64_t id) {
  for (const auto& [held, chunk] : chunks) {
    if (held == id) return chunk;
  }
  Statement get(db, "SELECT data, raw_size FROM chunks WHERE id = ?");
  get.bind(1, id);
  if (!get.step()) throw StoreError{"the store is damaged: a chunk of lines is missing"};
  std::string_view data = get.blob(0);
  const auto size = static_cast<size_t>(get.integer(1));
  std::shared_ptr<Chunk> chunk;
  if (chunks.size() >= kept_chunks) {
    std::shared_ptr<Chunk> oldest = std::move(chunks.front().second);
    chunks.erase(chunks.begin());
    // Its memory takes the new chunk when nothing else holds it: memory fresh from the system
    // costs a page fault for every page, as much as decompressing into it.
    if (oldest.use_count() == 1 && oldest->capacity >= size) chunk = std::move(oldest);
  }
  if (!chunk) {
    chunk = std::make_shared<Chunk>();
    // Most chunks are a little over kChunkBytes: room for any of them to use it again.
    chunk->capacity = std::max(size, kChunkBytes + kChunkBytes / 8);
    chunk->bytes.reset(new char[chunk->capacity]);
  }
  chunk->size = size;
  size_t n = ZSTD_decompressDCtx(dctx, chunk->bytes.get(), chunk->size, data.data(), data.size());
  get.reset();
  if (ZSTD_isError(n) || n != chunk->size) {
    throw StoreError{"the store is damaged: a chunk of lines does not decompress"};
  }
  chunks.emplace_back(id, chunk);
  return chunk;
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

std::unique_ptr<Store> Store::open(const std::string& path, Access access, std::string& error) {
  // Looked at before SQLite opens it, so that a file of another kind is left as it is.
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!exists && access == Access::kRead) {
    error = "no such store";
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return nullptr;
  }
  if (exists && st.st_size > 0) {
    char head[16] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      error = std::strerror(errno);
      return nullptr;
    }
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n != sizeof head || std::memcmp(head, "SQLite format 3", 16) != 0) {
      error = "not a history store (not an SQLite database)";
      return nullptr;
    }
  } else if (exists && access == Access::kRead) {
    error = "an empty file, not a history store";
    return nullptr;
  }

  auto impl = std::make_unique<Impl>();
  impl->path = path;
  int flags =
      access == Access::kWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  try {
    int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      throw SqlError{rc, impl->db != nullptr ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc)};
    }
    sqlite3_extended_result_codes(impl->db, 1);
    sqlite3_busy_timeout(impl->db, kLockWaitMs);
    // An import writes the indexes of a large store in many places: a page cache of 64 MiB
    // (SQLite's default is 2 MiB) keeps it from reading the same pages again and again.
    exec(impl->db, "PRAGMA cache_size = -65536");
    auto pragma = [&](const char* sql) {
      Statement q(impl->db, sql);
      q.step();
      int64_t v = q.integer(0);
      q.reset();
      return v;
    };
    int64_t app = pragma("PRAGMA application_id");
    int64_t version = pragma("PRAGMA user_version");
    int64_t objects = pragma("SELECT count(*) FROM sqlite_schema");
    if (app != kApplicationId) {
      if (objects > 0 || app != 0) {
        error = "not a history store (an SQLite database of something else)";
        return nullptr;
      }
      if (access == Access::kRead) {
        error = "an empty database, not a history store";
        return nullptr;
      }
      exec(impl->db, "PRAGMA journal_mode = WAL");
      exec(impl->db, "BEGIN IMMEDIATE");
      exec(impl->db, kSchema);
      exec(impl->db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
      exec(impl->db, ("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
      exec(impl->db, "COMMIT");
    } else if (version > kStoreVersion) {
      error = "a history store of version " + std::to_string(version) +
              ", newer than this program's (" + std::to_string(kStoreVersion) + ")";
      return nullptr;
    } else if (version < kStoreVersion) {
      if (version < 1) {
        error = "a history store of no known version (" + std::to_string(version) + ")";
        return nullptr;
      }
      if (access == Access::kRead) {
        error = "a history store of an older version (" + std::to_string(version) +
                "): it is brought up to date when logs are added to it";
        return nullptr;
      }
      exec(impl->db, "BEGIN IMMEDIATE");
      for (int64_t step = version; step < kStoreVersion; ++step) {
        exec(impl->db, kUpgrades[static_cast<size_t>(step - 1)]);
      }
      exec(impl->db, ("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
      exec(impl->db, "COMMIT");
    }
  } catch (const SqlError& e) {
    error = message_of(e);
    return nullptr;
  }
  impl->cctx = ZSTD_createCCtx();
  impl->dctx = ZSTD_createDCtx();
  if (impl->cctx == nullptr || impl->dctx == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

ReadResult Store::read(State& stats, const ReadOptions& options) {
  ReadResult result;
  sqlite3* db = impl_->db;
  try {
    // A reading is one snapshot of the store, whatever an import does meanwhile.
    exec(db, "BEGIN");
    std::optional<RunTimes> times;
    if (options.period != nullptr) {
      // The reading counts exactly the runs in the period; those taken here are the runs it can
      // hold: the begun fragment's first dated line is the run's, and its time is what the
      // period goes by.
      times = RunTimes{options.period->since, options.period->until};
    }
    StoreFeed feed(*impl_, times);
    result = replay_lines(stats, feed, options);
    // Both ends by the indexes: the runs' own, and the heads' (the lines before the first run).
    Statement span(db,
                   "SELECT min((SELECT min(first_time) FROM fragments WHERE begun = 1), "
                   "coalesce((SELECT min(first_time) FROM fragments WHERE begun = 0), "
                   "(SELECT min(first_time) FROM fragments WHERE begun = 1))), "
                   "(SELECT max(first_time) FROM fragments WHERE begun = 1)");
    span.step();
    if (!span.is_null(0)) result.first_run = span.integer(0);
    if (!span.is_null(1)) result.last_run = span.integer(1);
    span.reset();
    exec(db, "COMMIT");
  } catch (const SqlError& e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    result.failed_index = 0;
    result.reason = message_of(e);
  } catch (const StoreError& e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    result.failed_index = 0;
    result.reason = e.text;
  }
  return result;
}

}  // namespace logsum::history
