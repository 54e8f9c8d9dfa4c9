// The local time zone's rules as the C library's localtime applies them, learnt by looking and
// kept: which offset from UTC and which daylight-saving flag hold at which times. Lets the
// stamp clock tell, without calling mktime, what mktime would make of every time of a day.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

namespace logsum {

// Days from 1970-01-01 to `year`-`month`-`day` (month 1-12; a day beyond the month's range
// counts on into the months around it, as mktime counts it).
int64_t civil_days(int64_t year, int month, int64_t day);
// The inverse for a day count: the date it falls on.
void civil_date(int64_t days, int64_t& year, int& month, int& day);
// A broken-down time's wall-clock seconds counted as if its clock were UTC.
int64_t wall_seconds(const struct tm& tm);

// What localtime gives at one time: the wall clock's lead on UTC (wall_seconds minus the time,
// so leap seconds count in it) and the daylight-saving flag (1, 0, or -1 for unknown).
struct LocalRule {
  int64_t offset = 0;
  int flag = 0;
  bool operator==(const LocalRule&) const = default;
};

// Times the map can look at: ±2^40 s, some 34800 years either side of 1970.
constexpr time_t kZoneMapLimit = time_t{1} << 40;

// The rules in force over the stretches of time looked at so far. Rules are looked at every
// kProbeStep seconds and each change is found to the second; a change that is undone within
// kProbeStep seconds goes unseen (no zone in the time-zone database does that: its changes lie
// weeks apart). The zone (TZ) must not change while the map is in use.
class ZoneMap {
 public:
  static constexpr time_t kProbeStep = 3600;

  // Looks at [a, b] unless already seen; false when localtime cannot convert a time of it or
  // it leaves ±kZoneMapLimit.
  bool cover(time_t a, time_t b);

  // A stretch of time under one rule: from `begin` up to the next stretch's begin.
  struct Stretch {
    time_t begin;
    LocalRule rule;
  };
  // The stretches that meet [a, b], which must have been covered: `*first` and the `*count`
  // that follow it in time.
  void stretches(time_t a, time_t b, const Stretch** first, size_t* count) const;

 private:
  // Looks at [a, b] afresh, appending its stretches to `out`.
  static bool look(time_t a, time_t b, std::vector<Stretch>& out);

  std::vector<Stretch> stretches_;  // in time order; the first begins at lo_
  time_t lo_ = 0;
  time_t hi_ = -1;  // empty while hi_ < lo_
};

}  // namespace logsum
