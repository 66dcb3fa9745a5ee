// Visits every field of a parameter record generically, for the record's tests: each field
// can be changed to a value it did not hold, compared between two records (owned objects by
// content), tested for its blank value (zero, empty, false, absent) and printed.
//
// The table is built from the same field lists that declare the record's data members, so it
// covers every field by construction; the static_assert below catches a data member declared
// outside those lists (it would make the record larger than the mirror built from the lists).
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"

namespace ioparams_test {

// Holds the same types in the same list order as the record, followed by the one pointer that is
// declared outside the lists. Only its size is used.
struct RecordMirror {
// Drops the default value, as the mirror is measured and its contents are not read.
#define IOPARAMS_MIRROR_FIELD(type, name, value) type name;
#define IOPARAMS_MIRROR_SPECIAL_FIELD(type, name) type name;
  IOPARAMS_PLAIN_FIELDS(IOPARAMS_MIRROR_FIELD)
  IOPARAMS_EXIF_FIELDS(IOPARAMS_MIRROR_FIELD)
  IOPARAMS_SPECIAL_FIELDS(IOPARAMS_MIRROR_SPECIAL_FIELD)
#undef IOPARAMS_MIRROR_SPECIAL_FIELD
#undef IOPARAMS_MIRROR_FIELD
  TIOParamsOwner* owner = nullptr;
};
static_assert(sizeof(TIOParamsVals) == sizeof(RecordMirror),
              "TIOParamsVals has a data member outside the field lists of io/ioparams.h; "
              "declare it in the list whose rule it follows");

// --- Changing a value: every call gives a value different from the one before ---

inline void Mutate(int32_t& v) { v += 7; }
// The sum is an int and the cast wraps it: 250 becomes 1. The result still differs from the old
// value, since 7 is not a multiple of 256.
inline void Mutate(uint8_t& v) { v = static_cast<uint8_t>(v + 7); }
inline void Mutate(bool& v) { v = !v; }
inline void Mutate(double& v) { v += 1.25; }
template <class E>
  requires std::is_enum_v<E>
void Mutate(E& v) {
  // The result may match no named enumerator. That does no harm here, as the value is only
  // compared, tested for zero and printed as a number.
  v = static_cast<E>(static_cast<std::underlying_type_t<E>>(v) + 3);
}
inline void Mutate(std::string& v) { v += "~"; }
// Each channel moves by a different step, so black becomes 1, 2, 3 and a copy that mixed up the
// channels would be noticed.
inline void Mutate(TIERGBTriple& v) {
  v.b = static_cast<uint8_t>(v.b + 1);
  v.g = static_cast<uint8_t>(v.g + 2);
  v.r = static_cast<uint8_t>(v.r + 3);
}
inline void Mutate(TIOICOSize& v) {
  v.Width += 7;
  v.Height += 5;
}
template <class T, size_t N>
void Mutate(std::array<T, N>& v) {
  // Changes every item, so a copy that stops partway through the array shows up. A fundamental
  // item type needs its Mutate declared above this template, because later overloads are found
  // only through the namespace of the argument's type.
  for (T& item : v) Mutate(item);
}
inline void Mutate(TIOStrings& v) { v.push_back("line " + std::to_string(v.size())); }
inline void Mutate(TIOTagNumbers& v) { v.push_back(1000 + static_cast<int32_t>(v.size())); }
inline void Mutate(TIOStoredTags& v) {
  // The tag number rises with the list: 316 for the first entry, 317 for the second.
  v.push_back({static_cast<uint16_t>(316 + v.size()), 2, 2, {'A', 0}});
}
inline void Mutate(TIOColorMap& v) {
  // Wraps after 255, but the map is then still one entry longer than before, which is enough to
  // make it differ.
  const auto n = static_cast<uint8_t>(v.size());
  v.push_back(TIERGBTriple{n, static_cast<uint8_t>(n + 1), static_cast<uint8_t>(n + 2)});
}
inline void Mutate(TIEMarkerList& v) {
  const std::vector<uint8_t> data{'I', 'C', 'C', static_cast<uint8_t>(v.Count())};
  v.AddMarker(kJpegMarkerAPP2, data);
}
inline void Mutate(TIEDICOMTags& v) {
  // The element number is the present count, so an empty list gets element 0 and then element 1,
  // and no call repeats the tag of an earlier one.
  v.AddTag(0x10, static_cast<uint16_t>(v.Count()), "PN", std::vector<uint8_t>{'A', 'B', 0});
}
inline void Mutate(TIEIPTCInfoList& v) { v.AddStringItem(2, 5, "title " + std::to_string(v.Count())); }
inline void Mutate(TIETagsHandler& v) {
  // Works on a copy and hands the whole block back. Starting from nothing the data is 1, then 1 2,
  // then 1 2 3.
  std::vector<uint8_t> raw(v.RawData().begin(), v.RawData().end());
  raw.push_back(static_cast<uint8_t>(raw.size() + 1));
  v.SetRawData(raw);
}
inline void Mutate(TIEImagingAnnotPtr& v) {
  // An absent object is created first, so the change also covers going from null to present.
  if (v == nullptr) v = std::make_unique<TIEImagingAnnot>();
  TIEImagingObject& mark = v->AddMark();
  mark.SetKind(ieiaHollowRect);
  // The line size is the number of marks including the new one: 1 for the first mark, 2 for the
  // second.
  mark.SetLineSize(v->CountMarks());
}
inline void Mutate(TIEICCPtr& v) {
  if (v == nullptr) v = std::make_unique<TIEICC>();
  std::vector<uint8_t> data(v->Data().begin(), v->Data().end());
  // The few bytes built up from an absent profile are no real one; they serve only to be told
  // apart after a copy.
  data.push_back(static_cast<uint8_t>(data.size() + 1));
  v->LoadFromBuffer(data);
}
inline void Mutate(TIEBitmapPtr& v) {
  // Read before the object is created, because null decides the starting width. Successive calls
  // give widths 2, 3 and 4, so the size alone tells the results apart.
  const int32_t width = v == nullptr ? 2 : v->GetWidth() + 1;
  if (v == nullptr) v = std::make_unique<TIEBitmap>();
  v->Allocate(width, 2, ie24RGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = v->GetScanline(y);
    // Fills the whole row length, the same range that SameContent compares, so no byte left over
    // from the allocation can make equal images differ. Byte 3 of row 1, for example, is 22.
    for (int32_t x = 0; x < v->GetRowLen(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y);
  }
}

// Stand-ins for the LZW coders: two of each kind, so that a change always gives another one.
template <int K>
const uint8_t* FakeTIFFDecompress(std::span<const uint8_t>, int32_t, TIELZWDecompState*&, int32_t) {
  // The bodies do nothing, as only the addresses of these functions matter here.
  return nullptr;
}
template <int K>
void FakeTIFFCompress(std::span<const uint8_t>, TStream&, TIELZWCompState*&) {}
template <int K>
int64_t FakeGIFDecompress(TStream&, int32_t, int32_t, std::span<uint8_t>, bool) { return 0; }
template <int K>
void FakeGIFCompress(TStream&, int32_t, int32_t, int32_t, std::span<const uint8_t>, bool) {}
inline void Mutate(TTIFFLZWDecompressProc& v) {
  // Null or some other coder becomes number 1, and number 1 becomes number 2, so the value changes
  // on every call. The three overloads below alternate in the same way.
  v = v == &FakeTIFFDecompress<1> ? &FakeTIFFDecompress<2> : &FakeTIFFDecompress<1>;
}
inline void Mutate(TTIFFLZWCompressProc& v) {
  v = v == &FakeTIFFCompress<1> ? &FakeTIFFCompress<2> : &FakeTIFFCompress<1>;
}
inline void Mutate(TGIFLZWDecompressProc& v) {
  v = v == &FakeGIFDecompress<1> ? &FakeGIFDecompress<2> : &FakeGIFDecompress<1>;
}
inline void Mutate(TGIFLZWCompressProc& v) {
  v = v == &FakeGIFCompress<1> ? &FakeGIFCompress<2> : &FakeGIFCompress<1>;
}

// --- Comparing by content ---

template <class T>
bool Same(const T& a, const T& b) {
  // Serves values whose own == compares content. The overloads below are preferred where they fit;
  // for a unique_ptr this one would compare addresses and call two equal copies different.
  return a == b;
}
inline bool Same(const TIEMarkerList& a, const TIEMarkerList& b) {
  // The counts are compared first, so that every index of the loop is valid in both lists. Order
  // matters too: the same markers in another order are not the same.
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const auto da = a.GetMarkerData(i);
    const auto db = b.GetMarkerData(i);
    // The four-iterator form of std::equal also fails on different lengths; with three it would
    // read db for as long as da lasts.
    if (a.GetMarkerType(i) != b.GetMarkerType(i) || !std::equal(da.begin(), da.end(), db.begin(), db.end()))
      return false;
  }
  return true;
}
inline bool Same(const TIEDICOMTags& a, const TIEDICOMTags& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const TIEDICOMTag& ta = a.GetTag(i);
    const TIEDICOMTag& tb = b.GetTag(i);
    if (ta.Group != tb.Group || ta.Element != tb.Element || ta.VR[0] != tb.VR[0] || ta.VR[1] != tb.VR[1] ||
        ta.Length != tb.Length || ta.Data != tb.Data)
      return false;
  }
  return true;
}
inline bool Same(const TIEIPTCInfoList& a, const TIEIPTCInfoList& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const auto da = a.GetItemData(i);
    const auto db = b.GetItemData(i);
    if (a.GetItemRecord(i) != b.GetItemRecord(i) || a.GetItemDataSet(i) != b.GetItemDataSet(i) ||
        !std::equal(da.begin(), da.end(), db.begin(), db.end()))
      return false;
  }
  return true;
}
inline bool Same(const TIETagsHandler& a, const TIETagsHandler& b) {
  return std::ranges::equal(a.RawData(), b.RawData());
}
inline bool SameContent(const TIEImagingAnnot& a, const TIEImagingAnnot& b) {
  // Compares the bytes that both would store as a tag, so a difference that does not reach those
  // bytes is not seen.
  return a.BuildTagData() == b.BuildTagData();
}
inline bool SameContent(const TIEICC& a, const TIEICC& b) {
  return std::ranges::equal(a.Data(), b.Data()) && a.IsValid() == b.IsValid();
}
// The parameters are not const, yet Same can pass them on from const pointers, since a const
// unique_ptr still gives access to a non-const object.
inline bool SameContent(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    // Reads as many bytes from b as a's row holds, which relies on the checks of width and format
    // above.
    if (!std::equal(a.GetScanline(y), a.GetScanline(y) + a.GetRowLen(), b.GetScanline(y))) return false;
  }
  return true;
}
template <class T>
bool Same(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  // Two absent objects are the same and one absent object is not. Past this line both can be
  // dereferenced.
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return SameContent(*a, *b);
}

// --- Blank values: what a field holds when nothing was put in it ---

template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>
bool IsBlank(const T& v) {
  // T{} is zero, false or a null pointer; for an enumeration it is the value 0, whether or not
  // that has a name.
  return v == T{};
}
inline bool IsBlank(const std::string& v) { return v.empty(); }
inline bool IsBlank(const TIERGBTriple& v) { return v == TIERGBTriple{}; }
inline bool IsBlank(const TIOICOSize& v) { return v == TIOICOSize{}; }
template <class T, size_t N>
bool IsBlank(const std::array<T, N>& v) {
  return std::all_of(v.begin(), v.end(), [](const T& item) { return IsBlank(item); });
}
template <class T>
bool IsBlank(const std::vector<T>& v) {
  return v.empty();
}
inline bool IsBlank(const TIEMarkerList& v) { return v.Count() == 0; }
inline bool IsBlank(const TIEDICOMTags& v) { return v.Count() == 0; }
inline bool IsBlank(const TIEIPTCInfoList& v) { return v.Count() == 0; }
inline bool IsBlank(const TIETagsHandler& v) { return v.IsEmpty(); }
template <class T>
bool IsBlank(const std::unique_ptr<T>& v) {
  // Only absence counts: an object that exists but holds nothing is not blank.
  return v == nullptr;
}

// --- Printing, for failure messages and the table of defaults ---

template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
std::string Text(const T& v) {
  std::ostringstream out;
  // bool is tested first because it would otherwise be printed as 1 or 0. The last branch widens
  // to int64_t so that a uint8_t of 65 prints as 65 and not as the letter A, and so that
  // enumerations can be printed at all.
  if constexpr (std::is_same_v<T, bool>)
    out << (v ? "true" : "false");
  else if constexpr (std::is_floating_point_v<T>)
    out << v;
  else
    out << static_cast<int64_t>(v);
  return out.str();
}
template <class T>
  requires std::is_pointer_v<T>
std::string Text(const T& v) {
  return v == nullptr ? "none" : "a procedure";
}
inline std::string Text(const std::string& v) { return "\"" + v + "\""; }
inline std::string Text(const TIERGBTriple& v) {
  return "(" + Text(v.b) + "," + Text(v.g) + "," + Text(v.r) + ")";
}
inline std::string Text(const TIOICOSize& v) { return Text(v.Width) + "x" + Text(v.Height); }
// Arrays print their non-blank entries with their index: {0:64x64}.
template <class T, size_t N>
std::string Text(const std::array<T, N>& v) {
  std::string out = "{";
  for (size_t i = 0; i < N; ++i) {
    if (IsBlank(v[i])) continue;
    // More than the opening brace means that an entry has been written already. Testing the index
    // would not do, as blank entries are skipped: entries 0 and 2 give {0:64x64,2:32x32}, and an
    // all-blank array gives {}.
    if (out.size() > 1) out += ",";
    out += std::to_string(i) + ":" + Text(v[i]);
  }
  return out + "}";
}
template <class T>
std::string Text(const std::vector<T>& v) {
  // Gives the length only, so two lists that differ in content can print the same; Same is what
  // tells them apart.
  return std::to_string(v.size()) + " items";
}
inline std::string Text(const TIEMarkerList& v) { return std::to_string(v.Count()) + " markers"; }
inline std::string Text(const TIEDICOMTags& v) { return std::to_string(v.Count()) + " tags"; }
inline std::string Text(const TIEIPTCInfoList& v) { return std::to_string(v.Count()) + " datasets"; }
inline std::string Text(const TIETagsHandler& v) { return std::to_string(v.RawData().size()) + " bytes"; }
template <class T>
std::string Text(const std::unique_ptr<T>& v) {
  return v == nullptr ? "none" : "an object";
}

// --- The table of fields ---

enum class Group { Plain, Exif, Special };

// One row for each field, with its type hidden behind plain function pointers, so a test can loop
// over fields of unrelated types.
struct Field {
  const char* name;
  Group group;
  void (*mutate)(TIOParamsVals&);
  bool (*same)(const TIOParamsVals&, const TIOParamsVals&);
  bool (*blank)(const TIOParamsVals&);
  std::string (*text)(const TIOParamsVals&);
};

// The name is used both as text and as the member that the four lambdas reach. They capture
// nothing, which lets them convert to the function pointers. A field of a new type needs matching
// Mutate, Same, IsBlank and Text overloads or this does not compile. The comma at the end lets the
// rows follow one another in the list.
#define IOPARAMS_TEST_FIELD(group, name)                                                    \
  Field{#name, group, [](TIOParamsVals& p) { Mutate(p.name); },                            \
        [](const TIOParamsVals& a, const TIOParamsVals& b) { return Same(a.name, b.name); }, \
        [](const TIOParamsVals& p) { return IsBlank(p.name); },                             \
        [](const TIOParamsVals& p) { return Text(p.name); }},
// The lists pass type and default value as well; the table needs neither, because overloads pick
// the type and the record holds the value.
#define IOPARAMS_TEST_PLAIN(type, name, value) IOPARAMS_TEST_FIELD(Group::Plain, name)
#define IOPARAMS_TEST_EXIF(type, name, value) IOPARAMS_TEST_FIELD(Group::Exif, name)
#define IOPARAMS_TEST_SPECIAL(type, name) IOPARAMS_TEST_FIELD(Group::Special, name)

inline const std::vector<Field>& AllFields() {
  // Built on the first call and kept until the program ends, so references to its rows stay valid.
  // The macros are expanded here, which is why they can be undefined right after.
  static const std::vector<Field> fields{
      IOPARAMS_PLAIN_FIELDS(IOPARAMS_TEST_PLAIN) IOPARAMS_EXIF_FIELDS(IOPARAMS_TEST_EXIF)
          IOPARAMS_SPECIAL_FIELDS(IOPARAMS_TEST_SPECIAL)};
  return fields;
}

#undef IOPARAMS_TEST_SPECIAL
#undef IOPARAMS_TEST_EXIF
#undef IOPARAMS_TEST_PLAIN
#undef IOPARAMS_TEST_FIELD

inline const Field& FieldNamed(const std::string& name) {
  for (const Field& field : AllFields()) {
    if (name == field.name) return field;
  }
  // Throws on an unknown name, so a misspelt or renamed field fails the test that asks for it
  // instead of going unnoticed.
  throw std::invalid_argument("no field " + name);
}

// Changes every field of the record.
inline void MutateAll(TIOParamsVals& p) {
  // Every field ends up different from what it held before. A second call changes all of them
  // again, so two records can be given contents that differ in each field.
  for (const Field& field : AllFields()) field.mutate(p);
}

}  // namespace ioparams_test
