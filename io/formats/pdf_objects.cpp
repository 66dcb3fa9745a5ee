// PDF objects and the file-level procedures of the document writers (see pdf_objects.h).
#include "io/formats/pdf_objects.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ieansitext.h"
#include "core/ienumtext.h"
#include "platform/tstream.h"

namespace {

// Spooled data is copied to the file in pieces of this size.
constexpr int64_t kCopyChunk = 1 << 20;
// The binary comment of the header: bytes above 127 tell file transfer tools the file is binary.
constexpr std::array<uint8_t, 4> kBinaryMarker = {0xC8, 0xD2, 0xF0, 0xFE};
// The largest offset a cross-reference entry can hold (ten decimal digits).
constexpr int64_t kLargestOffset = 9'999'999'999;

void WriteBytes(TStream& stream, const void* data, int64_t count) {
  // An empty buffer may have a null data pointer, so nothing is passed on for a count of 0.
  if (count > 0) stream.WriteBuffer(data, count);
}

// strchr also matches the terminating zero of its list, so a zero byte has to be excluded.
bool IsNameDelimiter(uint8_t c) { return std::strchr("()<>[]{}/%#", c) != nullptr && c != 0; }

bool SameKey(const std::string& a, const std::string& b) {
  // Keys match without regard to case, so length finds Length.
  return a.size() == b.size() && IEUpperCaseAnsi(a) == IEUpperCaseAnsi(b);
}

// Frees the NotOwned members no more than their owner does: they are let go, not deleted.
void ReleaseNotOwned(std::unique_ptr<TIEPDFObject>& member) {
  // The flag is read through the pointer, so a borrowed object must still exist when the array or
  // dictionary holding it is destroyed.
  if (member != nullptr && member->NotOwned) static_cast<void>(member.release());
}

}  // namespace

void PdfWriteText(TStream& stream, const std::string& text) {
  WriteBytes(stream, text.data(), static_cast<int64_t>(text.size()));
}

void PdfWriteLine(TStream& stream, const std::string& text) { PdfWriteText(stream, text + "\n"); }

// Writes a reference such as 12 0 R. The number was copied when the reference was made, so its
// target must have been numbered before that.
void TIEPDFRefObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  PdfWriteText(stream, IEIntToStrAnsi(Number) + " " + IEIntToStrAnsi(Generation) + " R");
}

void TIEPDFBooleanObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  PdfWriteText(stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  PdfWriteText(stream, IEFloatToStrPoint(Value));
}

void TIEPDFStringObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  std::string text = "(";
  text.reserve(Value.size() + 2);
  // Parentheses and backslashes are escaped because they delimit or escape the string itself. Line
  // ends are escaped because a reader may turn a raw carriage return into a line feed.
  for (const char c : Value) {
    switch (c) {
      case '\b': text += "\\b"; break;
      case '\t': text += "\\t"; break;
      case '\n': text += "\\n"; break;
      case '\f': text += "\\f"; break;
      case '\r': text += "\\r"; break;
      case '(': text += "\\("; break;
      case ')': text += "\\)"; break;
      case '\\': text += "\\\\"; break;
      default: text += c;
    }
  }
  PdfWriteText(stream, text + ")");
}

void TIEPDFNameObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  std::string text = "/";
  for (const char c : Value) {
    // Where char is signed, bytes above 127 would be negative; the cast makes the range test and
    // the hexadecimal text right. A name A B is written as /A#20B.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x21 || byte > 0x7E || IsNameDelimiter(byte)) text += "#" + IEIntToHexAnsi(byte, 2);
    else text += c;
  }
  PdfWriteText(stream, text);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  // Borrowed items are let go here, before the container's own destruction deletes whatever it
  // still holds.
  for (auto it = Items.rbegin(); it != Items.rend(); ++it) ReleaseNotOwned(*it);
}

void TIEPDFArrayObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  PdfWriteText(stream, "[");
  // Each item is followed by a space, the last one too, as in [1 2 ]. Items must not be null.
  for (const std::unique_ptr<TIEPDFObject>& item : Items) {
    item->WriteToStream(stream);
    PdfWriteText(stream, " ");
  }
  PdfWriteText(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) ReleaseNotOwned(it->second);
}

void TIEPDFDictionaryObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  PdfWriteText(stream, "<< ");
  for (const auto& [key, value] : Entries) {
    // Keys are written as they are, without the escaping of TIEPDFNameObject, so they must already
    // be valid PDF names.
    PdfWriteText(stream, "/" + key + " ");
    value->WriteToStream(stream);
    PdfWriteText(stream, "\n");
  }
  PdfWriteText(stream, ">>");
}

// No check is made for a key already present; Find returns the first of several equal ones.
void TIEPDFDictionaryObject::Add(std::string key, std::unique_ptr<TIEPDFObject> value) {
  Entries.emplace_back(std::move(key), std::move(value));
}

void TIEPDFDictionaryObject::Insert(size_t index, std::string key, std::unique_ptr<TIEPDFObject> value) {
  // An index past the end is cut back, so the entry is then appended.
  const auto at = Entries.begin() + static_cast<std::ptrdiff_t>(std::min(index, Entries.size()));
  Entries.emplace(at, std::move(key), std::move(value));
}

// Returns the owning slot rather than the object, so that a caller can replace the value in place.
// Do not keep it across Insert, which can move the entries.
std::unique_ptr<TIEPDFObject>* TIEPDFDictionaryObject::Find(const std::string& key) {
  for (auto& entry : Entries)
    if (SameKey(entry.first, key)) return &entry.second;
  return nullptr;
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(std::make_unique<TIEPDFDictionaryObject>()) {
  // Length starts as a placeholder and gets its value in WriteToStream, when the size is final.
  Dictionary->Add("Length", std::make_unique<TIEPDFNumericObject>(0));
}

std::unique_ptr<TIEPDFStreamObject> TIEPDFStreamObject::CreateFromData(const void* buffer, int64_t size) {
  auto object = std::make_unique<TIEPDFStreamObject>();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // The bytes are copied, so the caller may free the buffer; a negative size gives an empty
  // stream.
  object->Data.assign(bytes, bytes + std::max<int64_t>(size, 0));
  object->Size = static_cast<int64_t>(object->Data.size());
  return object;
}

// Only the address of the spool is kept, so it must stay alive with its data unchanged until
// WriteToStream has run.
void TIEPDFStreamObject::SetSpooledData(TStream& spool, int64_t offset, int64_t size) {
  Data.clear();
  spool_ = &spool;
  spoolOffset_ = offset;
  Size = size;
}

void TIEPDFStreamObject::WriteToStream(TStream& stream) {
  Offset = stream.Position();
  // The written length is always the length of the data written.
  if (std::unique_ptr<TIEPDFObject>* length = Dictionary->Find("Length"))
    *length = std::make_unique<TIEPDFNumericObject>(static_cast<double>(Size));
  Dictionary->WriteToStream(stream);
  // The line feed after the keyword stream is required by the format and, like the one before
  // endstream, is not counted in Length.
  PdfWriteText(stream, "\nstream\n");
  if (spool_ == nullptr) {
    WriteBytes(stream, Data.data(), std::min<int64_t>(Size, static_cast<int64_t>(Data.size())));
  } else {
    // The spool's position is set for each object, since several objects can share one spool.
    spool_->SetPosition(spoolOffset_);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(Size, kCopyChunk)));
    for (int64_t left = Size; left > 0;) {
      // With 2.5 MiB of data the pieces are 1, 1 and 0.5 MiB, so memory use stays bounded however
      // large the page is.
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
      spool_->ReadBuffer(chunk.data(), n);
      WriteBytes(stream, chunk.data(), n);
      left -= n;
    }
  }
  PdfWriteText(stream, "\nendstream");
}

void PdfWriteHeader(TStream& stream) {
  PdfWriteLine(stream, "%PDF-1.4");
  std::string marker = "%";
  // The leading percent sign makes these bytes a comment, which PDF readers skip.
  marker.append(kBinaryMarker.begin(), kBinaryMarker.end());
  PdfWriteLine(stream, marker);
}

std::string PadTextLeft(const std::string& text, size_t length, char fill) {
  // Text that is already long enough comes back whole, never cut.
  return text.size() >= length ? text : std::string(length - text.size(), fill) + text;
}

void PdfAddIndirectObject(TIEPDFObjectList& objects, TIEPDFObject& object) {
  objects.push_back(&object);
  // Numbers follow the list order from 1, since 0 belongs to the free entry of the cross-reference
  // table. The list holds plain pointers, so the objects must live until the file is written.
  object.ObjectNumber = static_cast<int32_t>(objects.size());
}

void PdfWriteIndirectObjects(TStream& stream, const TIEPDFObjectList& objects) {
  for (TIEPDFObject* object : objects) {
    const int64_t at = stream.Position();
    PdfWriteLine(stream, IEIntToStrAnsi(object->ObjectNumber) + " 0 obj");
    object->WriteToStream(stream);
    PdfWriteText(stream, "\nendobj\n");
    // WriteToStream sets Offset to the start of the object's value, after the obj line. The
    // cross-reference table must point at the number in front of it, so the earlier position is
    // put back.
    object->Offset = at;
  }
}

// Must follow PdfWriteIndirectObjects, which sets the offsets used here. Root is fixed as object
// 1, so the catalog has to be the first object in the list.
void PdfWriteXrefAndTrailer(TStream& stream, const TIEPDFObjectList& objects, const TIEPDFDictionaryObject& info) {
  const int64_t xref = stream.Position();
  const std::string size = IEIntToStrAnsi(static_cast<int64_t>(objects.size()) + 1);
  std::string text = "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (const TIEPDFObject* object : objects) {
    // A cross-reference entry has room for ten digits.
    if (object->Offset > kLargestOffset) throw EWriteError("The PDF document is too large");
    // Every entry must be exactly 20 bytes, as readers find one by its index: ten digits, then ten
    // characters including the space before the line feed.
    text += PadTextLeft(IEIntToStrAnsi(object->Offset), 10, '0') + " 00000 n \n";
  }
  text += "trailer\n<< /Size " + size + "\n/Root 1 0 R\n/Info " + IEIntToStrAnsi(info.ObjectNumber) +
          " 0 R\n>>\nstartxref\n" + IEIntToStrAnsi(xref) + "\n%%EOF\n";
  PdfWriteText(stream, text);
}

std::unique_ptr<TIEPDFDictionaryObject> PdfCreateCatalog(TIEPDFObjectList& objects) {
  auto catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Add("Type", std::make_unique<TIEPDFNameObject>("Catalog"));
  // Call this before any other object is added, because the trailer names object 1 as the root.
  PdfAddIndirectObject(objects, *catalog);
  return catalog;
}

std::unique_ptr<TIEPDFDictionaryObject> PdfCreatePagesTree(
    TIEPDFObjectList& objects, const std::vector<std::unique_ptr<TIEPDFDictionaryObject>>& pages) {
  auto tree = std::make_unique<TIEPDFDictionaryObject>();
  // The tree needs its number before the Parent references below are made. The pages got theirs in
  // PdfCreatePage, so that must run first for each page.
  PdfAddIndirectObject(objects, *tree);
  tree->Add("Type", std::make_unique<TIEPDFNameObject>("Pages"));
  auto kids = std::make_unique<TIEPDFArrayObject>();
  for (const auto& page : pages) kids->Add(std::make_unique<TIEPDFRefObject>(page->ObjectNumber, 0));
  tree->Add("Kids", std::move(kids));
  tree->Add("Count", std::make_unique<TIEPDFNumericObject>(static_cast<double>(pages.size())));
  for (const auto& page : pages) page->Add("Parent", std::make_unique<TIEPDFRefObject>(tree->ObjectNumber, 0));
  // The first object is taken to be the catalog and is linked to the tree; if the list was empty
  // before, the tree itself is first and no link is made.
  if (!objects.empty() && objects.front() != tree.get()) {
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(objects.front()))
      catalog->Add("Pages", std::make_unique<TIEPDFRefObject>(tree->ObjectNumber, 0));
  }
  return tree;
}

void PdfCreatePage(TIEPDFObjectList& objects, std::vector<std::unique_ptr<TIEPDFDictionaryObject>>& pages,
                   const TIEPDFDictionaryObject* resources, int32_t contentObject,
                   std::unique_ptr<TIEPDFArrayObject> mediaBox) {
  auto page = std::make_unique<TIEPDFDictionaryObject>();
  page->Add("Type", std::make_unique<TIEPDFNameObject>("Page"));
  if (resources != nullptr) page->Add("Resources", std::make_unique<TIEPDFRefObject>(resources->ObjectNumber, 0));
  page->Add("MediaBox", std::move(mediaBox));
  page->Add("Contents", std::make_unique<TIEPDFRefObject>(contentObject, 0));
  // The list keeps the page's address; moving the owning pointer into pages afterwards does not
  // change it.
  PdfAddIndirectObject(objects, *page);
  pages.push_back(std::move(page));
}
