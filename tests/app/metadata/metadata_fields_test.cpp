// The metadata dialog's value forms: dates, the patient-sex list, memo line breaks, and the
// field tables against the page's texts and the packet order.
#include "app/metadata/metadata_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct DateCase {
  const char* text;
  QDate date;  // null: the empty date
};

// The accepted form is a four-digit year, then month and day of one or two digits, split by
// hyphens; a time after a T is dropped, so 2021-06-30T10:11:12+02:00 reads as 30 June 2021. Other
// text, a day that doesn't exist such as 2020-02-30, and the old dates 1899-12-30 and 1850-01-01
// give the empty date.
TEST(DICOMDates, ReadAsYearMonthDay) {
  const DateCase cases[] = {
      {"1950-03-03", QDate(1950, 3, 3)},
      {"2020-1-2", QDate(2020, 1, 2)},
      {"2021-06-30T10:11:12+02:00", QDate(2021, 6, 30)},
      {"N/A", {}},
      {"0", {}},
      {"", {}},
      {"1899-12-30", {}},
      {"1850-01-01", {}},
      {"2020-02-30", {}},
      {"2020/01/02", {}},
      {"20200102", {}},
      {"-2020-01-02", {}},
      {"12020-01-02", {}},
      {"2020-01-02x", {}},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(DICOMDateFromText(c.text), c.date.isNull() ? EmptyDICOMDate() : c.date) << c.text;
  }
  EXPECT_EQ(DICOMDateText(QDate(1950, 3, 3)), "1950-03-03");
  // The empty date and a null QDate are written alike.
  EXPECT_EQ(DICOMDateText(EmptyDICOMDate()), "N/A");
  EXPECT_EQ(DICOMDateText(QDate()), "N/A");
}

TEST(PatientSex, OnlyTheExactValuesSelect) {
  EXPECT_EQ(PatientSexIndex("male"), 1);
  EXPECT_EQ(PatientSexIndex("female"), 2);
  // Case and spaces count, so a near match falls back to index 0, the entry for no choice.
  for (const char* other : {"", "Male", "FEMALE", " male", "other"}) EXPECT_EQ(PatientSexIndex(other), 0) << other;
  EXPECT_EQ(PatientSexValue(1), "male");
  EXPECT_EQ(PatientSexValue(2), "female");
  EXPECT_EQ(PatientSexValue(0), "");
  // QComboBox reports -1 when no item is current, which has to store an empty text as well.
  EXPECT_EQ(PatientSexValue(-1), "");
}

TEST(MemoText, LineBreaksAreStoredAsCRLF) {
  EXPECT_EQ(MemoTextToStored("one\ntwo\n"), "one\r\ntwo\r\n");
  // CR LF must be taken as one break, or a blank line would appear between one and two.
  EXPECT_EQ(StoredTextToMemo("one\r\ntwo\rthree\nfour"), "one\ntwo\nthree\nfour");
  EXPECT_EQ(StoredTextToMemo(MemoTextToStored("a\n\nb")), "a\n\nb");
}

TEST(MetaDataFields, EveryTextHasOneControlAndTheTabsFollowTheTags) {
  std::vector<std::string TPageProperties::*> texts;
  int32_t tag = 5, tab = 1;
  for (const TIPTCDialogField& field : kIPTCDialogFields) {
    texts.push_back(field.Text);
    // Tags run on from 6 without a gap, while the tab number may repeat but not fall.
    EXPECT_EQ(field.Tag, ++tag);
    EXPECT_GE(field.Tab, tab);
    tab = field.Tab;
  }
  // Counting member pointers finds a text that has no control as well as one that has two.
  for (const TPageIPTCField& field : kPageIPTCFields)
    EXPECT_EQ(std::count(texts.begin(), texts.end(), field.Text), 1) << field.DataSet;
  // The table can be indexed by field number only while each row stands at its own field's place.
  for (size_t f = 0; f < kDICOMFieldCount; ++f) EXPECT_EQ(kDICOMDialogFields[f].Field, f);
}

}  // namespace
