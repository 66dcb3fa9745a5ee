// The fields of the metadata dialog and how their controls' values become the page's texts:
// the twenty IPTC texts (three tabs) and the fourteen DICOM fields of the XMP packet (the fourth
// tab), with their controls, labels, the dates' text form and the patient-sex list.
#pragma once

#include <QDate>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/metadata/xmp_packet.h"
#include "app/pages/page_properties.h"

// An IPTC field of the dialog: the page text it edits, its control (with the control's tag,
// which numbers the field as the property backups do), the message constant of its label, its
// tab (1 Description, 2 Keywords/Categories, 3 Origin) and whether it is a memo.
struct TIPTCDialogField {
  std::string TPageProperties::*Text;
  const char* Control;
  int32_t Tag;
  const char* Label;
  int32_t Tab;
  bool Memo;
};
// In the order of the controls' tags, which is their order on their tabs.
extern const std::array<TIPTCDialogField, 20> kIPTCDialogFields;

enum class TDICOMControlKind : uint8_t { Edit, Memo, Date, Sex };
struct TDICOMDialogField {
  TDICOMField Field;
  const char* Control;
  TDICOMControlKind Kind;
  const char* Label;
};
// In packet order, which is their order on the tab.
extern const std::array<TDICOMDialogField, kDICOMFieldCount> kDICOMDialogFields;

// The longest text a single-line field takes.
inline constexpr int32_t kMetaDataEditLength = 255;

// The empty date (1899-12-30): the date pickers show it as no date ("DICOM_NoDate", in English
// "N/A") and the packet holds "N/A" whatever the language.
QDate EmptyDICOMDate();
// A packet date "yyyy-mm-dd" (an ISO date and time is taken by its date); anything that does
// not read as a date from the empty date on gives the empty date.
QDate DICOMDateFromText(std::string_view text);
// "yyyy-mm-dd", or "N/A" for the empty date (and for no date).
std::string DICOMDateText(const QDate& date);

// The patient-sex list: 0 "(select)", 1 "male", 2 "female". Only the exact values select 1 or 2.
int32_t PatientSexIndex(std::string_view value);
std::string PatientSexValue(int32_t index);

// Line breaks: memos show line feeds; the page's texts keep CR LF.
std::string MemoTextToStored(std::string_view shown);
std::string StoredTextToMemo(std::string_view stored);
