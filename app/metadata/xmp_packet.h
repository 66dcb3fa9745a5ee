// The DICOM fields of a page as its XMP packet keeps them: fourteen simple properties of the
// XMP DICOM namespace (patient, study, series, equipment). A page without a packet gets a
// packet of its own holding just them, on one line; a page whose packet came from elsewhere
// keeps it, with the DICOM properties changed or added in place and everything else left as it
// was. Values are XML-escaped when written and unescaped when read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The namespace of the DICOM properties (the one outside XMP readers know them by).
inline constexpr std::string_view kDICOMNamespace = "http://ns.adobe.com/DICOM/";

// The fields in packet order.
enum TDICOMField : uint8_t {
  dfPatientName,
  dfPatientID,
  dfPatientDOB,
  dfPatientSex,
  dfStudyID,
  dfStudyPhysician,
  dfStudyDescription,
  dfStudyDateTime,
  dfSeriesNumber,
  dfSeriesModality,
  dfSeriesDescription,
  dfSeriesDateTime,
  dfEquipmentInstitution,
  dfEquipmentManufacturer,
};
inline constexpr size_t kDICOMFieldCount = 14;
// The properties' local names, by field.
extern const std::array<std::string_view, kDICOMFieldCount> kDICOMElements;
// One UTF-8 value per field, as the packet holds it (dates "yyyy-mm-dd" or "N/A", the sex
// "male", "female" or empty).
using TDICOMValues = std::array<std::string, kDICOMFieldCount>;

// The value of the first element named tag in text (names compared without regard to the case
// of ASCII letters): the text between its first opening tag "<tag>" and its first closing tag
// "</tag>", entities decoded. Empty when either tag is missing or the closing tag comes first.
std::string XmlTagValue(std::string_view text, std::string_view tag);

// The packet of a page that has none: one line, every field written (values trimmed of blanks
// and control characters at both ends, escaped).
std::string BuildDICOMPacket(const TDICOMValues& values);

// The page's packet with the fields stored: every DICOM property of the packet (an element or
// an attribute of a description) takes its field's value, and the fields it lacks are added
// to the description that has the DICOM namespace in scope, or in a description of their own.
// Everything else stays byte for byte. A packet that is empty or is no well-formed XMP (no
// RDF element) is replaced by BuildDICOMPacket.
std::string MergeDICOMIntoPacket(const std::string& packet, const TDICOMValues& values);

// The fields a packet holds: the first property of each field (empty when it has none). A text
// that is no well-formed XMP is searched element by element with XmlTagValue.
TDICOMValues ReadDICOMValues(const std::string& packet);
