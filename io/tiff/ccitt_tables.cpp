// T.4 code lists and the decoder's lookup tables built from them.
#include "io/tiff/ccitt_tables.h"

#include <cassert>

namespace {

// Terminating codes, runs 0..63.
constexpr CCITTCode kWhiteTerminating[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},
    {0b1100, 4},     {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},
    {0b00111, 5},    {0b01000, 5},    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},
    {0b110101, 6},   {0b101010, 6},   {0b101011, 6},   {0b0100111, 7},  {0b0001100, 7},
    {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},  {0b0101000, 7},
    {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8},
    {0b00010100, 8}, {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8},
    {0b00101001, 8}, {0b00101010, 8}, {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8},
    {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8}, {0b00001011, 8}, {0b01010010, 8},
    {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8}, {0b00100101, 8},
    {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8}};

// The index is the run length, and the second field is the code length, which counts leading
// zeros: run 4 is 011 in three bits. Entry 0 is needed even though it covers no pixels, because a
// run that is a multiple of 64 still ends with a terminating code.
constexpr CCITTCode kBlackTerminating[64] = {
    {0b0000110111, 10},   {0b010, 3},           {0b11, 2},            {0b10, 2},
    {0b011, 3},           {0b0011, 4},          {0b0010, 4},          {0b00011, 5},
    {0b000101, 6},        {0b000100, 6},        {0b0000100, 7},       {0b0000101, 7},
    {0b0000111, 7},       {0b00000100, 8},      {0b00000111, 8},      {0b000011000, 9},
    {0b0000010111, 10},   {0b0000011000, 10},   {0b0000001000, 10},   {0b00001100111, 11},
    {0b00001101000, 11},  {0b00001101100, 11},  {0b00000110111, 11},  {0b00000101000, 11},
    {0b00000010111, 11},  {0b00000011000, 11},  {0b000011001010, 12}, {0b000011001011, 12},
    {0b000011001100, 12}, {0b000011001101, 12}, {0b000001101000, 12}, {0b000001101001, 12},
    {0b000001101010, 12}, {0b000001101011, 12}, {0b000011010010, 12}, {0b000011010011, 12},
    {0b000011010100, 12}, {0b000011010101, 12}, {0b000011010110, 12}, {0b000011010111, 12},
    {0b000001101100, 12}, {0b000001101101, 12}, {0b000011011010, 12}, {0b000011011011, 12},
    {0b000001010100, 12}, {0b000001010101, 12}, {0b000001010110, 12}, {0b000001010111, 12},
    {0b000001100100, 12}, {0b000001100101, 12}, {0b000001010010, 12}, {0b000001010011, 12},
    {0b000000100100, 12}, {0b000000110111, 12}, {0b000000111000, 12}, {0b000000100111, 12},
    {0b000000101000, 12}, {0b000001011000, 12}, {0b000001011001, 12}, {0b000000101011, 12},
    {0b000000101100, 12}, {0b000001011010, 12}, {0b000001100110, 12}, {0b000001100111, 12}};

// Make-up codes for 64, 128, ... 1728.
constexpr CCITTCode kWhiteMakeUp[27] = {
    {0b11011, 5},     {0b10010, 5},     {0b010111, 6},    {0b0110111, 7},   {0b00110110, 8},
    {0b00110111, 8},  {0b01100100, 8},  {0b01100101, 8},  {0b01101000, 8},  {0b01100111, 8},
    {0b011001100, 9}, {0b011001101, 9}, {0b011010010, 9}, {0b011010011, 9}, {0b011010100, 9},
    {0b011010101, 9}, {0b011010110, 9}, {0b011010111, 9}, {0b011011000, 9}, {0b011011001, 9},
    {0b011011010, 9}, {0b011011011, 9}, {0b010011000, 9}, {0b010011001, 9}, {0b010011010, 9},
    {0b011000, 6},    {0b010011011, 9}};

// Entry i stands for a run of 64 * (i + 1). The longest codes here have 13 bits, so the black
// lookup table needs an index at least that wide.
constexpr CCITTCode kBlackMakeUp[27] = {
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},
    {0b000000110011, 12},  {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13},
    {0b0000001101101, 13}, {0b0000001001010, 13}, {0b0000001001011, 13}, {0b0000001001100, 13},
    {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13}, {0b0000001110100, 13},
    {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13},
    {0b0000001011011, 13}, {0b0000001100100, 13}, {0b0000001100101, 13}};

// Make-up codes for 1792, 1856, ... 2560, the same for both colours.
constexpr CCITTCode kExtendedMakeUp[13] = {
    {0b00000001000, 11},  {0b00000001100, 11},  {0b00000001101, 11},  {0b000000010010, 12},
    {0b000000010011, 12}, {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12},
    {0b000000010111, 12}, {0b000000011100, 12}, {0b000000011101, 12}, {0b000000011110, 12},
    {0b000000011111, 12}};

// Fills every index of `table` (indexBits wide) that starts with `code`.
template <typename Entry>
void Place(Entry* table, int indexBits, CCITTCode code, Entry entry) {
  // A longer code would make spare negative, and shifting by a negative count is undefined.
  assert(code.bits <= indexBits);
  // The bits after the code can take any value, so a code owns 2^spare consecutive indexes. With a
  // 13-bit index, the black run of 2 (code 11, two bits) has spare 11 and fills 6144 to 8191.
  const int spare = indexBits - code.bits;
  const uint32_t first = uint32_t(code.code) << spare;
  for (uint32_t i = 0; i < (1u << spare); ++i) {
    // No code may be the beginning of another. A slot that is already taken means two codes
    // collide, for instance after a mistyped table entry.
    assert(table[first + i].kind == ccittNoCode || table[first + i].kind == ccittZeros);
    table[first + i] = entry;
  }
}

// Builds a table indexed by the next indexBits bits of data, so that one lookup gives the run, the
// code length and the kind of code. The clearing has to come first because Place checks the old
// kind of each slot it fills.
void BuildRunTable(CCITTRunEntry* table, int indexBits, const CCITTCode* terminating,
                   const CCITTCode* makeUp) {
  // Bit patterns that no later step covers keep this entry, with length 0.
  for (int i = 0; i < (1 << indexBits); ++i) table[i] = {0, 0, ccittNoCode};
  for (int run = 0; run < 64; ++run)
    Place(table, indexBits, terminating[run], {int16_t(run), terminating[run].bits, ccittTerminating});
  // Runs 64 (i = 0) to 1728 (i = 26).
  for (int i = 0; i < 27; ++i)
    Place(table, indexBits, makeUp[i], {int16_t(64 * (i + 1)), makeUp[i].bits, ccittMakeUp});
  // Runs 1792 (i = 0) to 2560 (i = 12). Both colours get these same entries.
  for (int i = 0; i < 13; ++i)
    Place(table, indexBits, kExtendedMakeUp[i],
          {int16_t(1792 + 64 * i), kExtendedMakeUp[i].bits, ccittMakeUp});
  // Eight, nine or ten zeros and a one are no code; they are skipped whole.
  for (int zeros = 8; zeros <= 10; ++zeros)
    Place(table, indexBits, {1, uint8_t(zeros + 1)}, {-1, uint8_t(zeros + 1), ccittInvalid});
  // Eleven or more zeros and a one are an EOL (with fill zeros in front beyond eleven).
  for (int zeros = 11; zeros < indexBits; ++zeros)
    Place(table, indexBits, {1, uint8_t(zeros + 1)}, {0, uint8_t(zeros + 1), ccittEol});
  // No code placed above reaches index 0, since each contains a one bit. All zeros means the
  // closing one lies beyond the index, so the length is unknown and stays 0.
  table[0] = {0, 0, ccittZeros};
}

// Same prefix filling as the run tables, for the codes that choose how a two-dimensional row goes
// on.
void BuildModeTable(CCITTModeEntry* table) {
  // Indexes that start with no pass, horizontal or vertical code keep this kind.
  for (int i = 0; i < (1 << kCCITTModeIndexBits); ++i) table[i] = {0, 0, ccittModeLong};
  auto place = [&](CCITTCode code, CCITTModeEntry entry) {
    const int spare = kCCITTModeIndexBits - code.bits;
    for (uint32_t i = 0; i < (1u << spare); ++i) table[(uint32_t(code.code) << spare) + i] = entry;
  };
  place(kCCITTPass, {0, kCCITTPass.bits, ccittModePass});
  place(kCCITTHorizontal, {0, kCCITTHorizontal.bits, ccittModeHorizontal});
  // d is a1 - b1, stored at d + 3 just as PutRow2D looks it up: d = -2 is element 1.
  for (int d = -3; d <= 3; ++d) {
    const CCITTCode code = kCCITTVertical[d + 3];
    place(code, {int8_t(d), code.bits, ccittModeVertical});
  }
}

}  // namespace

// Takes a run of 0 to 63 or a multiple of 64 up to 2560. Other values are not split here: 100
// would give the code for 64 and lose 36 pixels, and 2624 would index past the extended list.
// PutRun does the splitting.
CCITTCode CCITTRunCodeFor(bool black, int32_t run) {
  const CCITTCode* terminating = black ? kBlackTerminating : kWhiteTerminating;
  const CCITTCode* makeUp = black ? kBlackMakeUp : kWhiteMakeUp;
  if (run < 64) return terminating[run];
  // 1728 gives 27, the last entry of the colour's own list; 1792 gives 28, entry 0 of the shared
  // list.
  const int32_t multiple = run / 64;
  return multiple <= 27 ? makeUp[multiple - 1] : kExtendedMakeUp[multiple - 28];
}

const CCITTDecodeTables& CCITTTables() {
  // Built on the first call and kept until the program ends. Initialisation of a local static is
  // thread-safe, so concurrent first callers wait for one build.
  static const CCITTDecodeTables tables = [] {
    CCITTDecodeTables t;
    BuildRunTable(t.white, kCCITTWhiteIndexBits, kWhiteTerminating, kWhiteMakeUp);
    BuildRunTable(t.black, kCCITTBlackIndexBits, kBlackTerminating, kBlackMakeUp);
    BuildModeTable(t.mode);
    return t;
  }();
  return tables;
}

// Builds the tables ahead of time, so that the first decode does not pay for it. Calling it is
// optional, and repeated calls do nothing more.
void IEInitCCITTDecodeTrees() { CCITTTables(); }
