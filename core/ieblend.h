// Blend modes: how one source pixel is combined with one destination pixel when an image is
// drawn over another (scaled drawing with an operation, layer merging). Pixels are the three
// bytes blue, green, red of an ie24RGB row; every formula works on whole numbers and yields
// 0..255 for every input.
#pragma once

#include <cstdint>

enum TIEBlendOperation : uint8_t {
  boCopy = 0,
  boAdd = 1,
  boDifference = 2,
  boDivide = 3,
  boMultiply = 4,
  boOr = 5,
  boAnd = 6,
  boXor = 7,
  boMax = 8,
  boMin = 9,
  boAverage = 10,
  boScreen = 11,
  boNegation = 12,
  boExclusion = 13,
  boOverlay = 14,
  boHardLight = 15,
  boSoftLight = 16,
  boSoftLightB = 17,
  boColorDodge = 18,
  boColorBurn = 19,
  boColorDodgeSwapped = 20,
  boColorBurnSwapped = 21,
  boSoftDodge = 22,
  boSoftDodgeSwapped = 23,
  boReflect = 24,
  boGlow = 25,
  boFreeze = 26,
  boHeat = 27,
  boSubtractive = 28,
  boCosineSum = 29,
  boStamp = 30,
  boCopyRed = 31,
  boCopyGreen = 32,
  boCopyBlue = 33,
  boHue = 34,
  boSaturation = 35,
  boColor = 36,
  boHueLightness = 37,
};
// Values from here on leave the destination unchanged.
inline constexpr int IEBlendOperationCount = 38;

// Combines the source pixel with the destination pixel by the operation and writes the result
// into the destination pixel (3 bytes each, blue, green, red). An unknown operation changes
// nothing. Source and destination may be the same pixel.
void IEBlendPixel(const uint8_t* source, uint8_t* destination, TIEBlendOperation operation);

// The per-channel functions of the operations that have one: s is the source channel, d the
// destination channel, the result the new destination channel.
int32_t IEBlendSoftLight(int32_t s, int32_t d);
int32_t IEBlendSoftLightB(int32_t s, int32_t d);
int32_t IEBlendColorDodge(int32_t s, int32_t d);
int32_t IEBlendColorBurn(int32_t s, int32_t d);
int32_t IEBlendColorDodgeSwapped(int32_t s, int32_t d);
int32_t IEBlendColorBurnSwapped(int32_t s, int32_t d);
int32_t IEBlendSoftDodge(int32_t s, int32_t d);
int32_t IEBlendSoftDodgeSwapped(int32_t s, int32_t d);
int32_t IEBlendReflect(int32_t s, int32_t d);
int32_t IEBlendGlow(int32_t s, int32_t d);
int32_t IEBlendFreeze(int32_t s, int32_t d);
int32_t IEBlendHeat(int32_t s, int32_t d);
int32_t IEBlendTableSum(int32_t s, int32_t d);
int32_t IEBlendStamp(int32_t s, int32_t d);
