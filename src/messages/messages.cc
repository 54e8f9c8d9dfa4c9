#include "messages/messages.h"

namespace logsum {

const char kProgramName[] = "LOGSUM";
const char kRelease[] = "1.0b";
const char kNotice[] = "Copyright (c) the LOGSUM authors; free to use, copy and share.";

namespace {
const char kPlatform[] = "OS/2 16bit";
const char kReleaseDate[] = "10th January 1993";
const char kReleaseTime[] = "21:38";
}  // namespace

void out_of_memory(FILE* out, size_t bytes, const char* what) {
  std::fprintf(out, "Problem getting %lu bytes for %s\n", static_cast<unsigned long>(bytes), what);
}

void end_program(int status) {
  throw ProgramExit{status};
}

void banner(const Options& options, FILE* out, FILE* err) {
  if (options.Quiet) return;
  std::fputs("LOGSUM: Produce summary information from Squish logs\n", err);
  std::fprintf(err, "        %s\n", kNotice);
  std::fprintf(err, "        Release %s [%s] (%s, %s) {-? for help}\n\n", kRelease, kPlatform,
               kReleaseDate, kReleaseTime);
  if (options.Help) usage(out);
}

void usage(FILE* out) {
  static const char* const kLines[] = {
      "Usage...\n\n",
      "\t%s {options} filename.ext\n\n",
      "Where 'filename.ext' is your SQUISH.LOG and {options} are...\n\n",
      "\t-n[m|a|s|p]    - Sort Address (Node) report by..\n",
      "\t                   m = messages imported (default)\n",
      "\t                   a = address\n",
      "\t                   s = messages per second\n",
      "\t                   p = packet information\n",
      "\t-a[m|a]        - Sort Area report by..\n",
      "\t                   m = messages imported (default)\n",
      "\t                   a = area name\n",
      "\t-r[snapd]      - Produce report..\n",
      "\t                   s = summary report\n",
      "\t                   n = address report\n",
      "\t                   a = area report\n",
      "\t                   p = address report with packet info\n",
      "\t                   d = day report\n",
      "\t-d             - Give more detailed reports. /not implemented/\n",
      "\t-u             - Show 'unprocessed' log lines.\n\n",
      "To save the report to a file, use the operating systems redirection\n",
      "facility, eg..\n\n",
      "\t%s -np -aa -rsna c:\\squish\\squish.log >logsumry.rpt\n\n",
  };
  for (const char* line : kLines) std::fprintf(out, line, kProgramName);
  end_program(0);
}

void fatal_error(const Options& options, FILE* err, int code, unsigned line, const char* file,
                 const char* detail) {
  std::fprintf(err, "LOGSUM: *** Error %03d\a ***", code);
  if (options.Verbose) {
    std::fprintf(err, " at line %u in file %s.\n", line, file);
  } else {
    std::fputs("\n", err);
  }
  if (code == 1) {
    std::fputs("Usage is ... \n", err);
  } else {
    std::fputs("Unrecognised Problem.\n", err);
    if (detail != nullptr) std::fprintf(err, "(%s)\n", detail);
  }
  // The log is closed by its owner as the exit unwinds.
  end_program(1);
}

}  // namespace logsum
