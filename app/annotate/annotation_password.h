// Password protection of a page's annotations, without any window. A protected page carries a
// marker object among its annotations: a text object placed outside the page whose text starts
// with "$pw". The marker the program writes keeps no password, only a salted PBKDF2-HMAC-SHA256
// hash of it:
//
//   "$pwh1$" <iteration count> "$" <salt, base64> "$" <derived key, base64>
//
// Two older forms are still read: "$pw$" followed by the password in clear, and "$pw%"
// followed by the password scrambled by Crypt. Their password is known from the marker itself,
// so a page shown with one gets the hashed form in its place, which is what is written when
// the page's annotations are next stored.
//
// The protection only hides the objects in this program: the annotations themselves are stored
// as they are (under another tag), readable by anyone who looks at the file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TIEVectObjects;

// AnnPasswordState: no protected annotations, protected and locked, protected and unlocked.
enum TAnnPasswordState : int32_t { apsNone = 0, apsLocked = 1, apsUnlocked = 2 };

// The TIFF tags a page's annotations are stored under: the standard one, and the private one
// of a protected page.
inline constexpr int32_t kAnnotTagStandard = 32932;
inline constexpr int32_t kAnnotTagProtected = 32933;

// The marker forms.
enum class TPasswordMarkerForm : uint8_t { None, Clear, Scrambled, Hashed };

struct TAnnotationPassword {
  bool Present = false;  // the page has a password marker
  TPasswordMarkerForm Form = TPasswordMarkerForm::None;
  std::string Text;      // the marker object's whole text
  // The older forms: the password itself (unscrambled).
  std::string Password;
  // The hashed form: readable (version, count, salt and key within their bounds); a marker
  // that is not keeps its page locked, since no entry can be checked against it.
  bool Readable = false;
  int32_t Iterations = 0;
  std::string Salt;  // raw bytes
  std::string Key;   // raw bytes
};

// Every object text that is a password marker of any form.
bool IsPasswordMarker(std::string_view text);
// The first marker among the objects' texts (in drawing order).
TAnnotationPassword FindAnnotationPassword(const std::vector<std::string>& objectTexts);
// The same over a layer's objects in drawing order; handle gets the marker object's handle
// (-1 when none).
TAnnotationPassword FindAnnotationPassword(const TIEVectObjects& layer, int32_t* handle = nullptr);

// The iteration count new markers record, and the most a marker read from a file may ask for
// (more would let a file stall the program for minutes on each check).
inline constexpr int32_t kPasswordIterations = 100000;
inline constexpr int32_t kMaxPasswordIterations = 2000000;
inline constexpr size_t kPasswordSaltBytes = 16;
inline constexpr size_t kPasswordKeyBytes = 32;

// A new marker text for the password: a fresh random salt per call.
std::string MakePasswordMarker(const std::string& password);
// The marker of password with the given salt and count (for checks against other tools).
std::string MakePasswordMarker(const std::string& password, const std::string& salt, int32_t iterations);

// The entry matches the marker exactly: the same password, byte for byte.
bool PasswordMatches(const TAnnotationPassword& marker, const std::string& entry);

// The passwords set or correctly entered since the document was opened. A page opens when one
// of them matches its marker exactly; the result of each check is kept per marker and password,
// so that a page shown again costs no second derivation.
class TDocumentPasswords {
 public:
  void Add(const std::string& password) { entered_.insert(password); }
  void clear() {
    entered_.clear();
    checked_.clear();
  }
  bool empty() const { return entered_.empty(); }
  bool Contains(const std::string& password) const { return entered_.count(password) != 0; }
  // One of the passwords matches the marker.
  bool Unlocks(const TAnnotationPassword& marker) const;
  // The number of derivations done so far (each marker and password once).
  int32_t Derivations() const { return derivations_; }

 private:
  std::set<std::string> entered_;
  mutable std::map<std::string, std::map<std::string, bool>> checked_;
  mutable int32_t derivations_ = 0;
};

// apsNone without a marker, apsUnlocked when a remembered password matches, else apsLocked.
TAnnPasswordState AnnPasswordStateFor(const TAnnotationPassword& marker, const TDocumentPasswords& passwords);

// Replaces an older marker of the layer by the hashed form of its password; true when it did.
bool UpgradePasswordMarker(TIEVectObjects& layer);

// The scrambler of the older "$pw%" marker: every byte is shifted, by kCryptShiftOdd at the
// odd positions (1st, 3rd ...) and kCryptShiftEven at the even ones, modulo 256; scramble adds,
// unscramble subtracts, so that one undoes the other for every byte.
inline constexpr uint8_t kCryptShiftOdd = 1;
inline constexpr uint8_t kCryptShiftEven = 2;
std::string Crypt(std::string_view text, bool scramble);

// The password dialogs' rules: what a key press of the entries becomes (ESC is swallowed as 0;
// "!" to "]", "a" to "}", Backspace and Tab stay; every other key becomes a line feed, which the
// entries ignore), whether a whole text could have been typed, and when the set dialog's OK is
// enabled (both entries equal and at least 4 characters long).
int32_t FilterPasswordKey(int32_t key);
bool PasswordTypeable(std::string_view text);
bool PasswordEntriesAcceptable(std::string_view first, std::string_view second);
inline constexpr size_t kMinPasswordLength = 4;
