// NeuQuant: see ieneuquant.h. The constants are those of the published algorithm: colours are
// held with 4 fraction bits, biases with 16, the learning rate with 10 and the radius with 6.
#include "core/ieneuquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"

namespace {

constexpr int32_t kNetBiasShift = 4;              // fraction bits of a neuron's colour
constexpr int32_t kIntBiasShift = 16;             // fraction bits of bias and frequency
constexpr int32_t kIntBias = 1 << kIntBiasShift;
constexpr int32_t kGammaShift = 10;               // gamma = 1024
constexpr int32_t kBetaShift = 10;                // beta = 1 / 1024
constexpr int32_t kBeta = kIntBias >> kBetaShift;
constexpr int32_t kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int32_t kRadiusBiasShift = 6;           // fraction bits of the radius
constexpr int32_t kRadiusBias = 1 << kRadiusBiasShift;
constexpr int32_t kRadiusDecrement = 30;          // the radius shrinks by 1/30 per cycle
constexpr int32_t kInitAlpha = 1 << 10;           // initial learning rate
constexpr int32_t kRadBias = 1 << 8;
constexpr int32_t kAlphaRadBias = 1 << 18;
constexpr int32_t kLearningCycles = 100;          // rate and radius change 100 times
// Pixel counts for the automatic sampling factor: every pixel below kSmallImage, then one more
// step of 13 per kSamplingSpan pixels from a factor of 2, at most kMaxSampling.
constexpr int64_t kSmallImage = 2000;
constexpr double kSamplingSpan = 148000.0;
constexpr int32_t kMaxSampling = 30;
// Steps through the pixels, primes so that the samples spread over the whole image.
constexpr int32_t kPrimes[] = {499, 491, 487, 503};

using Neuron = TIENeuQuantState::Neuron;

int32_t PixelStep(int64_t byteCount) {
  for (int32_t i = 0; i < 3; ++i)
    if (byteCount % kPrimes[i] != 0) return kPrimes[i];
  return kPrimes[3];
}

void FillRadPower(std::vector<int32_t>& radPower, int32_t rad, int32_t alpha) {
  for (int32_t j = 0; j < rad; ++j)
    radPower[j] = alpha * (((rad * rad - j * j) * kRadBias) / (rad * rad));
}

// Moves the neuron towards the colour by a / divisor (truncating toward zero).
void MoveNeuron(Neuron& n, int32_t b, int32_t g, int32_t r, int32_t a, int32_t divisor) {
  n.b -= (a * (n.b - b)) / divisor;
  n.g -= (a * (n.g - g)) / divisor;
  n.r -= (a * (n.r - r)) / divisor;
}

class Trainer {
 public:
  Trainer(std::vector<Neuron>& network) : net_(network) {
    const int32_t n = static_cast<int32_t>(net_.size());
    bias_.assign(n, 0);
    freq_.assign(n, kIntBias / n);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = (i << (kNetBiasShift + 8)) / n;
      net_[i] = Neuron{v, v, v, 0};
    }
  }

  // The winning neuron for a colour; updates frequencies and biases on the way.
  int32_t Contest(int32_t b, int32_t g, int32_t r) {
    int32_t bestDist = INT32_MAX, bestBiasDist = INT32_MAX;
    int32_t best = -1, winner = -1;
    for (size_t i = 0; i < net_.size(); ++i) {
      const Neuron& n = net_[i];
      const int32_t dist = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
      if (dist < bestDist) {
        bestDist = dist;
        best = static_cast<int32_t>(i);
      }
      const int32_t biasDist = dist - (bias_[i] >> (kIntBiasShift - kNetBiasShift));
      if (biasDist < bestBiasDist) {
        bestBiasDist = biasDist;
        winner = static_cast<int32_t>(i);
      }
      const int32_t betaFreq = freq_[i] >> kBetaShift;
      freq_[i] -= betaFreq;
      bias_[i] += betaFreq << kGammaShift;
    }
    freq_[best] += kBeta;
    bias_[best] -= kBetaGamma;
    return winner;
  }

  // Moves the neighbours of neuron w within rad by the radius-power weights.
  void MoveNeighbours(int32_t rad, int32_t w, int32_t b, int32_t g, int32_t r,
                      const std::vector<int32_t>& radPower) {
    const int32_t n = static_cast<int32_t>(net_.size());
    const int32_t lo = std::max(w - rad, -1);
    const int32_t hi = std::min(w + rad, n);
    int32_t j = w + 1, k = w - 1, q = 1;
    while (j < hi || k > lo) {
      const int32_t a = radPower[q++];
      if (j < hi) MoveNeuron(net_[j++], b, g, r, a, kAlphaRadBias);
      if (k > lo) MoveNeuron(net_[k--], b, g, r, a, kAlphaRadBias);
    }
  }

 private:
  std::vector<Neuron>& net_;
  std::vector<int32_t> bias_;
  std::vector<int32_t> freq_;
};

void Learn(TIEBitmap& image, std::vector<Neuron>& network, int32_t factor) {
  const int32_t n = static_cast<int32_t>(network.size());
  const int32_t width = image.GetWidth();
  const int64_t pixels = static_cast<int64_t>(width) * image.GetHeight();
  const int64_t byteCount = pixels * 3;
  Trainer trainer(network);
  const int32_t alphaDecrement = (factor - 1) / 3 + 30;
  const int64_t samples = byteCount / (3 * static_cast<int64_t>(factor));
  const int64_t delta = std::max<int64_t>(samples / kLearningCycles, 1);
  int32_t alpha = kInitAlpha;
  int32_t radius = (n >> 3) * kRadiusBias;
  int32_t rad = radius >= 2 * kRadiusBias ? radius >> kRadiusBiasShift : 0;
  std::vector<int32_t> radPower(std::max(n >> 3, 1), 0);
  FillRadPower(radPower, rad, alpha);
  const int64_t step = PixelStep(byteCount);
  int64_t h = 0;
  for (int64_t i = 0; i < samples;) {
    const uint8_t* p = image.GetScanline(static_cast<int32_t>(h / width)) + (h % width) * 3;
    const int32_t b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
    const int32_t w = trainer.Contest(b, g, r);
    MoveNeuron(network[w], b, g, r, alpha, kInitAlpha);
    if (rad > 0) trainer.MoveNeighbours(rad, w, b, g, r, radPower);
    // Images smaller than the step wrap more than once.
    h = (h + step) % pixels;
    if (++i % delta == 0) {
      alpha -= alpha / alphaDecrement;
      radius -= radius / kRadiusDecrement;
      rad = radius >= 2 * kRadiusBias ? radius >> kRadiusBiasShift : 0;
      FillRadPower(radPower, rad, alpha);
    }
  }
}

// Back to 8-bit channels; each neuron remembers its palette index.
void Unbias(std::vector<Neuron>& network) {
  const auto channel = [](int32_t v) {
    return static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(v + 8) >> kNetBiasShift, 255));
  };
  for (size_t i = 0; i < network.size(); ++i) {
    Neuron& n = network[i];
    n = Neuron{channel(n.b), channel(n.g), channel(n.r), static_cast<int32_t>(i)};
  }
}

// Sorts the neurons by green (selection sort, as the lookup index expects) and builds the index.
void BuildGreenIndex(TIENeuQuantState& state) {
  std::vector<Neuron>& net = state.Network;
  const int32_t n = static_cast<int32_t>(net.size());
  int32_t previous = 0, start = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (net[j].g < net[smallest].g) smallest = j;
    if (smallest != i) std::swap(net[i], net[smallest]);
    const int32_t g = net[i].g;
    if (g != previous) {
      state.GreenIndex[previous] = (start + i) >> 1;
      for (int32_t v = previous + 1; v < g; ++v) state.GreenIndex[v] = i;
      previous = g;
      start = i;
    }
  }
  state.GreenIndex[previous] = (start + n - 1) >> 1;
  for (int32_t v = previous + 1; v < 256; ++v) state.GreenIndex[v] = n - 1;
}

}  // namespace

int32_t NeuQuantSamplingFactor(int32_t quality, int64_t pixelCount) {
  if (quality == -1) {
    if (pixelCount < kSmallImage) return 1;
    const double f = std::nearbyint((pixelCount - kSmallImage) * 13.0 / kSamplingSpan + 2.0);
    return static_cast<int32_t>(std::clamp(f, 1.0, static_cast<double>(kMaxSampling)));
  }
  return static_cast<int32_t>((100 - std::clamp(quality, 0, 100)) / 100.0 * 29.0) + 1;
}

std::unique_ptr<TIENeuQuantState> NeuQuantBuild(TIEBitmap& image, std::span<TIERGBTriple> palette,
                                                int32_t quality, int32_t n) {
  if (image.GetPixelFormat() != ie24RGB || image.IsEmpty() || n < 1 ||
      static_cast<size_t>(n) > palette.size())
    return nullptr;
  // Rows in a file are only read.
  TIEAccessScope readOnly(image, ieaRead);
  auto state = std::make_unique<TIENeuQuantState>();
  state->Network.resize(n);
  state->SamplingFactor =
      NeuQuantSamplingFactor(quality, static_cast<int64_t>(image.GetWidth()) * image.GetHeight());
  Learn(image, state->Network, state->SamplingFactor);
  Unbias(state->Network);
  for (int32_t i = 0; i < n; ++i) {
    const Neuron& ne = state->Network[i];
    palette[i] = TIERGBTriple{static_cast<uint8_t>(ne.b), static_cast<uint8_t>(ne.g),
                              static_cast<uint8_t>(ne.r)};
  }
  BuildGreenIndex(*state);
  return state;
}

int32_t NeuQuantLookup(const TIENeuQuantState& state, uint32_t packed) {
  const int32_t b = packed & 0xFF, g = (packed >> 8) & 0xFF, r = (packed >> 16) & 0xFF;
  const std::vector<Neuron>& net = state.Network;
  const int32_t n = static_cast<int32_t>(net.size());
  int32_t bestDist = 1000, best = 0;
  int32_t i = state.GreenIndex[g], j = i - 1;
  // Adds the blue and red distances while the total can still win.
  const auto consider = [&](const Neuron& ne, int32_t dist) {
    dist = std::abs(dist) + std::abs(ne.b - b);
    if (dist >= bestDist) return;
    dist += std::abs(ne.r - r);
    if (dist < bestDist) {
      bestDist = dist;
      best = ne.index;
    }
  };
  while (i < n || j >= 0) {
    if (i < n) {
      const int32_t dist = net[i].g - g;
      if (dist >= bestDist) {
        i = n;
      } else {
        consider(net[i++], dist);
      }
    }
    if (j >= 0) {
      const int32_t dist = g - net[j].g;
      if (dist >= bestDist) {
        j = -1;
      } else {
        consider(net[j--], dist);
      }
    }
  }
  return best;
}
