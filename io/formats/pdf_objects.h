// The PDF object model of the document writers: booleans, numbers, strings, names, arrays,
// dictionaries, streams and references, each able to write its PDF text, and the procedures
// that write a whole file from a list of indirect objects (header, objects, cross-reference
// table, trailer). Nothing here reads PDF.
//
// Ownership: an array owns its items and a dictionary its values (except those marked
// NotOwned); a stream owns its dictionary and its data. An object list only names the indirect
// objects of a document, in object-number order, and owns none of them. A reference carries
// only numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TStream;

class TIEPDFObject {
 public:
  TIEPDFObject() = default;
  virtual ~TIEPDFObject() = default;
  TIEPDFObject(const TIEPDFObject&) = delete;
  TIEPDFObject& operator=(const TIEPDFObject&) = delete;

  // Stores the stream position in Offset, then writes the object's text (no line end).
  virtual void WriteToStream(TStream& stream) = 0;

  int32_t ObjectNumber = 0;  // 0 for a direct object; the place in the object list otherwise
  int64_t Offset = 0;        // where the object (for an indirect one, its "n 0 obj" line) was written
  bool NotOwned = false;     // a container holding it does not free it
};

using TIEPDFObjectList = std::vector<TIEPDFObject*>;

class TIEPDFRefObject final : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t number, int32_t generation) : Number(number), Generation(generation) {}
  void WriteToStream(TStream& stream) override;
  int32_t Number;
  int32_t Generation;
};

class TIEPDFBooleanObject final : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool value) : Value(value) {}
  void WriteToStream(TStream& stream) override;
  bool Value;
};

// Written with at most 15 significant digits, "." as decimal point whatever the locale, and
// no point for whole numbers.
class TIEPDFNumericObject final : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double value) : Value(value) {}
  void WriteToStream(TStream& stream) override;
  double Value;
};

// A literal string of 8-bit bytes: "(", the bytes with \b \t \n \f \r \( \) \\ escaped, ")".
class TIEPDFStringObject final : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string value) : Value(std::move(value)) {}
  void WriteToStream(TStream& stream) override;
  std::string Value;
};

// A name, held without its slash; bytes outside "!".."~", "#" and the delimiters are written
// as "#" and two hexadecimal digits.
class TIEPDFNameObject final : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string value) : Value(std::move(value)) {}
  void WriteToStream(TStream& stream) override;
  std::string Value;
};

class TIEPDFArrayObject final : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  ~TIEPDFArrayObject() override;
  void WriteToStream(TStream& stream) override;
  void Add(std::unique_ptr<TIEPDFObject> item) { Items.push_back(std::move(item)); }
  std::vector<std::unique_ptr<TIEPDFObject>> Items;
};

class TIEPDFDictionaryObject final : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  ~TIEPDFDictionaryObject() override;
  void WriteToStream(TStream& stream) override;
  void Add(std::string key, std::unique_ptr<TIEPDFObject> value);
  // Inserts the entry at index (clamped to the entries).
  void Insert(size_t index, std::string key, std::unique_ptr<TIEPDFObject> value);
  // The first entry whose key equals key ignoring ASCII case; nullptr when there is none.
  std::unique_ptr<TIEPDFObject>* Find(const std::string& key);
  // Entries in insertion order; keys are plain ASCII PDF keys, written as they are.
  std::vector<std::pair<std::string, std::unique_ptr<TIEPDFObject>>> Entries;
};

// A stream: its dictionary, which starts with "Length" 0 and always writes Size as the length,
// and Size bytes of data, held in memory or as a range of a spool stream that outlives it.
class TIEPDFStreamObject final : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  // A copy of size bytes of buffer as data.
  static std::unique_ptr<TIEPDFStreamObject> CreateFromData(const void* buffer, int64_t size);
  void WriteToStream(TStream& stream) override;
  // The data becomes size bytes of spool at offset (not owned; read when written).
  void SetSpooledData(TStream& spool, int64_t offset, int64_t size);

  std::unique_ptr<TIEPDFDictionaryObject> Dictionary;
  std::vector<uint8_t> Data;
  int64_t Size = 0;

 private:
  TStream* spool_ = nullptr;
  int64_t spoolOffset_ = 0;
};

// The text and one line feed; the text alone.
void PdfWriteLine(TStream& stream, const std::string& text);
void PdfWriteText(TStream& stream, const std::string& text);
// "%PDF-1.4", then a comment line of four bytes above 127 that marks the file as binary.
void PdfWriteHeader(TStream& stream);
// The text with fill put in front up to length characters; a longer text is unchanged.
std::string PadTextLeft(const std::string& text, size_t length, char fill);
// Appends the object to the list; its ObjectNumber becomes the list's new length.
void PdfAddIndirectObject(TIEPDFObjectList& objects, TIEPDFObject& object);
// Every object in list order as "n 0 obj", the object, "endobj"; records each one's Offset.
void PdfWriteIndirectObjects(TStream& stream, const TIEPDFObjectList& objects);
// The cross-reference table of the listed objects and the trailer: catalog object 1 as
// /Root, info as /Info.
void PdfWriteXrefAndTrailer(TStream& stream, const TIEPDFObjectList& objects, const TIEPDFDictionaryObject& info);
// A dictionary /Type /Catalog, registered (as object 1 when it is the first).
std::unique_ptr<TIEPDFDictionaryObject> PdfCreateCatalog(TIEPDFObjectList& objects);
// The pages tree over the pages, registered: /Type /Pages, /Kids, /Count; every page gets
// /Parent and the catalog (the first listed object) /Pages.
std::unique_ptr<TIEPDFDictionaryObject> PdfCreatePagesTree(
    TIEPDFObjectList& objects, const std::vector<std::unique_ptr<TIEPDFDictionaryObject>>& pages);
// A page dictionary: /Type /Page, /Resources (when resources is given), /MediaBox,
// /Contents; registered and appended to pages.
void PdfCreatePage(TIEPDFObjectList& objects, std::vector<std::unique_ptr<TIEPDFDictionaryObject>>& pages,
                   const TIEPDFDictionaryObject* resources, int32_t contentObject,
                   std::unique_ptr<TIEPDFArrayObject> mediaBox);
