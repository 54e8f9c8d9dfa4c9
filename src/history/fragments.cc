#include "history/fragments.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace logsum::history {

namespace {

constexpr uint64_t kMul = 0x9e3779b97f4a7c15ULL;

// The same finalizer as the tables' mix_hash, but a copy of its own: the store keeps these
// hashes, so they must stay as they are whatever becomes of the tables' hashing.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

bool has_dated(std::span<const ReadLine> lines) {
  return std::any_of(lines.begin(), lines.end(), has_date);
}

}  // namespace

uint64_t hash_bytes(std::string_view bytes) {
  uint64_t h = mix(bytes.size() ^ kMul);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ mix(w)) * kMul;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h ^ mix(tail ^ (bytes.size() - i)));
}

uint64_t chain_hash(uint64_t so_far, std::string_view line) {
  return mix(so_far * kMul + hash_bytes(line));
}

void append_record(std::string& records, const ReadLine& line, time_t& previous_time) {
  char head[3 + 10];
  head[0] = static_cast<char>(line.text.size());
  head[1] = static_cast<char>(line.kind);
  head[2] = static_cast<char>(line.at);
  size_t n = 3;
  uint64_t delta = zigzag(static_cast<int64_t>(line.time) - static_cast<int64_t>(previous_time));
  previous_time = line.time;
  do {
    uint8_t byte = delta & 0x7f;
    delta >>= 7;
    head[n++] = static_cast<char>(delta != 0 ? byte | 0x80 : byte);
  } while (delta != 0);
  records.append(head, n);
  records.append(line.text);
}

bool decode_records(std::string_view records, std::vector<ReadLine>& lines) {
  int64_t time = 0;
  size_t at = 0;
  while (at < records.size()) {
    if (records.size() - at < 4) return false;
    ReadLine line;
    size_t len = static_cast<uint8_t>(records[at]);
    line.kind = static_cast<uint8_t>(records[at + 1]);
    line.at = static_cast<uint8_t>(records[at + 2]);
    at += 3;
    uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
      if (at == records.size() || shift > 63) return false;
      uint8_t byte = static_cast<uint8_t>(records[at++]);
      delta |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    time += unzigzag(delta);
    if (records.size() - at < len) return false;
    line.time = static_cast<time_t>(time);
    line.text = records.substr(at, len);
    at += len;
    lines.push_back(line);
  }
  return true;
}

void Cutter::add(std::span<const ReadLine> lines) {
  for (const ReadLine& line : lines) {
    if (begins_run(line) || !have_current_) {
      if (have_current_) close_current(true);
      start(line);
    }
    append_record(current_.records, line, previous_time_);
    current_.hash = chain_hash(current_.hash, line.text);
    current_.chain.push_back(current_.hash);
    if (current_.lines++ == 0) current_.first_hash = hash_bytes(line.text);
    // run_time converts with the zone's rules: only the first dated line and, once the
    // fragment ends, the last are converted.
    if (has_date(line)) {
      if (!current_.first_time) current_.first_time = run_time(line);
      last_dated_.assign(line.text);
      last_dated_kind_ = line.kind;
      last_dated_time_ = line.time;
    }
  }
}

void Cutter::start(const ReadLine& first) {
  current_ = Fragment{};
  current_.begun = begins_run(first);
  current_.seq = next_seq_++;
  previous_time_ = 0;
  have_current_ = true;
}

void Cutter::close_current(bool closed) {
  current_.closed = closed;
  if (current_.first_time) {
    current_.last_time = run_time(ReadLine{last_dated_, last_dated_kind_, 0, last_dated_time_});
  }
  have_current_ = false;
  done_(current_);
}

void Cutter::finish() {
  if (have_current_) close_current(false);
}

void merge_head(std::vector<ReadLine>& run, std::span<const ReadLine> head) {
  if (head.empty()) return;
  for (size_t p = 0; p < run.size(); ++p) {
    if (run[p].text != head[0].text) continue;
    size_t k = std::min(head.size(), run.size() - p);
    size_t i = 1;
    while (i < k && run[p + i].text == head[i].text) ++i;
    if (i < k) continue;
    if (!has_dated(head.first(k))) continue;
    run.insert(run.end(), head.begin() + static_cast<ptrdiff_t>(k), head.end());
    return;
  }
  run.insert(run.end(), head.begin(), head.end());
}

}  // namespace logsum::history
