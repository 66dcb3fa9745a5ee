// The print dialog's numbers, keys and job orders (see print_rules.h).
#include "app/print/print_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads the whole text as a number with sep as the decimal separator.
bool ReadWith(const std::string& text, char sep, double& value) {
  if (text.empty()) return false;
  std::string plain = text;
  for (char& c : plain) {
    if (c == sep) c = '.';
    else if (c == '.') c = '#';  // the other separator is no separator here
  }
  const char* start = plain.c_str();
  char* end = nullptr;
  value = std::strtod(start, &end);
  return end != start && *end == '\0' && std::isfinite(value);
}

std::string SwapSeparators(std::string text) {
  for (char& c : text) c = c == ',' ? '.' : c == '.' ? ',' : c;
  return text;
}

// Cuts text two characters behind the first sep.
std::string CutBehind(const std::string& text, char sep) {
  const size_t at = text.find(sep);
  return at == std::string::npos ? text : text.substr(0, std::min(text.size(), at + 3));
}

std::string Step(const std::string& text, double step, bool up, char sep) {
  const double value = ReadPrintNumber(text, sep, 0) + (up ? step : -step);
  return GeneralFormat(std::max(value, 0.0));
}

}  // namespace

double ReadPrintNumber(const std::string& text, char localeSeparator, double fallback) {
  double value = 0;
  if (ReadWith(text, localeSeparator, value)) return value;
  if (ReadWith(SwapSeparators(text), localeSeparator, value)) return value;
  return fallback;
}

std::string GeneralFormat(double value, int32_t digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string StepMarginText(const std::string& text, bool up, char localeSeparator) {
  return Step(CutBehind(CutBehind(text, ','), '.'), 0.01, up, localeSeparator);
}

std::string StepGammaText(const std::string& text, bool up, char localeSeparator) {
  return Step(text, 0.1, up, localeSeparator);
}

std::string ConvertLengthText(const std::string& text, bool toCentimetres, char localeSeparator) {
  const double value = ReadPrintNumber(text, localeSeparator, 0);
  const double converted = toCentimetres ? value * kCentimetresPerInch : value / kCentimetresPerInch;
  return GeneralFormat(std::round(converted * 1000) / 1000, 15);
}

bool LengthEditTakes(const std::string& text, char key) {
  if ((key >= '0' && key <= '9') || key == '\b' || key == '\t') return true;
  if (key == ',' || key == '.') return text.find_first_of(",.") == std::string::npos;
  return false;
}

bool CopiesEditTakes(char key) { return (key >= '0' && key <= '9') || key == '\b' || key == '\t'; }

TPrintPosition PositionOfTag(int32_t tag) {
  TPrintPosition position;
  position.Vertical = tag >= 1 && tag <= 3 ? 0 : tag >= 7 && tag <= 9 ? 2 : 1;
  position.Horizontal = tag == 1 || tag == 4 || tag == 7 ? 0 : tag == 3 || tag == 6 || tag == 9 ? 2 : 1;
  return position;
}

std::vector<std::vector<int32_t>> PrintJobs(const std::vector<int32_t>& pages, int32_t copies, bool collate) {
  copies = std::max(copies, 1);
  std::vector<std::vector<int32_t>> jobs;
  if (collate) {
    jobs.assign(static_cast<size_t>(copies), pages);
    return jobs;
  }
  std::vector<int32_t> job;
  for (const int32_t page : pages) job.insert(job.end(), static_cast<size_t>(copies), page);
  jobs.push_back(std::move(job));
  return jobs;
}

std::vector<int32_t> FollowSelection(const std::vector<int32_t>& list, const std::vector<bool>& selected) {
  const auto isSelected = [&](int32_t page) {
    return page >= 0 && static_cast<size_t>(page) < selected.size() && selected[static_cast<size_t>(page)];
  };
  std::vector<int32_t> followed;
  for (const int32_t page : list) {
    if (isSelected(page) && std::find(followed.begin(), followed.end(), page) == followed.end()) followed.push_back(page);
  }
  for (int32_t page = 0; page < static_cast<int32_t>(selected.size()); ++page) {
    if (isSelected(page) && std::find(followed.begin(), followed.end(), page) == followed.end()) followed.push_back(page);
  }
  return followed;
}
