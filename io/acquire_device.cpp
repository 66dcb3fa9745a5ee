// Scanners through SANE (see acquire_device.h): the library session, the device list, options
// read and set by their descriptors, and the page reader that turns SANE's frames into images.
#include "io/acquire_device.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"

// The SANE library, started while anything uses it.
class TIESaneSession {
 public:
  // The running session, started when none runs; nullptr when SANE cannot be started.
  static std::shared_ptr<TIESaneSession> Get() {
    // The lock spans both the look at the running session and the start of a new one, so two
    // threads that ask at once cannot both call sane_init.
    static std::mutex lock;
    // Held weakly, so this function does not keep the library running: sane_exit runs when the
    // last device or listing lets go of its shared_ptr, and the next call starts SANE afresh.
    static std::weak_ptr<TIESaneSession> current;
    const std::lock_guard<std::mutex> guard(lock);
    if (std::shared_ptr<TIESaneSession> running = current.lock()) return running;
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return nullptr;
    // Built only after sane_init succeeded, so each session object stands for one successful start
    // and its destructor for the matching exit. The private constructor rules out
    // std::make_shared.
    std::shared_ptr<TIESaneSession> session(new TIESaneSession());
    current = session;
    return session;
  }
  ~TIESaneSession() { sane_exit(); }
  // A copy would call sane_exit a second time for one sane_init.
  TIESaneSession(const TIESaneSession&) = delete;
  TIESaneSession& operator=(const TIESaneSession&) = delete;

 private:
  TIESaneSession() = default;
};

namespace {

// Bytes asked of one sane_read: small enough that a cancel is seen soon.
constexpr SANE_Int kReadChunk = 64 * 1024;
// Frames of one page: three for a three-pass colour scan; more is a device fault.
constexpr int32_t kMaxFrames = 3;
// Option names and values longer than this are not SANE's.
constexpr size_t kMaxStringOption = 64 * 1024;

SANE_Handle H(void* handle) { return static_cast<SANE_Handle>(handle); }

std::string Lower(std::string text) {
  // The character goes through unsigned char because std::tolower is undefined for negative
  // values, which bytes above 127 would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string StatusText(SANE_Status status) { return sane_strstatus(status); }

TIEAcquireOptionType TypeOf(SANE_Value_Type type) {
  switch (type) {
    case SANE_TYPE_BOOL: return TIEAcquireOptionType::Bool;
    case SANE_TYPE_INT: return TIEAcquireOptionType::Int;
    case SANE_TYPE_FIXED: return TIEAcquireOptionType::Fixed;
    case SANE_TYPE_STRING: return TIEAcquireOptionType::String;
    case SANE_TYPE_BUTTON: return TIEAcquireOptionType::Button;
    // Groups and any type not listed above end here; SetFromText refuses them as taking no value.
    default: return TIEAcquireOptionType::Group;
  }
}

double WordToNumber(SANE_Word word, TIEAcquireOptionType type) {
  // A fixed-point word counts in 1/65536 steps: the word 98304 is 1.5 as Fixed but 98304 as Int.
  return type == TIEAcquireOptionType::Fixed ? SANE_UNFIX(word) : static_cast<double>(word);
}

SANE_Word NumberToWord(double value, TIEAcquireOptionType type) {
  if (type == TIEAcquireOptionType::Fixed) {
    // The clamp comes before the conversion because a word holds only 16 bits of whole part with
    // its sign; scaling a larger number by 65536 would overflow it. 1.5 becomes the word 98304.
    value = std::clamp(value, -32767.0, 32767.0);
    return SANE_FIX(value);
  }
  // Rounds to a whole number, then limits it to what a word holds, since casting an out-of-range
  // double is undefined. A NaN would pass through the clamp, so callers must hand over a finite
  // value; SetNumber checks that.
  value = std::clamp(std::nearbyint(value), double(std::numeric_limits<SANE_Word>::min()),
                     double(std::numeric_limits<SANE_Word>::max()));
  return static_cast<SANE_Word>(value);
}

// The option as the descriptor describes it, with its current value when it can be read.
TIEAcquireOption Describe(SANE_Handle handle, int32_t index, const SANE_Option_Descriptor& d) {
  TIEAcquireOption option;
  option.Index = index;
  // The descriptor's strings may be null, which std::string cannot be built from. An option left
  // with an empty name is still listed by Options, but IndexOf does not find it.
  option.Name = d.name != nullptr ? d.name : "";
  option.Title = d.title != nullptr ? d.title : "";
  option.Description = d.desc != nullptr ? d.desc : "";
  option.Type = TypeOf(d.type);
  option.Unit = static_cast<int32_t>(d.unit);
  option.Active = SANE_OPTION_IS_ACTIVE(d.cap);
  option.Settable = SANE_OPTION_IS_SETTABLE(d.cap);
  option.Advanced = (d.cap & SANE_CAP_ADVANCED) != 0;
  const bool words = d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED;
  // The descriptor's size is in bytes, so an option of 16 bytes with 4-byte words has Count 4. At
  // least one is kept, because SetWords sizes its buffer by this count.
  if (words) option.Count = std::max<int32_t>(1, d.size / static_cast<SANE_Int>(sizeof(SANE_Word)));
  switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
      // The constraint is a union and constraint_type tells which member is valid. A numeric
      // constraint on an option that is not numeric is ignored, and the option then counts as
      // unconstrained.
      if (d.constraint.range != nullptr && words) {
        option.Constraint = TIEAcquireConstraint::Range;
        option.Min = WordToNumber(d.constraint.range->min, option.Type);
        option.Max = WordToNumber(d.constraint.range->max, option.Type);
        option.Quant = WordToNumber(d.constraint.range->quant, option.Type);
      }
      break;
    case SANE_CONSTRAINT_WORD_LIST:
      if (d.constraint.word_list != nullptr && words) {
        option.Constraint = TIEAcquireConstraint::WordList;
        // The first word of the list is its length, not a value: {3, 75, 150, 300} gives the words
        // 75, 150 and 300. A negative length is taken as an empty list.
        const SANE_Int n = std::max<SANE_Int>(d.constraint.word_list[0], 0);
        for (SANE_Int k = 1; k <= n; ++k) option.Words.push_back(WordToNumber(d.constraint.word_list[k], option.Type));
      }
      break;
    case SANE_CONSTRAINT_STRING_LIST:
      if (d.constraint.string_list != nullptr && d.type == SANE_TYPE_STRING) {
        option.Constraint = TIEAcquireConstraint::StringList;
        // This list carries no count; a null pointer ends it.
        for (const SANE_String_Const* s = d.constraint.string_list; *s != nullptr; ++s) option.Strings.emplace_back(*s);
      }
      break;
    default:
      break;
  }
  // Only active options that software can read are asked for their value, and the size limit
  // bounds the buffer allocated below. For the others the value fields keep their defaults.
  const bool readable = option.Active && (d.cap & SANE_CAP_SOFT_DETECT) != 0 && d.size > 0 &&
                        static_cast<size_t>(d.size) <= kMaxStringOption;
  if (readable && d.type != SANE_TYPE_BUTTON && d.type != SANE_TYPE_GROUP) {
    // The buffer is made of words so that it is aligned for numeric values, and it is zeroed and
    // larger than the option. A size of 10 bytes gives (10 + 4) / 4 + 1 = 4 words, 16 bytes, so
    // there is room past the end of a string.
    std::vector<SANE_Word> value((static_cast<size_t>(d.size) + sizeof(SANE_Word)) / sizeof(SANE_Word) + 1, 0);
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD) {
      if (d.type == SANE_TYPE_STRING) {
        const char* text = reinterpret_cast<const char*>(value.data());
        // The length is bounded by the option's size, so a string the device did not terminate
        // still ends there.
        option.Text.assign(text, strnlen(text, static_cast<size_t>(d.size)));
      } else if (d.type == SANE_TYPE_BOOL) {
        option.Flag = value[0] != SANE_FALSE;
      } else {
        // An option of several words, such as a table, shows only its first one here.
        option.Number = WordToNumber(value[0], option.Type);
      }
    }
  }
  return option;
}

// Where the rows of one frame go in the page image.
enum class TFrameLayout : uint8_t { Gray1, Gray8, Gray16, Rgb8, Rgb16, Channel8, Channel16 };

// The channel of a single-colour frame, in the order of the image's samples (blue, green, red
// bytes of ie24RGB; red, green, blue words of ieRGB48).
int32_t ChannelOf(SANE_Frame format, bool words) {
  if (format == SANE_FRAME_RED) return words ? 0 : 2;
  if (format == SANE_FRAME_GREEN) return 1;
  // Blue, and also grey and RGB frames; for those two the result has no meaning, and PutRow does
  // not use it in their layouts.
  return words ? 2 : 0;
}

// Copies one row of a frame into row y of the image.
void PutRow(TIEBitmap& image, int32_t y, const uint8_t* row, TFrameLayout layout, int32_t width, int32_t channel) {
  uint8_t* out = image.GetScanline(y);
  const size_t w = static_cast<size_t>(width);
  switch (layout) {
    // Whole bytes are inverted, the last one with its padding bits: 10 pixels take (10 + 7) / 8 =
    // 2 bytes.
    case TFrameLayout::Gray1:
      // SANE sends 1 for black; the image holds 1 for white.
      for (size_t k = 0; k < (w + 7) / 8; ++k) out[k] = static_cast<uint8_t>(~row[k]);
      break;
    case TFrameLayout::Gray8:
      std::memcpy(out, row, w);
      break;
    // Two bytes a pixel for grey and six for colour. Unlike 8-bit colour, the samples need no
    // reordering, since ieRGB48 keeps red first as SANE does.
    case TFrameLayout::Gray16:
    case TFrameLayout::Rgb16:
      // SANE's 16-bit samples are in the machine's byte order, as the image's words.
      std::memcpy(out, row, w * (layout == TFrameLayout::Gray16 ? 2 : 6));
      break;
    // SANE sends red, green, blue, while ie24RGB stores blue, green, red, so the outer two samples
    // change places.
    case TFrameLayout::Rgb8:
      for (size_t x = 0; x < w; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
      break;
    // Writes one byte of each pixel's three and leaves the other two alone, so the three passes of
    // a colour scan build up the same row one after the other.
    case TFrameLayout::Channel8:
      for (size_t x = 0; x < w; ++x) out[3 * x + static_cast<size_t>(channel)] = row[x];
      break;
    case TFrameLayout::Channel16:
      // Pixels are 6 bytes apart and channels 2: green (channel 1) of pixel 2 goes to byte 6 * 2 +
      // 2 = 14.
      for (size_t x = 0; x < w; ++x) std::memcpy(out + 6 * x + 2 * static_cast<size_t>(channel), row + 2 * x, 2);
      break;
  }
}

// Allocates the page where the load budget places it (memory or a temporary file), as a
// reader does; false with the budget's message when there is no room for it.
bool AllocatePage(TIEBitmap& image, int32_t width, int32_t height, TIEPixelFormat format, TIEAcquireError& error) {
  const TIEBudgetAnswer answer = IEAllocatePage(image, width, height, format);
  // The width is compared as well, so that a page the budget allows but the image did not take on
  // is reported as no room instead of being written to.
  if (answer.Allowed() && image.GetWidth() == width) return true;
  error = {TIEAcquireProblem::NoRoom, 0, {},
           answer.Reason.Empty() ? "There is no room for the page." : answer.Reason.Text};
  return false;
}

}  // namespace

// Gives "Vendor Model (name)", leaving out whichever of the two is empty, or the bare device name
// when both are. The name in brackets tells two scanners of the same model apart.
std::string TIEAcquireSource::DisplayName() const {
  std::string text = Vendor;
  if (!Model.empty()) text += (text.empty() ? "" : " ") + Model;
  return text.empty() ? Name : text + " (" + Name + ")";
}

// A library that does not start and a failed query both give an empty list, the same as no scanner
// at all. The session lives at least until the names are copied, because the array and its strings
// belong to SANE.
std::vector<TIEAcquireSource> IEListAcquireSources() {
  std::vector<TIEAcquireSource> sources;
  const std::shared_ptr<TIESaneSession> session = TIESaneSession::Get();
  if (session == nullptr) return sources;
  const SANE_Device** devices = nullptr;
  // SANE_FALSE asks for network scanners too, not just those attached to this machine.
  if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || devices == nullptr) return sources;
  for (const SANE_Device** d = devices; *d != nullptr; ++d) {
    const auto text = [](SANE_String_Const s) { return s != nullptr ? std::string(s) : std::string(); };
    sources.push_back({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
  }
  return sources;
}

// --- The device -------------------------------------------------------------------------------

std::unique_ptr<TIEAcquireDevice> TIEAcquireDevice::Open(const std::string& name, TIEAcquireError& error) {
  std::shared_ptr<TIESaneSession> session = TIESaneSession::Get();
  if (session == nullptr) {
    error = {TIEAcquireProblem::NoLibrary, 0, {}, "The scanner library could not be started."};
    return nullptr;
  }
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.c_str(), &handle);
  if (status != SANE_STATUS_GOOD || handle == nullptr) {
    error = {TIEAcquireProblem::NotOpened, status, name,
             "The scanner \"" + name + "\" could not be opened: " + StatusText(status) + "."};
    return nullptr;
  }
  std::unique_ptr<TIEAcquireDevice> device(new TIEAcquireDevice());
  // The device shares the session, which keeps the library started for as long as the device is
  // open.
  device->Session = std::move(session);
  device->Handle = handle;
  device->DeviceName = name;
  return device;
}

// The order matters: a running scan is cancelled, then the handle closed, and only after this body
// is the Session member released, which may call sane_exit. SANE must not be shut down while a
// handle is open.
TIEAcquireDevice::~TIEAcquireDevice() {
  if (Handle == nullptr) return;
  EndScan();
  sane_close(H(Handle));
}

std::vector<TIEAcquireOption> TIEAcquireDevice::Options() {
  std::vector<TIEAcquireOption> options;
  SANE_Int count = 0;
  // Option 0 holds the number of options and counts itself, so a count of 5 means that the options
  // 1 to 4 follow. If it cannot be read the list is empty.
  if (sane_control_option(H(Handle), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return options;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(Handle), i);
    if (d != nullptr) options.push_back(Describe(H(Handle), i, *d));
  }
  return options;
}

// Walks the descriptors afresh on every call and gives the first option of that name, or -1. An
// empty name is refused outright, since it would match the first option whose name is empty.
int32_t TIEAcquireDevice::IndexOf(const std::string& name) {
  SANE_Int count = 0;
  if (name.empty() || sane_control_option(H(Handle), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
    return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(Handle), i);
    if (d != nullptr && d->name != nullptr && name == d->name) return i;
  }
  return -1;
}

// Reads the descriptor and the value from the device each time instead of keeping them, because
// setting one option can change another's value, limits or activity.
std::optional<TIEAcquireOption> TIEAcquireDevice::Option(const std::string& name) {
  const int32_t index = IndexOf(name);
  if (index < 0) return std::nullopt;
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(Handle), index);
  if (d == nullptr) return std::nullopt;
  return Describe(H(Handle), index, *d);
}

double TIEAcquireDevice::Constrained(const TIEAcquireOption& option, double value) {
  if (option.Constraint == TIEAcquireConstraint::Range) {
    // The upper bound is raised to Min if the device gives Max below it, because std::clamp is
    // undefined for reversed bounds.
    value = std::clamp(value, option.Min, std::max(option.Min, option.Max));
    if (option.Quant > 0) {
      // Moves to the nearest step counted from Min. With Min 50, Max 600 and Quant 100, 130 gives
      // 50 + 1 * 100 = 150. 600 lies 5.5 steps up, which rounds to 6 in the default rounding mode
      // and gives 650, past Max, so the next line steps back to 550.
      value = option.Min + std::nearbyint((value - option.Min) / option.Quant) * option.Quant;
      if (value > option.Max) value -= option.Quant;
    }
  } else if (option.Constraint == TIEAcquireConstraint::WordList && !option.Words.empty()) {
    // The nearest listed value wins, and the earlier one on a tie: of 75, 150 and 300, the value
    // 200 gives 150, and so does 225.
    value = *std::min_element(option.Words.begin(), option.Words.end(),
                              [value](double a, double b) { return std::fabs(a - value) < std::fabs(b - value); });
  }
  return value;
}

namespace {

// Why an option cannot take a value (its English words as well); none when it can.
TIEAcquireError Unsettable(const std::optional<TIEAcquireOption>& option, const std::string& name,
                           std::initializer_list<TIEAcquireOptionType> types) {
  // The checks run in order and the first that fails is reported. A missing option must come
  // first, because the later ones dereference it.
  if (!option)
    return {TIEAcquireProblem::NoSuchOption, 0, name,
            "The scanner has no option \"" + name + "\"."};
  if (std::find(types.begin(), types.end(), option->Type) == types.end())
    return {TIEAcquireProblem::OptionKind, 0, name,
            "The option \"" + name + "\" does not take such a value."};
  if (!option->Active)
    return {TIEAcquireProblem::OptionInactive, 0, name,
            "The option \"" + name + "\" is not in use now."};
  if (!option->Settable)
    return {TIEAcquireProblem::OptionFixed, 0, name, "The option \"" + name + "\" cannot be set."};
  // An error whose Problem is None; callers store it in their own error, which also clears what an
  // earlier call left there.
  return {};
}

// The device refused what was given to the option with status.
TIEAcquireError Refused(const std::string& name, SANE_Status status) {
  return {TIEAcquireProblem::SettingRefused, status, name,
          "The scanner refused the value of \"" + name + "\": " + StatusText(status) + "."};
}

TIEAcquireError NotANumber(const std::string& name) {
  return {TIEAcquireProblem::NotANumber, 0, name, "The value of \"" + name + "\" is not a number."};
}

}  // namespace

bool TIEAcquireDevice::SetWords(const TIEAcquireOption& option, double value,
                                TIEAcquireError& error) {
  // A number outside the constraint is moved to an allowed one, not refused, and is then converted
  // to the option's word form.
  const SANE_Word word = NumberToWord(Constrained(option, value), option.Type);
  // An option of several words gets the same value in each of them, since the device reads as many
  // words as its size says.
  std::vector<SANE_Word> words(static_cast<size_t>(option.Count), word);
  // A flag is always one word, SANE_TRUE or SANE_FALSE, and replaces the converted number.
  if (option.Type == TIEAcquireOptionType::Bool) words.assign(1, value != 0 ? SANE_TRUE : SANE_FALSE);
  SANE_Int info = 0;
  // Success means that the device accepted the call. It may have rounded the value or changed
  // other options, so a caller that needs the value in force must read the option again.
  const SANE_Status status = sane_control_option(H(Handle), option.Index, SANE_ACTION_SET_VALUE, words.data(), &info);
  if (status != SANE_STATUS_GOOD) {
    error = Refused(option.Name, status);
    return false;
  }
  return true;
}

bool TIEAcquireDevice::SetNumber(const std::string& name, double value, TIEAcquireError& error) {
  const std::optional<TIEAcquireOption> option = Option(name);
  error = Unsettable(option, name, {TIEAcquireOptionType::Int, TIEAcquireOptionType::Fixed});
  if (error.Problem != TIEAcquireProblem::None) return false;
  // NaN and infinity stop here, before Constrained and NumberToWord, whose rounding and casts need
  // a finite number.
  if (!std::isfinite(value)) {
    error = NotANumber(name);
    return false;
  }
  return SetWords(*option, value, error);
}

bool TIEAcquireDevice::SetFlag(const std::string& name, bool value, TIEAcquireError& error) {
  const std::optional<TIEAcquireOption> option = Option(name);
  error = Unsettable(option, name, {TIEAcquireOptionType::Bool});
  // The && keeps SetWords from dereferencing a missing option: it runs only when Unsettable found
  // nothing wrong.
  return error.Problem == TIEAcquireProblem::None && SetWords(*option, value ? 1 : 0, error);
}

bool TIEAcquireDevice::SetText(const std::string& name, const std::string& value,
                               TIEAcquireError& error) {
  const std::optional<TIEAcquireOption> option = Option(name);
  error = Unsettable(option, name, {TIEAcquireOptionType::String});
  if (error.Problem != TIEAcquireProblem::None) return false;
  const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(Handle), option->Index);
  // The option's size includes the terminating zero, so an option of 8 bytes takes at most 7
  // characters.
  if (d == nullptr || d->size <= 0 || value.size() >= static_cast<size_t>(d->size)) {
    error = {TIEAcquireProblem::ValueTooLong, 0, name,
             "The value of \"" + name + "\" is too long."};
    return false;
  }
  // The comparison is exact, case included, so callers should pass a string as the device spells
  // it; ApplyTo does this for the scan mode.
  if (option->Constraint == TIEAcquireConstraint::StringList &&
      std::find(option->Strings.begin(), option->Strings.end(), value) == option->Strings.end()) {
    error = {TIEAcquireProblem::ValueNotOffered, 0, name,
             "The scanner does not offer \"" + value + "\" for \"" + name + "\".", value};
    return false;
  }
  // The buffer has the option's full size, not just the text's, because the device may write the
  // value it really took back into it. The zero fill also terminates the text.
  std::vector<char> text(static_cast<size_t>(d->size), '\0');
  std::memcpy(text.data(), value.data(), value.size());
  SANE_Int info = 0;
  const SANE_Status status = sane_control_option(H(Handle), option->Index, SANE_ACTION_SET_VALUE, text.data(), &info);
  if (status != SANE_STATUS_GOOD) {
    error = Refused(name, status);
    return false;
  }
  return true;
}

bool TIEAcquireDevice::Press(const std::string& name, TIEAcquireError& error) {
  const std::optional<TIEAcquireOption> option = Option(name);
  error = Unsettable(option, name, {TIEAcquireOptionType::Button});
  if (error.Problem != TIEAcquireProblem::None) return false;
  // A button carries no value, so null is passed; setting it is what triggers the action.
  const SANE_Status status = sane_control_option(H(Handle), option->Index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
  if (status != SANE_STATUS_GOOD) {
    error = Refused(name, status);
    return false;
  }
  return true;
}

bool TIEAcquireDevice::SetFromText(const std::string& name, const std::string& value,
                                   TIEAcquireError& error) {
  // Looked up here only to learn how the text must be parsed. The setter called below looks the
  // option up again and makes its own checks for activity and settability.
  const std::optional<TIEAcquireOption> option = Option(name);
  if (!option) {
    error = Unsettable(option, name, {});
    return false;
  }
  switch (option->Type) {
    case TIEAcquireOptionType::Bool: {
      const std::string v = Lower(value);
      if (v != "yes" && v != "no" && v != "true" && v != "false" && v != "1" && v != "0") {
        error = {TIEAcquireProblem::NotYesOrNo, 0, name,
                 "The value of \"" + name + "\" is yes or no."};
        return false;
      }
      return SetFlag(name, v == "yes" || v == "true" || v == "1", error);
    }
    case TIEAcquireOptionType::Int:
    case TIEAcquireOptionType::Fixed: {
      char* end = nullptr;
      const double number = std::strtod(value.c_str(), &end);
      // The whole text must be a number: "300dpi" stops at the d and is refused. The empty text
      // needs its own test, because strtod would stop at its terminating zero and pass it as 0.
      // "inf" and "nan" do parse, and SetNumber refuses them.
      if (value.empty() || end == nullptr || *end != '\0') {
        error = NotANumber(name);
        return false;
      }
      return SetNumber(name, number, error);
    }
    case TIEAcquireOptionType::String:
      return SetText(name, value, error);
    case TIEAcquireOptionType::Button:
      return Press(name, error);
    default:
      error = {TIEAcquireProblem::OptionKind, 0, name,
               "The option \"" + name + "\" takes no value."};
      return false;
  }
}

// Judged by words in the name of the current source, in any case: "ADF Duplex" counts as a feeder.
// A missing, inactive or non-text source option gives false.
bool TIEAcquireDevice::FeederSelected() {
  const std::optional<TIEAcquireOption> source = Option(SANE_NAME_SCAN_SOURCE);
  if (!source || !source->Active || source->Type != TIEAcquireOptionType::String) return false;
  const std::string value = Lower(source->Text);
  return value.find("adf") != std::string::npos || value.find("feeder") != std::string::npos ||
         value.find("automatic document") != std::string::npos;
}

int32_t TIEAcquireDevice::Resolution(const char* axis) {
  // The option of the axis comes first, then the resolution common to both axes; the first that is
  // active and numeric answers. The clamp keeps the cast in range, and 0 means that no such option
  // was found.
  for (const char* name : {axis, SANE_NAME_SCAN_RESOLUTION}) {
    const std::optional<TIEAcquireOption> option = Option(name);
    if (option && option->Active &&
        (option->Type == TIEAcquireOptionType::Int || option->Type == TIEAcquireOptionType::Fixed))
      return static_cast<int32_t>(std::clamp(std::nearbyint(option->Number), 0.0, 1e6));
  }
  return 0;
}

int32_t TIEAcquireDevice::ResolutionX() { return Resolution(SANE_NAME_SCAN_X_RESOLUTION); }
int32_t TIEAcquireDevice::ResolutionY() { return Resolution(SANE_NAME_SCAN_Y_RESOLUTION); }

// Can be called at any time, since it does nothing without a running scan. ReadPage calls it on
// every way out except a finished page, so after the last page wanted from a feeder the scan stays
// open until this or the destructor runs.
void TIEAcquireDevice::EndScan() {
  if (!Scanning) return;
  sane_cancel(H(Handle));
  Scanning = false;
}

TIEAcquireRead TIEAcquireDevice::ReadPage(TIEBitmap& image, const std::atomic<bool>& cancel,
                                          const std::function<void(int32_t)>& progress, TIEAcquireError& error) {
  error = {};
  // The lambdas below end the scan and return the result, so each error exit of the long loop is
  // one return statement and none leaves the device scanning.
  const auto fail = [&](TIEAcquireProblem problem, const std::string& why) {
    EndScan();
    error.Problem = problem;
    error.Text = why;
    return TIEAcquireRead::Failed;
  };
  // The device failed with a status of its own.
  const auto failed = [&](const char* what, SANE_Status status) {
    // Set before fail, which fills in only the problem and the text and leaves the status as it
    // is.
    error.Status = status;
    return fail(TIEAcquireProblem::DeviceFailed, what + StatusText(status) + ".");
  };
  // The device sent what cannot be read.
  const auto unreadable = [&](const char* why) { return fail(TIEAcquireProblem::PageUnreadable, why); };
  const auto tooLarge = [&] { return fail(TIEAcquireProblem::PageTooLarge, "The page is larger than a page may be."); };
  // No room for the page: AllocatePage has said why.
  const auto noRoom = [&] {
    EndScan();
    return TIEAcquireRead::Failed;
  };
  if (cancel) {
    EndScan();
    return TIEAcquireRead::Cancelled;
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(kReadChunk));
  // A page whose height the device does not know (a hand scanner) is gathered row by row first.
  std::vector<uint8_t> unknownRows;
  // The first frame sets these for the whole page, and later frames must agree with them. A height
  // of -1 means that the device does not know it.
  int32_t width = 0, height = 0;
  TIEPixelFormat format = ieNone;
  // Grey and RGB pages normally come in one frame, a three-pass scan in one frame for each colour.
  // Every frame needs its own sane_start.
  for (int32_t frame = 0; frame < kMaxFrames; ++frame) {
    SANE_Status status = sane_start(H(Handle));
    // Set before the status is looked at, so that a failed start is cancelled too.
    Scanning = true;
    // No paper before the first frame is the normal end of a feeder's stack. In the middle of a
    // page it falls through to the failure below.
    if (status == SANE_STATUS_NO_DOCS && frame == 0) {
      EndScan();
      return TIEAcquireRead::NoMorePages;
    }
    if (status == SANE_STATUS_CANCELLED) {
      EndScan();
      return TIEAcquireRead::Cancelled;
    }
    if (status != SANE_STATUS_GOOD) return failed("The scanner could not start: ", status);
    SANE_Parameters p{};
    status = sane_get_parameters(H(Handle), &p);
    if (status != SANE_STATUS_GOOD) return failed("The scanner gave no page layout: ", status);

    const bool single = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && !single)
      return unreadable("The scanner sends its pages in a form that cannot be read.");
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
      return unreadable("The scanner sends samples of an unknown depth.");
    // Colour of one bit a sample has no layout here, and a single-colour frame that is also the
    // last would leave the other two channels without data.
    if ((p.format != SANE_FRAME_GRAY && p.depth == 1) || (single && frame == 0 && p.last_frame))
      return unreadable("The scanner sends its pages in a form that cannot be read.");
    TFrameLayout layout;
    TIEPixelFormat frameFormat;
    int32_t bytesPerPixel100;  // hundredths of a byte per pixel, for the size check
    if (p.format == SANE_FRAME_GRAY) {
      layout = p.depth == 1 ? TFrameLayout::Gray1 : p.depth == 8 ? TFrameLayout::Gray8 : TFrameLayout::Gray16;
      frameFormat = p.depth == 1 ? ie1g : p.depth == 8 ? ie8g : ie16g;
      // One bit a pixel is 12.5 hundredths of a byte, rounded up to 13 so that the estimate is not
      // too low.
      bytesPerPixel100 = p.depth == 1 ? 13 : p.depth * 100 / 8;
    } else {
      layout = p.format == SANE_FRAME_RGB ? (p.depth == 8 ? TFrameLayout::Rgb8 : TFrameLayout::Rgb16)
                                          : (p.depth == 8 ? TFrameLayout::Channel8 : TFrameLayout::Channel16);
      frameFormat = p.depth == 8 ? ie24RGB : ieRGB48;
      bytesPerPixel100 = p.depth == 8 ? 300 : 600;
    }
    const int64_t samples = p.format == SANE_FRAME_RGB ? 3 : 1;
    // The fewest bytes a row can take: 2550 pixels need (2550 + 7) / 8 = 319 bytes at one bit and
    // 7650 in 8-bit RGB. A longer bytes_per_line is padding and is accepted; a shorter one is
    // refused below, because PutRow would read past the row.
    const int64_t needed = (int64_t{p.pixels_per_line} * samples * p.depth + 7) / 8;
    if (p.pixels_per_line <= 0 || p.lines == 0 || p.lines < -1 || p.bytes_per_line < needed)
      return unreadable("The scanner gave a page layout that cannot be read.");
    const int64_t rowBytes = p.bytes_per_line;
    // Checks a single image row, the whole page if its height is known, and the device's row with
    // its padding, all before anything is allocated by these sizes. 2550 x 3300 pixels in 8-bit
    // RGB come to 2550 * 3300 * 300 / 100 = 25245000 bytes.
    if (int64_t{p.pixels_per_line} * bytesPerPixel100 / 100 > IEAcquireMemoryLimit ||
        (p.lines > 0 && int64_t{p.pixels_per_line} * p.lines * bytesPerPixel100 / 100 > IEAcquireMemoryLimit) ||
        rowBytes > IEAcquireMemoryLimit)
      return tooLarge();
    if (frame == 0) {
      width = p.pixels_per_line;
      height = p.lines;
      format = frameFormat;
      // With a known height the image is allocated before any data is read, and the rows go
      // straight into it. Otherwise allocation waits until the rows have been counted.
      if (height > 0 && !AllocatePage(image, width, height, format, error)) return noRoom();
    } else if (p.pixels_per_line != width || p.lines != height || frameFormat != format || !single) {
      // Later frames write into the image allocated for the first, so another size or depth would
      // put rows where the image has no room for them.
      return unreadable("The frames of a colour page do not match.");
    }
    const int32_t channel = ChannelOf(p.format, p.depth == 16);

    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    // Reads do not end at row boundaries, so an unfinished row is carried over to the next read.
    // With rows of 7650 bytes a full chunk of 65536 gives 8 rows and 4336 bytes of the ninth; the
    // next chunk's first 3314 bytes complete it.
    size_t filled = 0;
    int32_t y = 0;
    for (;;) {
      if (cancel) {
        EndScan();
        return TIEAcquireRead::Cancelled;
      }
      SANE_Int length = 0;
      status = sane_read(H(Handle), chunk.data(), kReadChunk, &length);
      // The end of this frame, not necessarily of the page. Bytes of an unfinished row are
      // dropped, and the row count is checked after the loop.
      if (status == SANE_STATUS_EOF) break;
      if (status == SANE_STATUS_CANCELLED) {
        EndScan();
        return cancel ? TIEAcquireRead::Cancelled : TIEAcquireRead::Failed;
      }
      if (status != SANE_STATUS_GOOD) return failed("The scanner stopped: ", status);
      // The reported length is held to the chunk's size, since the copy below relies on it. A good
      // read of 0 bytes just leads to another read.
      length = std::clamp<SANE_Int>(length, 0, kReadChunk);
      for (SANE_Int at = 0; at < length;) {
        const size_t take = std::min(row.size() - filled, static_cast<size_t>(length - at));
        std::memcpy(row.data() + filled, chunk.data() + at, take);
        filled += take;
        at += static_cast<SANE_Int>(take);
        if (filled < row.size()) continue;
        filled = 0;
        if (height < 0) {
          // The size check on the layout could not cover a page of unknown height, so the limit is
          // applied here before each row is added.
          if (static_cast<int64_t>(unknownRows.size()) + rowBytes > IEAcquireMemoryLimit) return tooLarge();
          unknownRows.insert(unknownRows.end(), row.begin(), row.end());
          ++y;
        } else if (y < height) {
          PutRow(image, y++, row.data(), layout, width, channel);
        } else {
          return unreadable("The scanner sent more rows than the page has.");
        }
      }
      // Counts the rows of the current frame, so a three-pass scan runs up to 100 once for each
      // colour. Row 1650 of 3300 reports 50. With an unknown height nothing is reported.
      if (progress && height > 0) progress(static_cast<int32_t>(int64_t{y} * 100 / height));
    }
    if (height < 0) {
      // A hand scan: its rows are all in; the image takes them now.
      if (y == 0 || single) return unreadable("The scanner sent an empty page.");
      if (!AllocatePage(image, width, y, format, error)) return noRoom();
      // The rows were stored as the device sent them, padding included, so they lie rowBytes apart
      // and are converted only now.
      for (int32_t k = 0; k < y; ++k)
        PutRow(image, k, unknownRows.data() + static_cast<size_t>(k) * static_cast<size_t>(rowBytes), layout, width,
               channel);
    } else if (y < height) {
      return unreadable("The page ended early.");
    }
    // The scan is left running on purpose: cancelling here would end a feeder's batch, while the
    // next ReadPage can go on to the next sheet with sane_start. Without the last-frame mark the
    // loop fetches the page's next colour.
    if (p.last_frame) return TIEAcquireRead::Page;
  }
  return unreadable("The scanner sends its pages in a form that cannot be read.");
}

// --- Settings ---------------------------------------------------------------------------------

int32_t TIETWainParams::FillSourceList() {
  // The selection is kept by name and is not touched here, but indexes taken from the old list may
  // now mean other devices.
  Sources = IEListAcquireSources();
  return SourceCount();
}

int32_t TIETWainParams::SelectedSourceIndex() const {
  // Gives -1 when nothing is selected under a listed name, for instance because the chosen scanner
  // is no longer there.
  for (size_t i = 0; i < Sources.size(); ++i)
    if (Sources[i].Name == SelectedSource) return static_cast<int32_t>(i);
  return -1;
}

bool TIETWainParams::SelectSourceByIndex(int32_t index) {
  if (index < 0 || index >= SourceCount()) return false;
  SelectedSource = Sources[static_cast<size_t>(index)].Name;
  return true;
}

bool TIETWainParams::ApplyTo(TIEAcquireDevice& device, TIEAcquireError& error) const {
  error = {};
  // The mode is set first, then depth, then resolution, since a new mode can change what the other
  // options offer. A PixelType outside 0 to 2 leaves mode and depth alone. Options the device
  // lacks are skipped without an error; the first refusal ends the work, and what was set before
  // it stays set.
  if (PixelType >= 0 && PixelType <= 2) {
    // The device's own names of each kind of scan, in the order they are looked for.
    static const std::vector<std::string> kModes[3] = {{"lineart", "binary", "black & white", "black and white"},
                                                       {"gray", "grayscale", "grey", "greyscale"},
                                                       {"color", "colour", "rgb"}};
    const std::optional<TIEAcquireOption> mode = device.Option(SANE_NAME_SCAN_MODE);
    // The order of kModes decides, not the device's. Whole names are compared without regard to
    // case, and the device's own spelling is returned because SetText wants an exact match. An
    // empty result means that the mode cannot be chosen.
    const auto offeredMode = [&mode](int32_t kind) {
      if (!mode || !mode->Active || !mode->Settable) return std::string();
      for (const std::string& wanted : kModes[kind])
        for (const std::string& offered : mode->Strings)
          if (Lower(offered) == wanted) return offered;
      return std::string();
    };
    std::string chosen = offeredMode(PixelType);
    // Black and white without a mode of its own: grey of one bit.
    bool oneBitGrey = false;
    if (chosen.empty() && PixelType == 0) {
      chosen = offeredMode(1);
      oneBitGrey = true;
    }
    if (!chosen.empty() && !device.SetText(SANE_NAME_SCAN_MODE, chosen, error)) return false;
    // A black-and-white mode of the device's own sets its depth itself.
    const bool setDepth = PixelType != 0 || oneBitGrey;
    // Read only after the mode was set, so that the activity and the limits seen are those of the
    // new mode.
    const std::optional<TIEAcquireOption> depth = device.Option(SANE_NAME_BIT_DEPTH);
    if (setDepth && depth && depth->Active && depth->Settable) {
      const double bits = PixelType == 0 ? 1 : 8;
      // A depth missing from the device's list is not sent, because SetNumber would quietly pick
      // the nearest: asked for 1 bit with a list of 8 and 16, it would set 8.
      const bool offered = depth->Constraint != TIEAcquireConstraint::WordList ||
                           std::find(depth->Words.begin(), depth->Words.end(), bits) != depth->Words.end();
      if (offered && !device.SetNumber(SANE_NAME_BIT_DEPTH, bits, error)) return false;
    }
  }
  // A device with resolutions apart takes each; else the one resolution takes the horizontal.
  const auto setResolution = [&](const char* name, double value) {
    const std::optional<TIEAcquireOption> option = device.Option(name);
    // An empty result means that the device has no such option to set, which lets the caller try
    // another; true or false tells how setting it went.
    if (!option || !option->Active || !option->Settable) return std::optional<bool>();
    return std::optional<bool>(device.SetNumber(name, value, error));
  };
  if (XResolution > 0) {
    std::optional<bool> done = setResolution(SANE_NAME_SCAN_X_RESOLUTION, XResolution);
    // If the horizontal setting failed, the vertical one is not tried and the error stays as it
    // is. A device without a vertical option of its own counts as done.
    if (done && YResolution > 0) done = *done && setResolution(SANE_NAME_SCAN_Y_RESOLUTION, YResolution).value_or(true);
    if (!done) done = setResolution(SANE_NAME_SCAN_RESOLUTION, XResolution);
    // Fails only when a setting was tried and refused; a device with no resolution option at all
    // passes.
    if (done && !*done) return false;
  }
  return true;
}
