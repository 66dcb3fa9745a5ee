// Annotation password markers, their hash and the remembered passwords (see
// annotation_password.h).
#include "app/annotate/annotation_password.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <charconv>

#include "annotations/ievectobjects.h"
#include "platform/ansicodepage.h"

namespace {

// Recognises the text object that marks a page's annotations as password protected, reads its
// three forms into a TAnnotationPassword, writes the hashed form and decides whether a remembered
// password opens the page. FindAnnotationPassword turns object texts into a marker,
// AnnPasswordStateFor passes it to TDocumentPasswords::Unlocks, and that relies on
// PasswordMatches, which repeats the derivation with the marker's own salt and count.
// UpgradePasswordMarker rewrites an older marker through MakePasswordMarker. The key filters at
// the end serve the password entries and touch no marker.
constexpr std::string_view kClearMarker = "$pw$";
constexpr std::string_view kScrambledMarker = "$pw%";
constexpr std::string_view kHashedMarker = "$pwh";
// The version of the hashed form this program writes and reads.
constexpr std::string_view kHashedVersion1 = "1";
// The three markers are equally long, so one prefix length serves to cut off whichever was found.
constexpr size_t kMarkerPrefixLength = 4;
// Bounds on a salt read from a file.
constexpr size_t kMinSaltBytes = 8;
constexpr size_t kMaxSaltBytes = 64;

constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyLineFeed = 10;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Text made up of blanks gives an empty string; the early return also ensures that the search for
// the last character below finds one.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Empty fields are kept, so "1$$x" gives three parts and an empty text gives one. ReadHashedMarker
// relies on this when it counts the fields.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Strict base64 (no blanks, correct padding); false when it is not.
bool DecodeBase64(std::string_view text, std::string& out) {
  const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
      QByteArray(text.data(), static_cast<qsizetype>(text.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return false;
  out.assign(result.decoded.constData(), static_cast<size_t>(result.decoded.size()));
  return true;
}

std::string Base64(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// The password and salt go in with explicit sizes, so zero bytes, which a random salt may contain,
// do not cut them short.
std::string DeriveKey(const std::string& password, const std::string& salt, int32_t iterations) {
  const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, QByteArray(password.data(), static_cast<qsizetype>(password.size())),
      QByteArray(salt.data(), static_cast<qsizetype>(salt.size())), iterations, kPasswordKeyBytes);
  return key.toStdString();
}

// Compares without stopping at the first difference.
bool SameBytes(const std::string& a, const std::string& b) {
  // Keys of different lengths cannot match, and the loop below needs equal sizes to index both.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Fills the marker's fields after the last check has passed, so a text refused anywhere on the way
// leaves Readable false and the page locked.
void ReadHashedMarker(std::string_view text, TAnnotationPassword& marker) {
  // After "$pwh": version, count, salt, key.
  const std::string fields = Trimmed(text.substr(kMarkerPrefixLength));
  // The parts are views into fields, which must outlive them. Splitting at "$" is unambiguous
  // because the base64 alphabet does not contain it.
  const std::vector<std::string_view> parts = Split(fields, '$');
  if (parts.size() != 4 || parts[0] != kHashedVersion1) return;
  int32_t iterations = 0;
  const std::string_view count = parts[1];
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
  // from_chars stops at the first character that is no digit, so "100x" is caught by the end check
  // and a count too large for int32_t by the error. The empty test must precede the look at
  // count[0].
  if (error != std::errc() || end != count.data() + count.size() || count.empty() || count[0] == '+') return;
  if (iterations < 1 || iterations > kMaxPasswordIterations) return;
  std::string salt, key;
  if (!DecodeBase64(parts[2], salt) || !DecodeBase64(parts[3], key)) return;
  // A derived key has kPasswordKeyBytes bytes, so a stored key of another length could not match
  // any entry.
  if (salt.size() < kMinSaltBytes || salt.size() > kMaxSaltBytes || key.size() != kPasswordKeyBytes) return;
  marker.Readable = true;
  marker.Iterations = iterations;
  marker.Salt = std::move(salt);
  marker.Key = std::move(key);
}

}  // namespace

bool IsPasswordMarker(std::string_view text) {
  return StartsWith(text, kClearMarker) || StartsWith(text, kScrambledMarker) || StartsWith(text, kHashedMarker);
}

// The first marker decides and later ones are ignored, even when the first is a hashed one that
// cannot be read; falling through to another would change which password opens the page.
TAnnotationPassword FindAnnotationPassword(const std::vector<std::string>& objectTexts) {
  TAnnotationPassword marker;
  for (const std::string& text : objectTexts) {
    if (!IsPasswordMarker(text)) continue;
    marker.Present = true;
    marker.Text = text;
    if (StartsWith(text, kHashedMarker)) {
      marker.Form = TPasswordMarkerForm::Hashed;
      ReadHashedMarker(text, marker);
      break;
    }
    const std::string trimmed = Trimmed(text);
    // A bare marker such as "$pw$" has nothing after the prefix and yields an empty password.
    const std::string stored = trimmed.size() > kMarkerPrefixLength ? trimmed.substr(kMarkerPrefixLength) : std::string();
    if (StartsWith(text, kScrambledMarker)) {
      marker.Form = TPasswordMarkerForm::Scrambled;
      // Scrambled bytes reach the object as Windows-1252 characters.
      marker.Password = AnsiToUtf8(Crypt(Utf8ToAnsi(stored), false));
    } else {
      marker.Form = TPasswordMarkerForm::Clear;
      marker.Password = stored;
    }
    break;
  }
  return marker;
}

TAnnotationPassword FindAnnotationPassword(const TIEVectObjects& layer, int32_t* handle) {
  if (handle != nullptr) *handle = -1;
  for (int32_t position = 0; position < layer.ObjectCount(); ++position) {
    const int32_t h = layer.GetObjectHandle(position);
    const std::string text = layer.GetObjText(h);
    if (!IsPasswordMarker(text)) continue;
    if (handle != nullptr) *handle = h;
    // Passes on just this object's text, so the marker returned and the handle belong to the same
    // object.
    return FindAnnotationPassword(std::vector<std::string>{text});
  }
  return {};
}

// With a 16 byte salt and a count of 100000 the text is 82 characters: 4 for "$pwh", 1 for the
// version, 6 for the count, 24 and 44 of base64, and 3 separators. ReadHashedMarker refuses the
// result if the salt or count is outside its bounds.
std::string MakePasswordMarker(const std::string& password, const std::string& salt, int32_t iterations) {
  return std::string(kHashedMarker) + std::string(kHashedVersion1) + "$" + std::to_string(iterations) + "$" +
         Base64(salt) + "$" + Base64(DeriveKey(password, salt, iterations));
}

std::string MakePasswordMarker(const std::string& password) {
  std::string salt(kPasswordSaltBytes, '\0');
  // bounded(256) yields 0 to 255, so each salt byte can take any value; the system generator draws
  // from the operating system's random source.
  for (char& c : salt) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return MakePasswordMarker(password, salt, kPasswordIterations);
}

bool PasswordMatches(const TAnnotationPassword& marker, const std::string& entry) {
  switch (marker.Form) {
    case TPasswordMarkerForm::Clear:
    case TPasswordMarkerForm::Scrambled:
      return marker.Password == entry;
    case TPasswordMarkerForm::Hashed:
      // Readable is tested first because a refused marker has no salt, key or count to derive
      // with.
      return marker.Readable && SameBytes(DeriveKey(entry, marker.Salt, marker.Iterations), marker.Key);
    case TPasswordMarkerForm::None:
      break;
  }
  return false;
}

bool TDocumentPasswords::Unlocks(const TAnnotationPassword& marker) const {
  if (!marker.Present) return false;
  if (marker.Form != TPasswordMarkerForm::Hashed) return Contains(marker.Password);
  // Keyed by the marker's whole text, salt included, so pages with different markers do not share
  // results. Failures are remembered as well, and a password added later simply has no entry yet,
  // so Add need not clear anything.
  std::map<std::string, bool>& results = checked_[marker.Text];
  for (const std::string& password : entered_) {
    auto known = results.find(password);
    if (known == results.end()) {
      ++derivations_;
      known = results.emplace(password, PasswordMatches(marker, password)).first;
    }
    if (known->second) return true;
  }
  return false;
}

TAnnPasswordState AnnPasswordStateFor(const TAnnotationPassword& marker, const TDocumentPasswords& passwords) {
  if (!marker.Present) return apsNone;
  return passwords.Unlocks(marker) ? apsUnlocked : apsLocked;
}

bool UpgradePasswordMarker(TIEVectObjects& layer) {
  int32_t handle = -1;
  const TAnnotationPassword marker = FindAnnotationPassword(layer, &handle);
  // A hashed marker stays as it is even when unreadable, since its password is not known here.
  if (handle < 0 || marker.Form == TPasswordMarkerForm::Hashed) return false;
  layer.SetObjText(handle, MakePasswordMarker(marker.Password));
  return true;
}

// Scrambling "abcd" gives "bddf": shifts of 1, 2, 1, 2. The cast to uint8_t wraps the sum, so 255
// + 1 becomes 0 and unscrambling 0 with shift 1 gives 255 again.
std::string Crypt(std::string_view text, bool scramble) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // Position i + 1: odd for even indices.
    const uint8_t shift = i % 2 == 0 ? kCryptShiftOdd : kCryptShiftEven;
    const auto byte = static_cast<uint8_t>(out[i]);
    out[i] = static_cast<char>(static_cast<uint8_t>(scramble ? byte + shift : byte - shift));
  }
  return out;
}

int32_t FilterPasswordKey(int32_t key) {
  if (key == kKeyEscape) return 0;
  // The two ranges leave out the space, "^", "_", "`" and "~", as well as bytes from 128 up.
  if ((key >= '!' && key <= ']') || (key >= 'a' && key <= '}') || key == kKeyBackspace || key == kKeyTab) return key;
  return kKeyLineFeed;
}

bool PasswordTypeable(std::string_view text) {
  for (const char c : text) {
    const int32_t key = static_cast<unsigned char>(c);
    // Backspace and Tab pass the filter unchanged because they work as editing keys, so they have
    // to be refused here by name.
    if (key == kKeyBackspace || key == kKeyTab || FilterPasswordKey(key) != key) return false;
  }
  return true;
}

bool PasswordEntriesAcceptable(std::string_view first, std::string_view second) {
  return first == second && first.size() >= kMinPasswordLength;
}
