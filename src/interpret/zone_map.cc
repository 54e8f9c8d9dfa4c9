#include "interpret/zone_map.h"

#include <algorithm>

namespace logsum {

// The day counts follow the proleptic Gregorian calendar in eras of 400 years, as mktime and
// localtime count; March comes first in the count so that a leap day ends the year.
int64_t civil_days(int64_t year, int month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_date(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  year = year_of_era + era * 400 + (month <= 2);
}

int64_t wall_seconds(const struct tm& tm) {
  return civil_days(int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

namespace {

bool rule_at(time_t t, LocalRule& rule) {
  struct tm tm;
  if (t < -kZoneMapLimit || t > kZoneMapLimit || localtime_r(&t, &tm) == nullptr) return false;
  rule.offset = wall_seconds(tm) - t;
  rule.flag = tm.tm_isdst > 0 ? 1 : tm.tm_isdst < 0 ? -1 : 0;
  return true;
}

}  // namespace

bool ZoneMap::look(time_t a, time_t b, std::vector<Stretch>& out) {
  LocalRule rule;
  if (!rule_at(a, rule)) return false;
  out.push_back({a, rule});
  for (time_t t = a; t < b;) {
    time_t next = std::min(t + kProbeStep, b);
    LocalRule seen;
    if (!rule_at(next, seen)) return false;
    if (seen == rule) {
      t = next;
      continue;
    }
    // The rule changes after t, by next: find the first second under another rule.
    time_t before = t, after = next;
    while (after - before > 1) {
      time_t mid = before + (after - before) / 2;
      LocalRule at_mid;
      if (!rule_at(mid, at_mid)) return false;
      (at_mid == rule ? before : after) = mid;
    }
    if (!rule_at(after, rule)) return false;
    out.push_back({after, rule});
    t = after;
  }
  return true;
}

bool ZoneMap::cover(time_t a, time_t b) {
  if (a < -kZoneMapLimit || b > kZoneMapLimit || a > b) return false;
  // Look a little wider than asked: the next day's question then needs no look of its own.
  constexpr time_t kChunk = 8 * 86400;
  if (hi_ < lo_) {
    std::vector<Stretch> fresh;
    time_t from = std::max(-kZoneMapLimit, a - kChunk), to = std::min(kZoneMapLimit, b + kChunk);
    if (!look(from, to, fresh)) return false;
    stretches_ = std::move(fresh);
    lo_ = from;
    hi_ = to;
    return true;
  }
  if (a < lo_) {
    std::vector<Stretch> fresh;
    time_t from = std::max(-kZoneMapLimit, a - kChunk);
    if (!look(from, lo_ - 1, fresh)) return false;
    // The old first stretch begins at lo_ only because looking began there.
    if (fresh.back().rule == stretches_.front().rule) stretches_.erase(stretches_.begin());
    stretches_.insert(stretches_.begin(), fresh.begin(), fresh.end());
    lo_ = from;
  }
  if (b > hi_) {
    std::vector<Stretch> fresh;
    time_t to = std::min(kZoneMapLimit, b + kChunk);
    if (!look(hi_ + 1, to, fresh)) return false;
    auto first = fresh.begin();
    if (first->rule == stretches_.back().rule) ++first;
    stretches_.insert(stretches_.end(), first, fresh.end());
    hi_ = to;
  }
  return true;
}

void ZoneMap::stretches(time_t a, time_t b, const Stretch** first, size_t* count) const {
  auto begins_after = [](time_t t, const Stretch& s) { return t < s.begin; };
  auto from = std::upper_bound(stretches_.begin(), stretches_.end(), a, begins_after) - 1;
  auto to = std::upper_bound(from, stretches_.end(), b, begins_after);
  *first = &*from;
  *count = static_cast<size_t>(to - from);
}

}  // namespace logsum
