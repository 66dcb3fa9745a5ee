// The IPTC-IIM datasets of an image (record number, dataset number, bytes), read from the TIFF
// IPTC tag and from the Photoshop resource block of JPEG and PSD files, and written back as
// such a block. The main window edits the document's IPTC fields through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Header of one dataset as the list keeps it.
struct TIEIPTCItem {
  int32_t RecordNumber = 0;
  int32_t DataSet = 0;
  int32_t Length = 0;
};

class TIEIPTCInfoList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Index arguments must lie inside 0..Count()-1 (checked by assertions only), except for
  // GetStringItem.
  int32_t GetItemRecord(int32_t i) const;
  int32_t GetItemDataSet(int32_t i) const;
  TIEIPTCItem GetItemHeader(int32_t i) const;
  std::span<const uint8_t> GetItemData(int32_t i) const;

  // Text of item i (UTF-8); empty when i is outside the list. The bytes are read as
  // Windows-1252 unless the list declares UTF-8 (dataset 1:90 "ESC % G").
  std::string GetStringItem(int32_t i) const;
  // Stores UTF-8 text in the list's character set (Windows-1252 unless 1:90 declares UTF-8;
  // characters Windows-1252 lacks become '?'). Changed becomes true.
  void SetStringItem(int32_t i, std::string_view text);
  // Replaces item i's bytes by a copy of data, as they are. Changed becomes true.
  void SetBufferItem(int32_t i, std::span<const uint8_t> data);
  // Appends a text item; returns its index, or -1 when record or dataset is outside 0..255.
  int32_t AddStringItem(int32_t record, int32_t dataset, std::string_view text);
  // Appends a copy of the bytes; returns its index, or -1 when record or dataset is outside
  // 0..255 or the data is too long for a dataset.
  int32_t AddBufferItem(int32_t record, int32_t dataset, std::span<const uint8_t> data);
  // Makes the list declare UTF-8 text (dataset 1:90 "ESC % G", put first), so that other
  // readers take the texts as typed. Text datasets of the application record that are no
  // UTF-8 (Windows-1252, as a list without the declaration is read) are converted; binary
  // datasets stay as they are. Nothing changes when UTF-8 is declared already.
  void DeclareUTF8();
  // First index with both numbers, -1 when none.
  int32_t IndexOf(int32_t record, int32_t dataset) const;
  void Clear();
  void Assign(const TIEIPTCInfoList& source);

  // Serialises the datasets in ascending record order, each record's in list order (an empty
  // item is a dataset of no bytes, as a field cleared on purpose is written), with the
  // "Photoshop 3.0" IPTC resource header (JPEG APP13) or without (TIFF tag, PSD resource). The
  // application record opens with the record version the list holds (2:0, as it holds it), or
  // in a stream without header and without a version of its own with version 2; envelope
  // datasets such as 1:90 come before it. Padded to an even size. Empty for an empty list.
  std::vector<uint8_t> SaveToBuffer(bool withHeader) const;
  // Replaces the list with the datasets found in buffer; stops cleanly at the first one that
  // does not fit and keeps what was read. True when at least one dataset was read.
  // Changed becomes false.
  bool LoadFromBuffer(std::span<const uint8_t> buffer);

  // True after any edit (add, set, clear, assign); false after LoadFromBuffer. The JPEG saver
  // rebuilds the APP13 marker when it is set.
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

 private:
  struct Item {
    int32_t record = 0;
    int32_t dataset = 0;
    std::vector<uint8_t> data;
  };
  // True when dataset 1:90 declares UTF-8 text.
  bool IsUTF8() const;
  std::vector<uint8_t> EncodeText(std::string_view text) const;

  std::vector<Item> items_;
  bool changed_ = false;
};
