// What the print dialog decides without a window: the numbers of its edits (read with either
// decimal separator, stepped by the arrows, converted between inches and centimetres), the keys
// its edits take, the position buttons as page positions, the selection list as the user
// changes the selection, and which pages each print job prints in which order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Centimetres in an inch.
inline constexpr double kCentimetresPerInch = 2.54;

// The number in text, read with the locale's decimal separator and, failing that, with "," and
// "." exchanged; fallback when it is no number.
double ReadPrintNumber(const std::string& text, char localeSeparator, double fallback);

// A real number in general format with at most 4 significant digits, "." as separator.
std::string GeneralFormat(double value, int32_t digits = 4);

// An arrow step of a margin or size edit: the text cut two characters behind its first "," and
// behind its first "." (two decimals at most), then 0.01 added (up) or taken away, never below
// 0, written with at most 4 significant digits.
std::string StepMarginText(const std::string& text, bool up, char localeSeparator);
// An arrow step of the gamma edit: 0.1 added or taken away, never below 0, without the cut.
std::string StepGammaText(const std::string& text, bool up, char localeSeparator);

// A length edit's text in the other unit: times 2.54 to centimetres, divided by it to inches,
// rounded to 3 decimals, in general format.
std::string ConvertLengthText(const std::string& text, bool toCentimetres, char localeSeparator);

// Whether a length or gamma edit holding text takes the key: digits, Backspace (8) and Tab (9),
// and one decimal separator ("," or "."), refused once the text holds either.
bool LengthEditTakes(const std::string& text, char key);
// The copies edit takes digits, Backspace and Tab.
bool CopiesEditTakes(char key);

// The page position of a position button (tags 1 to 9 in reading order): vertical 0 top, 1
// centre, 2 bottom; horizontal 0 left, 1 centre, 2 right.
struct TPrintPosition {
  int32_t Vertical = 1;
  int32_t Horizontal = 1;
};
TPrintPosition PositionOfTag(int32_t tag);

// The pages every print job prints, in order: copies jobs of every page once when collated,
// else one job printing each page copies times in a row. copies below 1 count as 1.
std::vector<std::vector<int32_t>> PrintJobs(const std::vector<int32_t>& pages, int32_t copies, bool collate);

// The selection list after the user changed the print strip's selection (selected: a flag per
// page): the pages of the list that are still selected keep their order, pages selected since
// come after them in page order.
std::vector<int32_t> FollowSelection(const std::vector<int32_t>& list, const std::vector<bool>& selected);
