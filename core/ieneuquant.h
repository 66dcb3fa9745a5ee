// NeuQuant colour quantization: a one-dimensional self-organising map of n neurons is trained on
// a prime-stepped sample of the image's pixels; the trained neurons are the palette, and a
// green-sorted index answers lookups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/ietypes.h"

class TIEBitmap;

// The trained network and its lookup index.
struct TIENeuQuantState {
  // One neuron: blue, green, red (after training 0..255) and its palette index.
  struct Neuron {
    int32_t b, g, r, index;
  };
  std::vector<Neuron> Network;         // sorted by green after training
  std::array<int32_t, 256> GreenIndex{};  // first neuron to try for a green value
  int32_t SamplingFactor = 1;
};

// Sampling factor (1 = every pixel, up to 30) for a quality: -1 chooses it from the pixel count,
// 0..100 from the quality (100 best).
int32_t NeuQuantSamplingFactor(int32_t quality, int64_t pixelCount);

// Trains a network of n neurons (1 .. palette size) on an ie24RGB image and writes entries
// 0 .. n-1 of the palette; nullptr for another format, an empty image or n out of range.
std::unique_ptr<TIENeuQuantState> NeuQuantBuild(TIEBitmap& image, std::span<TIERGBTriple> palette,
                                                int32_t quality, int32_t n);
// Palette index of the neuron nearest to the colour (packed blue | green << 8 | red << 16).
int32_t NeuQuantLookup(const TIENeuQuantState& state, uint32_t packed);
