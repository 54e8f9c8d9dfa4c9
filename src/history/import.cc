// Adding logs to the store (Store::add): cutting them into fragments, deciding each against
// what the store holds, placing new runs in log order, giving heads their runs, and making the
// touched days' figures again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "history/fragments.h"
#include "history/store.h"
#include "history/store_impl.h"

namespace logsum::history {

namespace {

// A log file as it was looked at before it was read: its bytes, by their number and a hash, and
// what tells whether it changed while it was read (a live log grows).
struct FileMark {
  uint64_t bytes = 0;
  uint64_t content = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified_ns = 0;
};

int64_t modified_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool same_file(const struct stat& st, const FileMark& mark) {
  return st.st_dev == mark.device && st.st_ino == mark.inode &&
         static_cast<uint64_t>(st.st_size) == mark.bytes && modified_ns(st) == mark.modified_ns;
}

// The bytes of a word, for chain_hash.
std::string_view word(const uint64_t& w) {
  return {reinterpret_cast<const char*>(&w), sizeof w};
}

// A hash of a block of bytes in four lanes, so that a large log is hashed at the speed its bytes
// are read; blocks are chained with chain_hash. Kept in the store: it must never change.
uint64_t hash_block(const char* p, size_t n) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;
  uint64_t lane[4] = {n, n ^ 0x243f6a8885a308d3ULL, n ^ 0x13198a2e03707344ULL,
                      n ^ 0xa4093822299f31d0ULL};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + i + 8 * k, sizeof w);
      uint64_t x = (lane[k] ^ w) * kMul;
      lane[k] = (x << 31) | (x >> 33);
    }
  }
  uint64_t h = hash_bytes(std::string_view(p + i, n - i));
  for (uint64_t l : lane) h = chain_hash(h, word(l));
  return h;
}

// Marks the regular file at `path`; none for anything else (standard input, a pipe) or a file
// that cannot be read whole now (the reading proper then says why).
std::optional<FileMark> mark_file(const std::string& path) {
  // Looked at before it is opened: opening a named pipe and closing it again would end what
  // its writer writes.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<FileMark> mark;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    mark = FileMark{0, 0, st.st_dev, st.st_ino, modified_ns(st)};
    // Blocks of a fixed size, whatever read() hands out at a time: the hash is of the bytes.
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (bool end = false; !end && mark;) {
      size_t filled = 0;
      while (filled < kBlock) {
        ssize_t n = ::read(fd, block.get() + filled, kBlock - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          mark.reset();
          break;
        }
        if (n == 0) {
          end = true;
          break;
        }
        filled += static_cast<size_t>(n);
      }
      if (!mark) break;
      mark->bytes += filled;
      if (filled > 0) {
        // Kept in a variable of its own: word() views the bytes of the value it is given.
        const uint64_t block_hash = hash_block(block.get(), filled);
        mark->content = chain_hash(mark->content, word(block_hash));
      }
    }
    if (mark && (::fstat(fd, &st) != 0 || !same_file(st, *mark))) mark.reset();
  }
  ::close(fd);
  return mark;
}

// What an import knows of a begun fragment held.
struct Held {
  int64_t id;
  uint64_t hash;
  uint64_t lines;
  bool closed;
  std::optional<time_t> first_time;
  int64_t chunk, offset, size;
  int64_t pos;
};

// One import: the fragments of the logs, decided against what the store holds and written into
// chunks; then the heads given their runs, and the figures of the days it touched made again.
class Import {
 public:
  Import(Store::Impl& store, time_t start_time, AddResult& result)
      : s_(store), db_(store.db), start_time_(start_time), result_(result) {
    s_.kept_chunks = 32;
  }

  void begin_piece(const std::string& name) {
    if (!held_loaded_) load_held();
    Statement piece(db_, "INSERT INTO pieces(name, added, lines) VALUES (?, ?, 0)");
    piece.bind_text(1, name).bind(2, start_time_).run();
    piece_ = sqlite3_last_insert_rowid(db_);
    piece_time_.reset();
    piece_lines_ = 0;
    piece_runs_ = 0;
    piece_unplaced_ = 0;
    pending_head_.reset();
    anchor_.reset();
  }

  void take(Fragment& f) {
    piece_lines_ += f.lines;
    if (!piece_time_ && f.first_time) piece_time_ = f.first_time;
    if (!f.begun) {
      if (f.closed) {
        pending_head_ = std::move(f);  // its run is known once the fragment after it is
      } else if (!f.first_time) {
        result_.unplaced_lines += f.lines;
        piece_unplaced_ += f.lines;
      } else {
        take_head(f, std::nullopt);
      }
      return;
    }
    ++piece_runs_;
    int64_t id = take_begun(f);
    if (pending_head_) {
      take_head(*pending_head_, id);
      pending_head_.reset();
    }
  }

  // With `mark`, the piece's file, unchanged while it was read: added again, it is known by it.
  void end_piece(const std::optional<FileMark>& mark, bool tosser_lines) {
    Statement piece(db_,
                    "UPDATE pieces SET first_time = ?, lines = ?, bytes = ?, content = ?, "
                    "runs = ?, unplaced = ?, tosser = ? WHERE id = ?");
    if (piece_time_) {
      piece.bind(1, *piece_time_);
    } else {
      piece.bind_null(1);
    }
    piece.bind(2, static_cast<int64_t>(piece_lines_));
    if (mark) {
      piece.bind(3, static_cast<int64_t>(mark->bytes)).bind(4, static_cast<int64_t>(mark->content));
      piece.bind(5, static_cast<int64_t>(piece_runs_));
      piece.bind(6, static_cast<int64_t>(piece_unplaced_)).bind(7, tosser_lines);
    } else {
      piece.bind_null(3).bind_null(4).bind_null(5).bind_null(6).bind_null(7);
    }
    piece.bind(8, piece_).run();
  }

  // A file added before, byte for byte: each of its runs is held already (or a longer copy of
  // it), its heads too, so reading it again would add nothing. Counts it as that reading would
  // and lists it among the pieces; false when the store holds no such file.
  bool take_known(const std::string& name, const FileMark& mark) {
    Statement known(db_,
                    "SELECT first_time, lines, runs, unplaced, tosser FROM pieces "
                    "WHERE content = ? AND bytes = ? AND runs IS NOT NULL LIMIT 1");
    known.bind(1, static_cast<int64_t>(mark.content)).bind(2, static_cast<int64_t>(mark.bytes));
    if (!known.step()) return false;
    Statement piece(db_,
                    "INSERT INTO pieces(name, added, first_time, lines, bytes, content, runs, "
                    "unplaced, tosser) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    piece.bind_text(1, name).bind(2, start_time_);
    if (known.is_null(0)) {
      piece.bind_null(3);
    } else {
      piece.bind(3, known.integer(0));
    }
    piece.bind(4, known.integer(1)).bind(5, static_cast<int64_t>(mark.bytes));
    piece.bind(6, static_cast<int64_t>(mark.content)).bind(7, known.integer(2));
    piece.bind(8, known.integer(3)).bind(9, known.integer(4)).run();
    result_.stored += static_cast<uint64_t>(known.integer(2));
    result_.unplaced_lines += static_cast<uint64_t>(known.integer(3));
    if (known.integer(4) == 0) result_.without_tosser_lines.push_back(name);
    return true;
  }

  void finish() {
    if (!held_loaded_) return;  // every log was known: nothing changed
    flush_chunk();
    finish_packing();
    place_heads();
    for (const std::string& day : days_) remake_day(day);
    // As the schema makes it.
    if (!begun_held_)
      exec(db_, "CREATE INDEX fragments_first ON fragments(first_hash) WHERE begun = 1");
    // Chunks whose every fragment was replaced by a longer copy.
    if (dropped_) exec(db_, "DELETE FROM chunks WHERE id NOT IN (SELECT chunk FROM fragments)");
  }

 private:
  // What the store holds: the heads, which are few (one a piece at most), all at once; the
  // begun fragments one begin line at a time, by the index of their first lines, so that a
  // week's piece added to the store of years reads little of it.
  void load_held() {
    Statement heads(db_, "SELECT first_hash, hash, lines, next FROM fragments WHERE begun = 0");
    while (heads.step()) {
      heads_.insert({static_cast<uint64_t>(heads.integer(0)),
                     static_cast<uint64_t>(heads.integer(1)),
                     static_cast<uint64_t>(heads.integer(2)),
                     heads.is_null(3) ? int64_t{-1} : heads.integer(3)});
    }
    Statement last(db_, "SELECT max(id) FROM fragments");
    last_held_ = last.single().value_or(0);
    Statement any(db_, "SELECT count(*) FROM (SELECT 1 FROM fragments WHERE begun = 1 LIMIT 1)");
    begun_held_ = any.single().value_or(0) != 0;
    // Into an empty store, the index of first lines is made once at the end: filled a run at a
    // time, in the random order of hashes, it costs a third of the whole import.
    if (!begun_held_) exec(db_, "DROP INDEX fragments_first");
    held_loaded_ = true;
  }

  // The begun fragments of the same first line as `f`: those held before the import, then those
  // it added.
  std::vector<Held> same_first_line(const Fragment& f) {
    std::vector<Held> found;
    if (begun_held_) {
      held_ids_.bind(1, static_cast<int64_t>(f.first_hash)).bind(2, last_held_);
      while (held_ids_.step()) found.push_back(held(held_ids_.integer(0)));
      held_ids_.reset();
    }
    auto [from, to] = added_.equal_range(f.first_hash);
    for (auto it = from; it != to; ++it) found.push_back(held(it->second));
    return found;
  }

  Held held(int64_t id) {
    held_row_.bind(1, id);
    if (!held_row_.step()) throw StoreError{"the store is damaged: a run's fragment is missing"};
    Statement& q = held_row_;
    Held h{id,
           static_cast<uint64_t>(q.integer(0)),
           static_cast<uint64_t>(q.integer(1)),
           q.integer(2) != 0,
           q.is_null(3) ? std::nullopt : std::optional<time_t>(q.integer(3)),
           q.integer(4),
           q.integer(5),
           q.integer(6),
           q.integer(7)};
    held_row_.reset();
    return h;
  }

  // A head is the same head when its lines and the fragment after it are: heads of the same
  // lines (a blank line before a begin line) may end different runs.
  using HeadId = std::tuple<uint64_t, uint64_t, uint64_t, int64_t>;

  // The id of the begun fragment that holds the run of `f` from now on.
  int64_t take_begun(Fragment& f) {
    for (const Held& h : same_first_line(f)) {
      if (h.lines == f.lines && h.hash == f.hash) {
        ++result_.stored;
        anchor_ = h.pos;
        if (f.closed && !h.closed) {
          Statement close(db_, "UPDATE fragments SET closed = 1 WHERE id = ?");
          close.bind(1, h.id).run();
          touch(h.first_time);
        }
        return h.id;
      }
      // A run of the same begin line half a year away is another run.
      if (!near(h.first_time, f.first_time)) continue;
      if (h.lines < f.lines && f.chain[h.lines - 1] == h.hash) {
        Statement drop(db_, "DELETE FROM fragments WHERE id = ?");
        drop.bind(1, h.id).run();
        dropped_ = true;
        touch(h.first_time);
        int64_t old = h.id;
        int64_t pos = h.pos;  // the longer copy takes the place of the shorter
        auto [from, to] = added_.equal_range(f.first_hash);
        for (auto it = from; it != to; ++it) {
          if (it->second == old) {
            added_.erase(it);
            break;
          }
        }
        ++result_.extended;
        note_period(f);
        anchor_ = pos;
        int64_t id = insert(f, std::nullopt, pos);
        Statement relink(db_, "UPDATE fragments SET next = ? WHERE begun = 0 AND next = ?");
        relink.bind(1, id).bind(2, old).run();
        std::set<HeadId> relinked;
        for (auto head = heads_.begin(); head != heads_.end();) {
          if (std::get<3>(*head) == old) {
            HeadId moved = *head;
            std::get<3>(moved) = id;
            relinked.insert(moved);
            head = heads_.erase(head);
          } else {
            ++head;
          }
        }
        heads_.insert(relinked.begin(), relinked.end());
        return id;
      }
      if (h.lines > f.lines && held_prefix(h, f.lines) == f.hash) {
        ++result_.stored;
        anchor_ = h.pos;
        return h.id;
      }
    }
    ++result_.added;
    note_period(f);
    if (!anchor_) {
      // The run's own start places it best: a head's first lines may carry a stray stamp.
      std::optional<time_t> t = f.first_time;
      if (!t && pending_head_) t = pending_head_->last_time;
      anchor_ = first_anchor(t);
    }
    int64_t pos = place_after(*anchor_);
    anchor_ = pos;
    return insert(f, std::nullopt, pos);
  }

  // The run a piece's first new run follows, when none of its runs before is held: a new run
  // can only follow the last run of a piece (a run followed in its piece by another is followed
  // by that one), so the end of a piece that reaches up to `t` while the run after it begins
  // later, the latest such; else the latest end of a piece at or before `t`; kLowest to go
  // before every run. Without a time, after the last run.
  Key first_anchor(std::optional<time_t> t) {
    if (!t) {
      Statement last(db_, "SELECT max(pos) FROM fragments WHERE begun = 1");
      return last.single().value_or(kLowest);
    }
    // Piece ends are few: they are looked at one by one, the latest first.
    Statement ends(db_,
                   "SELECT pos FROM fragments WHERE begun = 1 AND closed = 0 AND last_time <= ? "
                   "ORDER BY last_time DESC, pos DESC");
    ends.bind(1, *t);
    std::optional<Key> latest;
    while (ends.step()) {
      Key pos = ends.integer(0);
      if (!latest) latest = pos;
      if (next_begins_after(pos, *t)) return pos;
    }
    return latest.value_or(kLowest);
  }

  // The begun fragment of the run a line of time `t` belongs to, when its place is not known
  // otherwise: a run that ends at or before `t` while the run after it (in log order) begins
  // after `t`, the latest such; without one, the run begun last at or before `t`. A clock set
  // back makes times repeat, which the first rule sees through where the second would not.
  std::optional<int64_t> run_before(time_t t) {
    // Mostly the first run looked at, the one that ended last before `t`, is the one.
    Statement ends(db_,
                   "SELECT id, pos FROM fragments WHERE begun = 1 AND last_time <= ? "
                   "ORDER BY last_time DESC, pos DESC");
    ends.bind(1, t);
    while (ends.step()) {
      if (next_begins_after(ends.integer(1), t)) return ends.integer(0);
    }
    Statement by_start(db_,
                       "SELECT id FROM fragments WHERE begun = 1 AND first_time <= ? "
                       "ORDER BY first_time DESC, pos DESC LIMIT 1");
    by_start.bind(1, t);
    return by_start.single();
  }

  // Whether the run after the one at `pos`, in log order, begins after `t`, or has no time, or
  // there is none.
  bool next_begins_after(Key pos, time_t t) {
    next_first_.bind(1, pos);
    bool after = true;
    if (next_first_.step()) after = next_first_.is_null(0) || next_first_.integer(0) > t;
    next_first_.reset();
    return after;
  }

  // A place for a new run right after `anchor`, before the next run held.
  int64_t place_after(Key anchor) {
    constexpr int64_t kStep = int64_t{1} << 20;
    constexpr int64_t kRoom = int64_t{1} << 40;
    if (gap_anchor_ != anchor) {
      Statement next(db_, "SELECT min(pos) FROM fragments WHERE begun = 1 AND pos > ?");
      next.bind(1, anchor);
      gap_end_ = next.single();
    }
    int64_t pos;
    if (!gap_end_) {
      pos = anchor == kLowest ? 0 : anchor + kStep;
    } else {
      int64_t from = anchor == kLowest ? *gap_end_ - kRoom : anchor;
      if (*gap_end_ - from < 2) {
        // No room left between two runs: the runs from the next one on move up.
        Statement move(db_, "UPDATE fragments SET pos = pos + ? WHERE begun = 1 AND pos >= ?");
        move.bind(1, kRoom).bind(2, *gap_end_).run();
        *gap_end_ += kRoom;
      }
      pos = from + std::max<int64_t>(1, (*gap_end_ - from) / 1024);
    }
    gap_anchor_ = pos;
    return pos;
  }

  void take_head(Fragment& f, std::optional<int64_t> next) {
    if (!heads_.insert({f.first_hash, f.hash, f.lines, next.value_or(-1)}).second) return;
    insert(f, next);
  }

  static bool near(std::optional<time_t> a, std::optional<time_t> b) {
    constexpr int64_t kHalfYear = 183LL * 86400;
    return !a || !b || (*a > *b ? *a - *b : *b - *a) < kHalfYear;
  }

  void note_period(const Fragment& f) {
    if (!f.first_time) return;
    result_.first = std::min(result_.first.value_or(*f.first_time), *f.first_time);
    result_.last = std::max(result_.last.value_or(*f.first_time), *f.first_time);
  }

  // The chain hash of the first `lines` lines of a held run.
  uint64_t held_prefix(const Held& h, uint64_t lines) {
    std::shared_ptr<const Store::Impl::Chunk> held;
    std::string_view records;
    if (h.chunk == chunk_id_ || h.chunk == packing_id_) {
      // Not in the store yet: the chunk filling, or the one being compressed (which the
      // compressing thread only reads, as here).
      const std::string& raw = h.chunk == chunk_id_ ? chunk_ : packing_raw_;
      records =
          std::string_view(raw).substr(static_cast<size_t>(h.offset), static_cast<size_t>(h.size));
    } else {
      held = s_.load_chunk(h.chunk);
      records = held->records().substr(static_cast<size_t>(h.offset), static_cast<size_t>(h.size));
    }
    std::vector<ReadLine> lines_of;
    if (!decode_records(records, lines_of)) {
      throw StoreError{"the store is damaged: the lines of a run do not decode"};
    }
    uint64_t hash = 0;
    for (uint64_t i = 0; i < lines && i < lines_of.size(); ++i) {
      hash = chain_hash(hash, lines_of[i].text);
    }
    return hash;
  }

  int64_t insert(Fragment& f, std::optional<int64_t> next, std::optional<int64_t> pos = {}) {
    if (chunk_id_ < 0) {
      Statement make(db_, "INSERT INTO chunks(data, raw_size) VALUES (x'', 0)");
      make.run();
      chunk_id_ = sqlite3_last_insert_rowid(db_);
    }
    const int64_t offset = static_cast<int64_t>(chunk_.size());
    chunk_ += f.records;
    insert_.bind(1, piece_).bind(2, static_cast<int64_t>(f.seq));
    if (pos) {
      insert_.bind(3, *pos);
    } else {
      insert_.bind_null(3);
    }
    insert_.bind(4, f.begun).bind(5, f.closed);
    if (f.first_time) {
      insert_.bind(6, *f.first_time).bind(7, *f.last_time);
    } else {
      insert_.bind_null(6).bind_null(7);
    }
    insert_.bind(8, static_cast<int64_t>(f.first_hash)).bind(9, static_cast<int64_t>(f.hash));
    insert_.bind(10, static_cast<int64_t>(f.lines)).bind(11, chunk_id_).bind(12, offset);
    insert_.bind(13, static_cast<int64_t>(f.records.size()));
    if (next) {
      insert_.bind(14, *next);
    } else {
      insert_.bind_null(14);
    }
    insert_.run();
    int64_t id = sqlite3_last_insert_rowid(db_);
    if (f.begun) {
      added_.emplace(f.first_hash, id);
      touch(f.first_time);
    }
    if (chunk_.size() >= kChunkBytes) flush_chunk();
    return id;
  }

  // Hands the chunk that filled to a thread of its own to compress, while the next one fills:
  // compression is a fifth of an import's time, and the reading leaves a processor free.
  void flush_chunk() {
    if (chunk_id_ < 0) return;
    finish_packing();
    packing_id_ = chunk_id_;
    packing_raw_.swap(chunk_);
    chunk_.clear();
    chunk_id_ = -1;
    // Where no thread can be had, the future runs the compression when it is asked for.
    packing_ = std::async(std::launch::async | std::launch::deferred,
                          [this] { return s_.compress(packing_raw_); });
  }

  // Writes the chunk being compressed, once it is.
  void finish_packing() {
    if (packing_id_ < 0) return;
    std::string packed = packing_.get();
    Statement put(db_, "UPDATE chunks SET data = ?, raw_size = ? WHERE id = ?");
    put.bind_blob(1, packed).bind(2, static_cast<int64_t>(packing_raw_.size()));
    put.bind(3, packing_id_).run();
    packing_id_ = -1;
  }

  void touch(std::optional<time_t> time) {
    if (!time) return;
    // Runs come a day at a time: the day last touched is known by its bounds, without the
    // zone's rules.
    if (*time >= touched_from_ && *time < touched_to_) return;
    std::string day = local_day(*time);
    if (day.empty()) return;
    days_.insert(day);
    touched_from_ = day_start(day);
    touched_to_ = next_day_start(day);
  }

  // Gives every head its run: the run before the fragment that followed it in its piece, in
  // log order; without one, the run its first dated line belongs to by time (run_before). A
  // head whose run changed touches the days of both runs.
  void place_heads() {
    Statement heads(db_, "SELECT id, next, first_time, owner FROM fragments WHERE begun = 0");
    Statement at(db_, "SELECT pos FROM fragments WHERE id = ?");
    Statement before(db_,
                     "SELECT id FROM fragments WHERE begun = 1 AND pos < ? ORDER BY pos DESC "
                     "LIMIT 1");
    Statement time_of(db_, "SELECT first_time FROM fragments WHERE id = ?");
    Statement closed_of(db_, "SELECT closed FROM fragments WHERE id = ?");
    Statement set(db_, "UPDATE fragments SET owner = ? WHERE id = ?");
    auto touch_run = [&](int64_t id) {
      time_of.bind(1, id);
      touch(time_of.single());
    };
    struct Head {
      int64_t id;
      std::optional<int64_t> next, first_time, owner;
    };
    std::vector<Head> all;
    auto optional_of = [](Statement& q, int col) {
      return q.is_null(col) ? std::nullopt : std::optional<int64_t>(q.integer(col));
    };
    while (heads.step()) {
      all.push_back(Head{heads.integer(0), optional_of(heads, 1), optional_of(heads, 2),
                         optional_of(heads, 3)});
    }
    for (const Head& h : all) {
      std::optional<int64_t> owner;
      if (h.next) {
        at.bind(1, *h.next);
        std::optional<int64_t> pos = at.single();
        if (!pos) throw StoreError{"the store is damaged: a head lost its next run"};
        before.bind(1, *pos);
        owner = before.single();
      } else if (h.first_time) {
        owner = run_before(*h.first_time);
      }
      bool is_new = h.id > last_held_;
      // A new head adds lines to a run held before, unless that run was known to be whole.
      if (is_new && owner && *owner <= last_held_) {
        closed_of.bind(1, *owner);
        if (closed_of.single() == 0) ++result_.extended;
      }
      if (owner == h.owner && !is_new) continue;
      if (owner) {
        set.bind(1, *owner);
        touch_run(*owner);
      } else {
        set.bind_null(1);
        touch(h.first_time);
      }
      set.bind(2, h.id).run();
      if (h.owner) touch_run(*h.owner);
    }
  }

  // Makes the figures of one day again from the runs that began on it.
  void remake_day(const std::string& day) {
    const time_t from = day_start(day);
    const time_t to = next_day_start(day);
    for (const char* table : {"days", "area_days", "address_days", "hours"}) {
      std::string sql = std::string("DELETE FROM ") + table + " WHERE day = ?";
      Statement clear(db_, sql.c_str());
      clear.bind_text(1, day).run();
    }
    // A run's row has no day of its own (a tenth of the store's size, in a long log): its
    // time tells it.
    Statement clear_runs(db_, "DELETE FROM runs WHERE began >= ? AND began < ?");
    clear_runs.bind(1, from).bind(2, to).run();
    Period period{from, to};
    ReadOptions options;
    options.period = &period;

    State stats;
    stats.options.Quiet = 1;
    stats.keep_hours = true;
    StoreFeed feed(s_, RunTimes{from, to});
    Statement run_row(db_,
                      "INSERT INTO runs(began, ended, lines, packets, messages) "
                      "VALUES (?, ?, ?, ?, ?)");
    uint64_t runs = 0, packets_before = 0, messages_before = 0;
    auto messages = [&stats] {
      uint64_t n = stats.hours.Undated.MsgsIn;
      for (const HourEntry& h : stats.hours.Hours) n += h.MsgsIn;
      return n;
    };
    feed.after_run = [&](const std::vector<ReadLine>& lines) {
      std::optional<time_t> began, ended;
      auto first = std::find_if(lines.begin(), lines.end(), has_date);
      if (first != lines.end()) {
        began = run_time(*first);
        ended = run_time(*std::find_if(lines.rbegin(), lines.rend(), has_date));
      }
      if (!began || *began < from || *began >= to) return;  // not counted in this day
      ++runs;
      uint64_t m = messages();
      run_row.bind(1, *began).bind(2, *ended);
      run_row.bind(3, static_cast<int64_t>(lines.size()));
      run_row.bind(4, static_cast<int64_t>(stats.totals.Pkts - packets_before));
      run_row.bind(5, static_cast<int64_t>(m - messages_before));
      run_row.run();
      packets_before = stats.totals.Pkts;
      messages_before = m;
    };
    ReadResult r = replay_lines(stats, feed, options);
    if (!r.ok()) throw StoreError{r.reason};
    logsum::finish(stats);

    uint64_t dupes = 0;
    Statement area(db_,
                   "INSERT INTO area_days(day, area, messages_in, messages_out, dupes) "
                   "VALUES (?, ?, ?, ?, ?) ON CONFLICT(day, area) DO UPDATE SET "
                   "messages_in = messages_in + excluded.messages_in, "
                   "messages_out = messages_out + excluded.messages_out, "
                   "dupes = dupes + excluded.dupes");
    for (const AreaEntry& a : stats.tables.Areas) {
      dupes += a.Dupes;
      area.bind_text(1, day).bind_text(2, a.AreaName).bind(3, static_cast<int64_t>(a.MsgsIn));
      area.bind(4, static_cast<int64_t>(a.MsgsOut)).bind(5, static_cast<int64_t>(a.Dupes));
      area.run();
    }
    Statement node(db_,
                   "INSERT INTO address_days(day, address, zone, net, node, point, packets, "
                   "messages_in, dupes, bytes_out) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT(day, address) DO UPDATE SET packets = packets + excluded.packets, "
                   "messages_in = messages_in + excluded.messages_in, "
                   "dupes = dupes + excluded.dupes, bytes_out = bytes_out + excluded.bytes_out");
    for (const NodeEntry& n : stats.tables.Nodes) {
      char address[48];
      std::snprintf(address, sizeof address, "%d:%d/%d.%d", n.Zone, n.Net, n.Node, n.Point);
      node.bind_text(1, day).bind_text(2, address).bind(3, n.Zone).bind(4, n.Net);
      node.bind(5, n.Node).bind(6, n.Point).bind(7, static_cast<int64_t>(n.Pkts));
      node.bind(8, static_cast<int64_t>(n.MsgsIn)).bind(9, static_cast<int64_t>(n.Dupes));
      node.bind(10, static_cast<int64_t>(n.BytesOut));
      node.run();
    }
    Statement hour(db_,
                   "INSERT INTO hours(day, hour, messages_in, packets, runs) "
                   "VALUES (?, ?, ?, ?, ?)");
    for (int h = 0; h < 24; ++h) {
      const HourEntry& e = stats.hours.Hours[h];
      if (e.MsgsIn == 0 && e.Pkts == 0 && e.Runs == 0) continue;
      hour.bind_text(1, day).bind(2, h).bind(3, static_cast<int64_t>(e.MsgsIn));
      hour.bind(4, static_cast<int64_t>(e.Pkts)).bind(5, static_cast<int64_t>(e.Runs));
      hour.run();
    }
    if (runs == 0) return;
    Statement day_row(db_,
                      "INSERT INTO days(day, runs, lines, packets, messages_in, messages_out, "
                      "dupes) VALUES (?, ?, ?, ?, ?, ?, ?)");
    day_row.bind_text(1, day).bind(2, static_cast<int64_t>(runs));
    day_row.bind(3, static_cast<int64_t>(stats.totals.Lines));
    day_row.bind(4, static_cast<int64_t>(stats.totals.Pkts));
    day_row.bind(5, static_cast<int64_t>(stats.totals.TotalIn));
    day_row.bind(6, static_cast<int64_t>(stats.totals.TotalOut));
    day_row.bind(7, static_cast<int64_t>(dupes));
    day_row.run();
  }

  Store::Impl& s_;
  sqlite3* db_;
  time_t start_time_;
  AddResult& result_;
  // Fragments get rising ids: those above the largest held before were added by this import.
  int64_t last_held_ = 0;
  bool begun_held_ = false;                           // the store held a begun fragment before
  std::unordered_multimap<uint64_t, int64_t> added_;  // begun fragments added: id by first_hash
  Statement held_ids_{db_,
                      "SELECT id FROM fragments WHERE begun = 1 AND first_hash = ? AND id <= ? "
                      "ORDER BY id"};
  Statement held_row_{db_,
                      "SELECT hash, lines, closed, first_time, chunk, offset, size, pos "
                      "FROM fragments WHERE id = ?"};
  Statement next_first_{db_,
                        "SELECT first_time FROM fragments WHERE begun = 1 AND pos > ? "
                        "ORDER BY pos LIMIT 1"};
  std::set<HeadId> heads_;
  std::set<std::string> days_;
  bool held_loaded_ = false;
  bool dropped_ = false;  // a fragment was replaced by a longer copy
  time_t touched_from_ = 0, touched_to_ = 0;
  int64_t piece_ = 0;
  std::optional<time_t> piece_time_;
  uint64_t piece_lines_ = 0;
  uint64_t piece_runs_ = 0;      // begun fragments
  uint64_t piece_unplaced_ = 0;  // lines without a place
  // Where the piece's next new run goes: after the run at this place (the piece's last run so
  // far), and before the run at gap_end_, the next one held after gap_anchor_.
  std::optional<Key> anchor_;
  Key gap_anchor_ = kHighest;
  std::optional<int64_t> gap_end_;
  std::optional<Fragment> pending_head_;
  int64_t chunk_id_ = -1;
  std::string chunk_;
  // The chunk before, while another thread compresses it (-1: none). The future is destroyed
  // first, which waits for that thread, before what it reads.
  int64_t packing_id_ = -1;
  std::string packing_raw_;
  std::future<std::string> packing_;
  Statement insert_{db_,
                    "INSERT INTO fragments(piece, seq, pos, begun, closed, first_time, "
                    "last_time, first_hash, hash, lines, chunk, offset, size, next) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
};

}  // namespace

bool Store::add(std::span<const LogInput> logs, time_t start_time, AddResult& result,
                std::string& error) {
  sqlite3* db = impl_->db;
  bool begun = false;
  try {
    exec(db, "BEGIN IMMEDIATE");
    begun = true;
    Import import(*impl_, start_time, result);
    for (const LogInput& log : logs) {
      // Adding the rotated pieces again and again is how the store is meant to be fed: a file
      // added before is known by its bytes without being read as a log.
      std::optional<FileMark> mark;
      if (!log.standard_input) mark = mark_file(log.path);
      if (mark && import.take_known(log.path, *mark)) continue;
      import.begin_piece(log.path);
      Cutter cutter([&import](Fragment& f) { import.take(f); });
      ScanResult scan = scan_log(log, start_time,
                                 [&cutter](std::span<const ReadLine> lines) { cutter.add(lines); });
      if (!scan.ok) {
        exec(db, "ROLLBACK");
        error = "cannot read " + (log.path.empty() ? std::string("\"\"") : log.path) +
                (scan.reason.empty() ? "" : ": " + scan.reason);
        return false;
      }
      cutter.finish();
      struct stat st;
      if (mark && (scan.shrank || ::stat(log.path.c_str(), &st) != 0 || !same_file(st, *mark))) {
        mark.reset();  // what was read is not what was hashed
      }
      import.end_piece(mark, scan.tosser_lines);
      if (scan.shrank) result.shrank.push_back(log.path);
      if (!scan.tosser_lines) result.without_tosser_lines.push_back(log.path);
    }
    import.finish();
    exec(db, "COMMIT");
    return true;
  } catch (const SqlError& e) {
    error = message_of(e);
  } catch (const StoreError& e) {
    error = e.text;
  }
  if (begun) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace logsum::history
