// DICOM properties in XMP packets: the packet of a page without one, reading a property by its
// tags, and storing the fields into a packet of any writer without disturbing the rest of it.
//
// Storing works on the packet's text: a streaming XML reader finds where each DICOM property,
// each description and the RDF element lie, and only those spans are replaced or added to, so
// that the other properties, their namespaces, the layout and the padding stay as they were.
#include "app/metadata/xmp_packet.h"

#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <vector>

const std::array<std::string_view, kDICOMFieldCount> kDICOMElements = {
    "PatientName",      "PatientID",      "PatientDOB",        "PatientSex",
    "StudyID",          "StudyPhysician", "StudyDescription",  "StudyDateTime",
    "SeriesNumber",     "SeriesModality", "SeriesDescription", "SeriesDateTime",
    "EquipmentInstitution", "EquipmentManufacturer",
};

namespace {

constexpr std::string_view kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The prefix this program writes the DICOM properties with (and finds them by in any packet).
constexpr std::string_view kDICOMPrefix = "DICOM";
// The longest entity reference decoded ("&#x10FFFF;").
constexpr size_t kMaxEntityLength = 10;

// --- Text helpers (UTF-8) ---

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

size_t FindNoCase(std::string_view text, std::string_view what) {
  if (what.empty() || what.size() > text.size()) return std::string_view::npos;
  for (size_t at = 0; at + what.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < what.size() && AsciiUpper(text[at + k]) == AsciiUpper(what[k])) ++k;
    if (k == what.size()) return at;
  }
  return std::string_view::npos;
}

// Blanks and control characters (codes 32 and below) off both ends.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The character an entity reference (between "&" and ";") stands for, or nothing.
std::optional<std::string> DecodeEntity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  uint32_t code = 0;
  for (const char c : digits) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      d = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + d;
    if (code > 0x10FFFF) return std::nullopt;
  }
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  const char32_t character = code;
  return QString::fromUcs4(&character, 1).toUtf8().toStdString();
}

std::string XmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t end = text.find(';', i + 1);
      if (end != std::string_view::npos && end - i - 1 <= kMaxEntityLength) {
        if (const auto decoded = DecodeEntity(text.substr(i + 1, end - i - 1))) {
          out += *decoded;
          i = end;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

// A value as XML text: trimmed, markup characters escaped, characters XML cannot carry left
// out. In an attribute (quote given) the quote and the white space that attribute values lose
// on reading are written as references too.
std::string XmlEscape(std::string_view value, char quote = 0) {
  value = Trimmed(value);
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const auto byte = static_cast<unsigned char>(c);
    // U+FFFE and U+FFFF are not XML characters either.
    if (byte == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quote == '"' ? "&quot;" : "\""; break;
      case '\'': out += quote == '\'' ? "&apos;" : "'"; break;
      case '\t': out += quote != 0 ? "&#9;" : "\t"; break;
      case '\n': out += quote != 0 ? "&#10;" : "\n"; break;
      case '\r': out += quote != 0 ? "&#13;" : "\r"; break;
      default:
        if (byte >= 0x20) out += c;
    }
  }
  return out;
}

std::string DICOMElement(std::string_view qualifiedName, std::string_view value) {
  return "<" + std::string(qualifiedName) + ">" + XmlEscape(value) + "</" + std::string(qualifiedName) + ">";
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// --- The packet's structure ---

// A DICOM property found in a packet: an element (begin..end is the whole element) or an
// attribute of a description (begin..end is its value between the quotes).
struct TPropertySite {
  size_t Field = 0;
  qsizetype Begin = 0, End = 0;
  bool Attribute = false;
  char Quote = '"';
  QString QualifiedName;
  QString Value;
};

// An element that properties can be added to: before its end tag, or by opening it when it is
// written as an empty-element tag.
struct TContainer {
  qsizetype TagEnd = -1;       // just after the start tag
  qsizetype EndTagBegin = -1;  // -1: an empty-element tag
  QString QualifiedName;
  QString Prefix;       // the element's own prefix
  QString DICOMPrefix;  // for a description: the prefix the DICOM namespace has there
};

struct TPacketScan {
  bool Usable = false;  // well-formed, with an RDF element
  std::vector<TPropertySite> Sites;
  std::optional<TContainer> RDF;
  std::optional<TContainer> Target;  // the first description with the DICOM namespace in scope
  std::optional<QString> About;      // rdf:about of the first description
};

std::optional<size_t> DICOMFieldOf(QStringView namespaceUri, QStringView prefix, QStringView name) {
  if (namespaceUri != Q(kDICOMNamespace) && prefix != Q(kDICOMPrefix)) return std::nullopt;
  for (size_t f = 0; f < kDICOMFieldCount; ++f) {
    if (name == Q(kDICOMElements[f])) return f;
  }
  return std::nullopt;
}

// The attributes of the start tag text[begin..end) with the span of each value.
struct TAttributeSpan {
  QString QualifiedName;
  qsizetype ValueBegin = 0, ValueEnd = 0;
  char Quote = '"';
};
std::vector<TAttributeSpan> AttributeSpans(const QString& text, qsizetype begin, qsizetype end) {
  std::vector<TAttributeSpan> spans;
  qsizetype at = begin + 1;
  while (at < end && !text[at].isSpace() && text[at] != '>' && text[at] != '/') ++at;  // the element's name
  while (at < end) {
    while (at < end && text[at].isSpace()) ++at;
    const qsizetype nameBegin = at;
    while (at < end && !text[at].isSpace() && text[at] != '=' && text[at] != '>' && text[at] != '/') ++at;
    if (at == nameBegin) break;
    const QString name = text.mid(nameBegin, at - nameBegin);
    while (at < end && text[at].isSpace()) ++at;
    if (at >= end || text[at] != '=') break;
    ++at;
    while (at < end && text[at].isSpace()) ++at;
    if (at >= end || (text[at] != '"' && text[at] != '\'')) break;
    const QChar quote = text[at];
    const qsizetype valueBegin = ++at;
    while (at < end && text[at] != quote) ++at;
    spans.push_back({name, valueBegin, at, static_cast<char>(quote.unicode())});
    ++at;
  }
  return spans;
}

TPacketScan ScanPacket(const QString& text) {
  struct TOpen {
    bool IsRDF = false, IsDescription = false;
    std::optional<size_t> Field;
    qsizetype TagBegin = 0;
    TContainer Container;
    bool Target = false;
  };
  TPacketScan scan;
  std::vector<TOpen> open;
  // The namespace declarations in scope, innermost last, and how many each element added.
  std::vector<std::pair<QString, QString>> scope;
  std::vector<size_t> declared;
  const auto prefixOf = [&](const QString& uri) -> std::optional<QString> {
    std::optional<QString> any;
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
      // A prefix bound again further in no longer stands for this namespace.
      bool shadowed = false;
      for (auto inner = scope.rbegin(); inner != it; ++inner) shadowed |= inner->first == it->first;
      if (shadowed || it->second != uri) continue;
      if (it->first == Q(kDICOMPrefix)) return it->first;
      if (!any) any = it->first;
    }
    return any;
  };

  QXmlStreamReader reader(text);
  QString propertyText;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    const qsizetype offset = reader.characterOffset();
    if (token == QXmlStreamReader::StartElement) {
      TOpen element;
      element.TagBegin = text.lastIndexOf('<', offset - 1);
      element.Container = {offset, -1, reader.qualifiedName().toString(), reader.prefix().toString(), {}};
      const TOpen* parent = open.empty() ? nullptr : &open.back();
      const bool rdf = reader.namespaceUri() == Q(kRDFNamespace);
      for (const QXmlStreamNamespaceDeclaration& d : reader.namespaceDeclarations())
        scope.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
      declared.push_back(reader.namespaceDeclarations().size());
      element.IsRDF = rdf && reader.name() == u"RDF";
      element.IsDescription = rdf && reader.name() == u"Description" && parent != nullptr && parent->IsRDF;
      if (element.IsDescription) {
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!scan.About) scan.About = attributes.value(Q(kRDFNamespace), QStringLiteral("about")).toString();
        std::vector<TAttributeSpan> spans;
        for (const QXmlStreamAttribute& a : attributes) {
          const auto field = DICOMFieldOf(a.namespaceUri(), a.prefix(), a.name());
          if (!field) continue;
          if (spans.empty()) spans = AttributeSpans(text, element.TagBegin, offset);
          for (const TAttributeSpan& span : spans) {
            if (span.QualifiedName == a.qualifiedName())
              scan.Sites.push_back({*field, span.ValueBegin, span.ValueEnd, true, span.Quote,
                                    span.QualifiedName, a.value().toString()});
          }
        }
        if (const auto prefix = prefixOf(Q(kDICOMNamespace)); prefix && !scan.Target) {
          element.Container.DICOMPrefix = *prefix;
          element.Target = true;
          scan.Target = element.Container;
        }
      }
      if (parent != nullptr && parent->IsDescription)
        element.Field = DICOMFieldOf(reader.namespaceUri(), reader.prefix(), reader.name());
      if (element.Field) propertyText.clear();
      open.push_back(std::move(element));
    } else if (token == QXmlStreamReader::Characters) {
      propertyText += reader.text();
    } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
      TOpen element = std::move(open.back());
      open.pop_back();
      scope.resize(scope.size() - declared.back());
      declared.pop_back();
      // An empty-element tag ends where its start tag does.
      if (offset > element.Container.TagEnd) element.Container.EndTagBegin = text.lastIndexOf('<', offset - 1);
      if (element.Field)
        scan.Sites.push_back({*element.Field, element.TagBegin, offset, false, '"', element.Container.QualifiedName,
                              propertyText});
      if (element.Target) scan.Target->EndTagBegin = element.Container.EndTagBegin;
      if (element.IsRDF && !scan.RDF) scan.RDF = element.Container;
    }
  }
  scan.Usable = !reader.hasError() && scan.RDF.has_value();
  return scan;
}

// A replacement of text[Begin..End).
struct TEdit {
  qsizetype Begin = 0, End = 0;
  QString Text;
};

// Adds children to a container: before its end tag, or by opening an empty-element tag.
TEdit AddChildren(const TContainer& container, const QString& children) {
  if (container.EndTagBegin >= 0) return {container.EndTagBegin, container.EndTagBegin, children};
  // "/>" becomes ">", the children and the end tag.
  return {container.TagEnd - 2, container.TagEnd, ">" + children + "</" + container.QualifiedName + ">"};
}

}  // namespace

std::string XmlTagValue(std::string_view text, std::string_view tag) {
  const std::string opening = "<" + std::string(tag) + ">";
  const std::string closing = "</" + std::string(tag) + ">";
  const size_t start = FindNoCase(text, opening);
  const size_t end = FindNoCase(text, closing);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  const size_t valueBegin = start + opening.size();
  if (end < valueBegin) return {};
  return XmlUnescape(text.substr(valueBegin, end - valueBegin));
}

std::string BuildDICOMPacket(const TDICOMValues& values) {
  std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\"?>";
  packet += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
  packet += "<rdf:RDF xmlns:rdf=\"" + std::string(kRDFNamespace) + "\">";
  packet += "<rdf:Description rdf:about=\"\" xmlns:DICOM=\"" + std::string(kDICOMNamespace) + "\">";
  for (size_t f = 0; f < kDICOMFieldCount; ++f)
    packet += DICOMElement(std::string(kDICOMPrefix) + ":" + std::string(kDICOMElements[f]), values[f]);
  packet += "</rdf:Description></rdf:RDF></x:xmpmeta>";
  packet += "<?xpacket end=\"w\"?>";
  return packet;
}

std::string MergeDICOMIntoPacket(const std::string& packet, const TDICOMValues& values) {
  if (Trimmed(packet).empty()) return BuildDICOMPacket(values);
  const QString text = Q(packet);
  const TPacketScan scan = ScanPacket(text);
  if (!scan.Usable) return BuildDICOMPacket(values);

  std::vector<TEdit> edits;
  std::array<bool, kDICOMFieldCount> present{};
  for (const TPropertySite& site : scan.Sites) {
    present[site.Field] = true;
    const std::string& value = values[site.Field];
    const std::string written =
        site.Attribute ? XmlEscape(value, site.Quote) : DICOMElement(Utf8(site.QualifiedName), value);
    edits.push_back({site.Begin, site.End, Q(written)});
  }
  const auto missing = [&](const QString& prefix) {
    std::string children;
    for (size_t f = 0; f < kDICOMFieldCount; ++f) {
      if (present[f]) continue;
      const std::string name = prefix.isEmpty() ? std::string(kDICOMElements[f])
                                                : Utf8(prefix) + ":" + std::string(kDICOMElements[f]);
      children += DICOMElement(name, values[f]);
    }
    return Q(children);
  };
  if (std::find(present.begin(), present.end(), false) != present.end()) {
    if (scan.Target) {
      edits.push_back(AddChildren(*scan.Target, missing(scan.Target->DICOMPrefix)));
    } else {
      // A description of their own, about the same resource as the packet's others.
      QString rdf = scan.RDF->Prefix;
      QString declarations = " xmlns:DICOM=\"" + Q(kDICOMNamespace) + "\"";
      if (rdf.isEmpty()) {
        rdf = "rdf";
        declarations += " xmlns:rdf=\"" + Q(kRDFNamespace) + "\"";
      }
      const QString description = "<" + rdf + ":Description " + rdf + ":about=\"" +
                                  Q(XmlEscape(Utf8(scan.About.value_or(QString())), '"')) + "\"" + declarations + ">" +
                                  missing(Q(kDICOMPrefix)) + "</" + rdf + ":Description>";
      edits.push_back(AddChildren(*scan.RDF, description));
    }
  }
  // From the end backwards, so that the spans still to be replaced keep their places.
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.Begin > b.Begin; });
  QString merged = text;
  for (const TEdit& edit : edits) merged.replace(edit.Begin, edit.End - edit.Begin, edit.Text);
  return Utf8(merged);
}

TDICOMValues ReadDICOMValues(const std::string& packet) {
  TDICOMValues values;
  const TPacketScan scan = ScanPacket(Q(packet));
  if (!scan.Usable) {
    for (size_t f = 0; f < kDICOMFieldCount; ++f)
      values[f] = XmlTagValue(packet, std::string(kDICOMPrefix) + ":" + std::string(kDICOMElements[f]));
    return values;
  }
  std::array<bool, kDICOMFieldCount> seen{};
  for (const TPropertySite& site : scan.Sites) {
    if (seen[site.Field]) continue;
    seen[site.Field] = true;
    values[site.Field] = Utf8(site.Value);
  }
  return values;
}
