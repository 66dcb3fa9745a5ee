// Annotation password markers without a window: finding the marker, exact matching of the
// remembered passwords, the hash against Python's hashlib, markers a file may damage, the older
// forms and their upgrade, and the dialogs' key and length rules.
#include "app/annotate/annotation_password.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "annotations/ievectobjects.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::RunTool;

// The key of a hashed marker (its last field), decoded.
std::string MarkerKey(const std::string& marker) {
  // The key is whatever follows the last '$'. Base64 never contains that character, so the cut
  // cannot fall inside the key.
  return QByteArray::fromBase64(QByteArray::fromStdString(marker.substr(marker.rfind('$') + 1))).toStdString();
}

TEST(AnnotationPasswordTest, FirstMarkerOfAnyFormCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool present;
    TPasswordMarkerForm form;
    std::string password;
  };
  // A marker must open the text: "pw$x" and " $pw$x" are not markers. Trailing spaces are dropped,
  // so "$pw$secret  " gives "secret". A hashed marker leaves Password empty because the hash does
  // not give the password back, and markers after the first are ignored.
  const Case cases[] = {
      {"no objects", {}, false, TPasswordMarkerForm::None, ""},
      {"no marker", {"note", "pw$x", " $pw$x"}, false, TPasswordMarkerForm::None, ""},
      {"clear, trimmed", {"a note", "$pw$secret  "}, true, TPasswordMarkerForm::Clear, "secret"},
      {"scrambled", {"$pw%" + Crypt("secret", true)}, true, TPasswordMarkerForm::Scrambled, "secret"},
      {"only the first", {"$pw$one", "$pw$two"}, true, TPasswordMarkerForm::Clear, "one"},
      {"marker alone", {"$pw$"}, true, TPasswordMarkerForm::Clear, ""},
      {"hashed first", {MakePasswordMarker("abcd", "saltsalt", 10), "$pw$two"}, true, TPasswordMarkerForm::Hashed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnnotationPassword marker = FindAnnotationPassword(c.texts);
    EXPECT_EQ(marker.Present, c.present);
    EXPECT_EQ(marker.Form, c.form);
    EXPECT_EQ(marker.Password, c.password);
  }
}

TEST(AnnotationPasswordTest, OnlyTheExactPasswordOpensAPageOfEachForm) {
  // The same password in the three forms, clear, scrambled and hashed, so that one set of rules is
  // checked for each of them.
  const std::vector<std::string> markers = {"$pw$abcd", "$pw%" + Crypt("abcd", true),
                                            MakePasswordMarker("abcd", "0123456789abcdef", 1000)};
  for (const std::string& text : markers) {
    SCOPED_TRACE(text);
    const TAnnotationPassword marker = FindAnnotationPassword({text});
    EXPECT_TRUE(PasswordMatches(marker, "abcd"));
    // The wrong entries contain the password, fall short of it, run past it, differ in case or are
    // empty. A search for one text inside the other would let some of them through.
    for (const char* wrong : {"xabcdy", "abc", "abcde", "ABCD", ""}) EXPECT_FALSE(PasswordMatches(marker, wrong)) << wrong;
    TDocumentPasswords passwords;
    EXPECT_EQ(AnnPasswordStateFor(marker, passwords), apsLocked);
    passwords.Add("xabcdy");
    passwords.Add("abc");
    EXPECT_EQ(AnnPasswordStateFor(marker, passwords), apsLocked) << "a longer or shorter password opened it";
    // The wrong passwords stay in the list; one exact match among those remembered is enough to
    // unlock the page.
    passwords.Add("abcd");
    EXPECT_EQ(AnnPasswordStateFor(marker, passwords), apsUnlocked);
    // Results kept from earlier checks must go with the passwords, or the page would stay open
    // after this.
    passwords.clear();
    EXPECT_EQ(AnnPasswordStateFor(marker, passwords), apsLocked) << "Close forgets the passwords";
  }
  // A page without a marker is apsNone, not unlocked, so callers can tell it from one whose
  // password was given.
  EXPECT_EQ(AnnPasswordStateFor(FindAnnotationPassword({"box"}), TDocumentPasswords()), apsNone);
}

TEST(AnnotationPasswordTest, HashIsPythonsPbkdf2OverItsSaltAndCount) {
  if (!kestrava::test::HaveTool("python3")) GTEST_SKIP() << "needs python3";
  const std::string marker = MakePasswordMarker("Pa55!word}");
  // Splits at each '$' and keeps empty fields. The marker begins with '$', so the first part is
  // empty, and its four separators give five parts; the text after the last one is added once the
  // loop ends.
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = marker.find('$', start)) != std::string::npos; start = end + 1)
      out.push_back(marker.substr(start, end - start));
    out.push_back(marker.substr(start));
    return out;
  }();
  // "", "pwh1", count, salt, key.
  ASSERT_EQ(parts.size(), 5u) << marker;
  EXPECT_EQ(parts[1], "pwh1");
  EXPECT_EQ(parts[2], std::to_string(kPasswordIterations));
  // The salt is stored as base64, so its length is measured after decoding.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(parts[3])).size(), static_cast<qsizetype>(kPasswordSaltBytes));
  std::string oracle;
  // Python receives password, salt and count in that order, while the marker stores the count
  // before the salt; hence parts[3] ahead of parts[2]. With no length given, pbkdf2_hmac returns
  // the full SHA-256 digest of 32 bytes.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import base64,hashlib,sys;"
                     "print(base64.b64encode(hashlib.pbkdf2_hmac('sha256',sys.argv[1].encode(),"
                     "base64.b64decode(sys.argv[2]),int(sys.argv[3]))).decode())",
                     "Pa55!word}", parts[3], parts[2]},
                    &oracle),
            0);
  // print ends its output with a newline, which the marker does not have.
  EXPECT_EQ(oracle, parts[4] + "\n");
  EXPECT_EQ(marker.find("Pa55"), std::string::npos);
  // Every marker gets a salt of its own.
  EXPECT_NE(MarkerKey(marker), MarkerKey(MakePasswordMarker("Pa55!word}")));
}

TEST(AnnotationPasswordTest, DamagedHashedMarkersKeepThePageLocked) {
  // Key and salt are well formed here, so that each case below is refused for the one thing it
  // damages. The counts cover both ends: zero and negative values, and one more than
  // kMaxPasswordIterations.
  const std::string key = QByteArray(32, 'k').toBase64().toStdString();
  const std::string salt = QByteArray(16, 's').toBase64().toStdString();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"another version", "$pwh2$1000$" + salt + "$" + key},
      {"no count", "$pwh1$$" + salt + "$" + key},
      {"count not a number", "$pwh1$1e3$" + salt + "$" + key},
      {"count zero", "$pwh1$0$" + salt + "$" + key},
      {"count negative", "$pwh1$-5$" + salt + "$" + key},
      {"count too large to wait for", "$pwh1$" + std::to_string(kMaxPasswordIterations + 1) + "$" + salt + "$" + key},
      {"count beyond 32 bits", "$pwh1$99999999999$" + salt + "$" + key},
      {"salt not base64", "$pwh1$1000$s@lt!$" + key},
      {"salt too short", "$pwh1$1000$c2FsdA==$" + key},
      {"key too short", "$pwh1$1000$" + salt + "$a2V5"},
      {"a field missing", "$pwh1$1000$" + salt},
      {"a field too many", "$pwh1$1000$" + salt + "$" + key + "$x"},
  };
  TDocumentPasswords passwords;
  // A remembered password makes sure that the unreadable marker, and not an empty list, keeps the
  // page locked.
  passwords.Add("abcd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnnotationPassword marker = FindAnnotationPassword({c.text});
    // Present and Readable are separate answers. If a damaged marker counted as absent, the page
    // would come out as apsNone and damaging the marker would open it.
    EXPECT_TRUE(marker.Present);
    EXPECT_FALSE(marker.Readable);
    EXPECT_EQ(AnnPasswordStateFor(marker, passwords), apsLocked);
  }
}

TEST(AnnotationPasswordTest, EachMarkerAndPasswordIsDerivedOnce) {
  TDocumentPasswords passwords;
  // The wrong password is tried as well and may cost a derivation of its own, so the first count
  // is only required to be at least 1.
  passwords.Add("wrong1");
  passwords.Add("abcd");
  const TAnnotationPassword a = FindAnnotationPassword({MakePasswordMarker("abcd", "salt-of-a", 1000)});
  // Same password but another salt: the key derived for the first marker cannot serve this one, so
  // the count has to rise.
  const TAnnotationPassword b = FindAnnotationPassword({MakePasswordMarker("abcd", "salt-of-b", 1000)});
  EXPECT_EQ(AnnPasswordStateFor(a, passwords), apsUnlocked);
  const int32_t first = passwords.Derivations();
  EXPECT_GE(first, 1);
  // Asking again about the same marker must not derive anything, since each derivation runs
  // through all the marker's iterations.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AnnPasswordStateFor(a, passwords), apsUnlocked);
  EXPECT_EQ(passwords.Derivations(), first);
  EXPECT_EQ(AnnPasswordStateFor(b, passwords), apsUnlocked);
  EXPECT_GT(passwords.Derivations(), first);
}

TEST(AnnotationPasswordTest, CryptUndoesItselfForEveryByte) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end. The zero
  // byte is included, so Crypt has to go by the string's length.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string scrambled = Crypt(all, true);
  EXPECT_NE(scrambled, all);
  EXPECT_EQ(scrambled.size(), all.size());
  EXPECT_EQ(Crypt(scrambled, false), all);
  // Odd and even positions shift by the two amounts.
  const std::string shifted{static_cast<char>('a' + kCryptShiftOdd), static_cast<char>('a' + kCryptShiftEven)};
  // Positions count from one: the first character moves by kCryptShiftOdd and the second by
  // kCryptShiftEven.
  EXPECT_EQ(Crypt("aa", true), shifted);
}

TEST(AnnotationPasswordTest, OlderMarkersAreReplacedByTheirHashedForm) {
  for (const std::string& old : {std::string("$pw$abcd"), "$pw%" + Crypt("abcd", true)}) {
    SCOPED_TRACE(old);
    TIEVectObjects layer;
    // The box goes in first, so the marker has to be searched for and is not simply the layer's
    // first object.
    const int32_t box = layer.AddObjectFromTemplate();
    layer.SetObjKind(box, vokBox);
    const int32_t marker = layer.AddObjectFromTemplate();
    layer.SetObjKind(marker, vokText);
    layer.SetObjText(marker, old);
    EXPECT_TRUE(UpgradePasswordMarker(layer));
    // The new text is read through the old handle: the marker object stays and only its text is
    // replaced.
    const std::string text = layer.GetObjText(marker);
    // rfind with position 0 looks at the start of the text only, so this is a prefix test.
    EXPECT_EQ(text.rfind("$pwh1$", 0), 0u) << text;
    EXPECT_EQ(text.find("abcd"), std::string::npos);
    EXPECT_EQ(text.find(Crypt("abcd", true)), std::string::npos);
    EXPECT_TRUE(PasswordMatches(FindAnnotationPassword(layer), "abcd"));
    // A second call must change nothing and return false, so the upgrade can be run on a layer any
    // number of times.
    EXPECT_FALSE(UpgradePasswordMarker(layer)) << "a hashed marker stays as it is";
  }
}

TEST(AnnotationPasswordTest, EntriesTakeOnlyPasswordCharactersAndNeedFour) {
  // The pairs sit on the edges of the accepted ranges, '!' to ']' and 'a' to '}'; the three
  // characters between them are refused, as are space and '~'. Backspace (8) and Tab (9) pass
  // unchanged, Escape (27) becomes 0, and refused keys, Enter (13) among them, become 10.
  const struct {
    int32_t key, becomes;
  } keys[] = {{'!', '!'}, {']', ']'}, {'a', 'a'}, {'}', '}'}, {'0', '0'}, {'Z', 'Z'}, {8, 8}, {9, 9},
              {27, 0}, {' ', 10}, {'^', 10}, {'_', 10}, {'`', 10}, {'~', 10}, {13, 10}, {0xE9, 10}};
  for (const auto& k : keys) EXPECT_EQ(FilterPasswordKey(k.key), k.becomes) << k.key;
  EXPECT_TRUE(PasswordTypeable("Ab1!]}"));
  for (const char* text : {"a b", "a^", "a_", "a`", "a~", "caf\xc3\xa9"}) EXPECT_FALSE(PasswordTypeable(text)) << text;
  // Both rules must hold: "abc" twice is equal but too short, and "abcde" with "abcd" is long
  // enough but not equal.
  const struct {
    const char* first;
    const char* second;
    bool ok;
  } entries[] = {{"abc", "abc", false}, {"abcd", "abcd", true}, {"abcd", "abce", false}, {"", "", false},
                 {"abcde", "abcd", false}};
  for (const auto& e : entries) EXPECT_EQ(PasswordEntriesAcceptable(e.first, e.second), e.ok) << e.first << "/" << e.second;
}

}  // namespace
