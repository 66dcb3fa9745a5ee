// The metadata dialog's fields and the text forms of their values (see metadata_fields.h).
#include "app/metadata/metadata_fields.h"

#include <charconv>

using P = TPageProperties;
using K = TDICOMControlKind;

// Holds the tables that describe the dialog's fields and the conversions between stored texts and
// what the controls show. A row ties a page text or DICOM field to its control name, label and
// kind, and the dialog builds, fills and stores its controls by walking the rows. The conversions
// come in pairs, one for each direction. They accept any text: what cannot be read becomes the
// empty date or no selection instead of an error.
const std::array<TIPTCDialogField, 20> kIPTCDialogFields = {{
    {&P::PageIPTCTitle, "T_Title", 6, "IPTC_Title", 1, false},
    {&P::PageIPTCAuthor, "T_Author", 7, "IPTC_Author", 1, false},
    {&P::PageIPTCAuthorsPosition, "T_AuthorsPosition", 8, "IPTC_AuthorsPosition", 1, false},
    {&P::PageIPTCHeadline, "T_Headline", 9, "IPTC_Headline", 1, true},
    {&P::PageIPTCDescription, "T_Description", 10, "IPTC_Description", 1, true},
    {&P::PageIPTCDescriptionWriter, "T_DescriptionWriter", 11, "IPTC_DescriptionWriter", 1, false},
    {&P::PageIPTCCopyrightNotice, "T_CopyrightNotice", 12, "IPTC_CopyrightNotice", 1, false},
    {&P::PageIPTCInstructions, "T_Instructions", 13, "IPTC_Instructions", 1, true},
    {&P::PageIPTCKeywords, "T_Keywords", 14, "IPTC_Keywords", 2, true},
    {&P::PageIPTCCategory, "T_Category", 15, "IPTC_Category", 2, false},
    {&P::PageIPTCSupplementalCategories, "T_SupplementalCategories", 16, "IPTC_SupplementalCategories", 2, true},
    {&P::PageIPTCUrgency, "T_Urgency", 17, "IPTC_Urgency", 2, false},
    {&P::PageIPTCCredit, "T_Credit", 18, "IPTC_Credit", 3, false},
    {&P::PageIPTCSource, "T_Source", 19, "IPTC_Source", 3, false},
    {&P::PageIPTCDateCreated, "T_DateCreated", 20, "IPTC_DateCreated", 3, false},
    {&P::PageIPTCCity, "T_City", 21, "IPTC_City", 3, false},
    {&P::PageIPTCSublocation, "T_Sublocation", 22, "IPTC_Sublocation", 3, false},
    {&P::PageIPTCStateProvince, "T_StateProvince", 23, "IPTC_StateProvince", 3, false},
    {&P::PageIPTCCountry, "T_Country", 24, "IPTC_Country", 3, false},
    {&P::PageIPTCTransmissionReference, "T_TransmissionReference", 25, "IPTC_TransmissionReference", 3, false},
}};

// The kind decides both the control that is built and the conversion used. Rows must stay in the
// order of the TDICOMField values, since the dialog also finds its date controls by field number.
const std::array<TDICOMDialogField, kDICOMFieldCount> kDICOMDialogFields = {{
    {dfPatientName, "T_PatientName", K::Edit, "DICOM_PatientName"},
    {dfPatientID, "T_PatientID", K::Edit, "DICOM_PatientID"},
    {dfPatientDOB, "T_DateOfBirth", K::Date, "DICOM_DateOfBirth"},
    {dfPatientSex, "CB_PatientSex", K::Sex, "DICOM_PatientSex"},
    {dfStudyID, "T_StudyID", K::Edit, "DICOM_StudyID"},
    {dfStudyPhysician, "T_StudyPhysician", K::Edit, "DICOM_ReferringPhysician"},
    {dfStudyDescription, "T_StudyDescription", K::Memo, "DICOM_StudyDescription"},
    {dfStudyDateTime, "T_StudyDate", K::Date, "DICOM_StudyDate"},
    {dfSeriesNumber, "T_SeriesNumber", K::Edit, "DICOM_SeriesNumber"},
    {dfSeriesModality, "T_Modality", K::Edit, "DICOM_Modality"},
    {dfSeriesDescription, "T_SeriesDescription", K::Memo, "DICOM_SeriesDescription"},
    {dfSeriesDateTime, "T_SeriesDate", K::Date, "DICOM_SeriesDate"},
    {dfEquipmentInstitution, "T_EquipmentInstitution", K::Edit, "DICOM_EquipmentInstitution"},
    {dfEquipmentManufacturer, "T_EquipmentManufacturer", K::Edit, "DICOM_EquipmentManufacturer"},
}};

namespace {

// It has no hyphens, so DICOMDateFromText reads it back as the empty date.
constexpr std::string_view kNoDate = "N/A";
constexpr std::string_view kMale = "male";
constexpr std::string_view kFemale = "female";

// A whole number of decimal digits only; -1 otherwise.
int32_t Number(std::string_view digits) {
  int32_t value = -1;
  // Four digits are enough for a year and cannot overflow: "05" gives 5, "02020" gives -1.
  if (digits.empty() || digits.size() > 4) return -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses a number with something after it: "12x" stops at the x and gives -1.
  return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// The search goes on after each match in the source text, so inserted text is not searched again
// and "\n" can become "\r\n" without end. An empty "from" must not be passed: the position would
// never advance.
std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out += text.substr(at, hit - at);
    out += to;
  }
  out += text.substr(at);
  return out;
}

}  // namespace

// A real date, because Qt's date edits ignore an invalid one.
QDate EmptyDICOMDate() { return QDate(1899, 12, 30); }

QDate DICOMDateFromText(std::string_view text) {
  // An XMP date may carry a time after "T".
  text = text.substr(0, text.find('T'));
  const size_t first = text.find('-');
  // Without a first hyphen the search is skipped, as adding 1 to npos would wrap to 0. For
  // "2021-03-09T14:30" the hyphens are at 4 and 7, giving 2021, 3 and 9.
  const size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return EmptyDICOMDate();
  const QDate date(Number(text.substr(0, first)), Number(text.substr(first + 1, second - first - 1)),
                   Number(text.substr(second + 1)));
  // Both tests are needed: a failed month or day (-1) makes the date invalid, but year -1 is valid
  // to QDate and is only caught by the comparison.
  return date.isValid() && date > EmptyDICOMDate() ? date : EmptyDICOMDate();
}

std::string DICOMDateText(const QDate& date) {
  if (!date.isValid() || date == EmptyDICOMDate()) return std::string(kNoDate);
  return date.toString("yyyy-MM-dd").toStdString();
}

// Case and blanks count: "Male" gives 0.
int32_t PatientSexIndex(std::string_view value) {
  if (value == kMale) return 1;
  if (value == kFemale) return 2;
  return 0;
}

// Index 0 and the -1 of a list without a selection both give an empty text.
std::string PatientSexValue(int32_t index) {
  if (index == 1) return std::string(kMale);
  if (index == 2) return std::string(kFemale);
  return {};
}

// Expects bare line feeds, as QPlainTextEdit returns them; a CR LF passed in would become CR CR
// LF.
std::string MemoTextToStored(std::string_view shown) { return Replace(shown, "\n", "\r\n"); }

std::string StoredTextToMemo(std::string_view stored) {
  // Pairs go first: replacing lone CRs first would turn each CR LF into two line breaks.
  // "a\r\nb\rc" becomes "a\nb\nc".
  return Replace(Replace(stored, "\r\n", "\n"), "\r", "\n");
}
