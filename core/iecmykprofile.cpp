// Computes the built-in CMYK press profile from an ink model. The model works in three broad
// bands of linear light (the sRGB primaries): each ink passes a part of each band, overprinted
// inks multiply, and the printed dot area grows with dot gain. The forward table (CMYK -> Lab)
// samples the model directly; the inverse table (Lab -> CMYK) solves it per grid point with a
// grey-component-replacement rule that decides how much black to use.
#include "core/iecmykprofile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Grid points per axis: 11 for the 4-D CMYK -> Lab table and 17 for the 3-D Lab -> CMYK table,
// sizes common in press profiles that take a few milliseconds to compute.
constexpr uint32_t kForwardGrid = 11;
constexpr uint32_t kInverseGrid = 17;
// Part of each band (red, green, blue) that full coverage of an ink lets through; the
// off-diagonal values are the unwanted absorptions of real process inks.
constexpr double kInkReflectance[4][3] = {
    {0.07, 0.40, 0.86},    // cyan
    {0.78, 0.09, 0.42},    // magenta
    {0.93, 0.84, 0.06},    // yellow
    {0.03, 0.03, 0.035}};  // black
// Dot gain: a nominal coverage a prints as a + kDotGain * a * (1 - a), +12 % at 50 %.
constexpr double kDotGain = 0.48;
// Grey-component replacement: black replaces the common CMY grey above this coverage, reaching
// full black at a grey of 100 %.
constexpr double kGcrStart = 0.25;
// Squared Lab distance (delta E 0.1) under which a solution counts as exact.
constexpr double kSolveTolerance = 0.01;
// Gauss-Newton steps per solve, and halvings of a step that does not improve; the model is
// smooth and converges in far fewer.
constexpr int kSolverIterations = 30;
constexpr int kStepHalvings = 8;

// Linear sRGB to CIE XYZ relative to D50 (Bradford-adapted).
constexpr double kRgbToXyz[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                    {0.2225045, 0.7168786, 0.0606169},
                                    {0.0139322, 0.0971045, 0.7141733}};
// CIE Lab constants: the linear segment below kLabEpsilon and its slope.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0 / 116.0;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

double PrintedArea(double a) { return a + kDotGain * a * (1.0 - a); }
double PrintedAreaSlope(double a) { return 1.0 + kDotGain * (1.0 - 2.0 * a); }

double LabF(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabKappa * t + 16.0 / 116.0; }
double LabFSlope(double t) {
  return t > kLabEpsilon ? 1.0 / (3.0 * std::cbrt(t) * std::cbrt(t)) : kLabKappa;
}

// Colour printed by the coverages c, m, y, k (0..1): CIE Lab (D50), and the change of each Lab
// component per unit of c, m and y (slope[l][i]).
struct Printed {
  Vec3 lab;
  Mat3 slope;
};

Printed Print(const std::array<double, 4>& cover) {
  // Each ink passes 1 - area * (1 - reflectance) of each band; overprints multiply.
  Vec3 bands{1.0, 1.0, 1.0};
  Mat3 logSlope{};  // logSlope[b][i]: change of ln(band b) per unit of ink i
  for (int ink = 0; ink < 4; ++ink) {
    const double area = PrintedArea(cover[ink]);
    for (int b = 0; b < 3; ++b) {
      const double absorbed = 1.0 - kInkReflectance[ink][b];
      const double pass = 1.0 - area * absorbed;
      bands[b] *= pass;
      if (ink < 3) logSlope[b][ink] = -PrintedAreaSlope(cover[ink]) * absorbed / pass;
    }
  }
  const cmsCIEXYZ* white = cmsD50_XYZ();
  const double whiteXyz[3] = {white->X, white->Y, white->Z};
  Vec3 f;
  Mat3 fSlope;  // fSlope[axis][i]: change of f(X/Xn), f(Y/Yn), f(Z/Zn) per unit of ink i
  for (int axis = 0; axis < 3; ++axis) {
    double t = 0.0;
    Vec3 tSlope{};
    for (int b = 0; b < 3; ++b) {
      const double w = kRgbToXyz[axis][b] / whiteXyz[axis];
      t += w * bands[b];
      for (int i = 0; i < 3; ++i) tSlope[i] += w * bands[b] * logSlope[b][i];
    }
    f[axis] = LabF(t);
    for (int i = 0; i < 3; ++i) fSlope[axis][i] = LabFSlope(t) * tSlope[i];
  }
  Printed p;
  p.lab = {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
  for (int i = 0; i < 3; ++i) {
    p.slope[0][i] = 116.0 * fSlope[1][i];
    p.slope[1][i] = 500.0 * (fSlope[0][i] - fSlope[1][i]);
    p.slope[2][i] = 200.0 * (fSlope[1][i] - fSlope[2][i]);
  }
  return p;
}

double Distance2(const Vec3& a, const Vec3& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
         (a[2] - b[2]) * (a[2] - b[2]);
}

// Solves m x = v; false when m is singular.
bool Solve3(const Mat3& m, const Vec3& v, Vec3& x) {
  const auto det = [](const Mat3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  if (std::fabs(d) < 1e-300) return false;
  for (int col = 0; col < 3; ++col) {
    Mat3 r = m;
    for (int row = 0; row < 3; ++row) r[row][col] = v[row];
    x[col] = det(r) / d;
  }
  return true;
}

// Finds c, m, y (0..1) whose print with black k lies nearest to the target Lab colour, by
// bounded Gauss-Newton steps; colours outside the gamut end at their nearest printable colour.
// Returns the squared Lab distance left.
double SolveCMY(const Vec3& target, double k, Vec3& cmy) {
  cmy = {0.3, 0.3, 0.3};
  Printed p = Print({cmy[0], cmy[1], cmy[2], k});
  double error = Distance2(p.lab, target);
  for (int step = 0; step < kSolverIterations && error > kSolveTolerance; ++step) {
    Mat3 normal{};
    Vec3 rhs{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        for (int l = 0; l < 3; ++l) normal[i][j] += p.slope[l][i] * p.slope[l][j];
      normal[i][i] += 1e-3;
      for (int l = 0; l < 3; ++l) rhs[i] += p.slope[l][i] * (target[l] - p.lab[l]);
    }
    Vec3 delta;
    if (!Solve3(normal, rhs, delta)) break;
    bool improved = false;
    double scale = 1.0;
    for (int h = 0; h < kStepHalvings && !improved; ++h, scale *= 0.5) {
      Vec3 next;
      for (int i = 0; i < 3; ++i) next[i] = std::clamp(cmy[i] + scale * delta[i], 0.0, 1.0);
      const Printed q = Print({next[0], next[1], next[2], k});
      const double e = Distance2(q.lab, target);
      if (e < error) {
        cmy = next;
        p = q;
        error = e;
        improved = true;
      }
    }
    if (!improved) break;
  }
  return error;
}

// Coverages c, m, y, k for a Lab colour: the grey that c, m and y alone would share is partly
// replaced by black, and c, m, y are solved again with that black.
std::array<double, 4> InkFor(const Vec3& lab) {
  Vec3 cmy;
  SolveCMY(lab, 0.0, cmy);
  const double grey = std::min({cmy[0], cmy[1], cmy[2]});
  const double k = grey > kGcrStart ? (grey - kGcrStart) / (1.0 - kGcrStart) : 0.0;
  SolveCMY(lab, k, cmy);
  return {cmy[0], cmy[1], cmy[2], k};
}

cmsUInt16Number ToWord(double v) {
  return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// CMYK ink amounts (16-bit, 0xFFFF = full ink) -> Lab in the version 2 encoding.
cmsInt32Number SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const Vec3 lab =
      Print({in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0}).lab;
  const cmsCIELab encoded{lab[0], lab[1], lab[2]};
  cmsFloat2LabEncodedV2(out, &encoded);
  return 1;
}

// Lab in the version 2 encoding -> CMYK ink amounts.
cmsInt32Number SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab;
  cmsLabEncoded2FloatV2(&lab, in);
  const std::array<double, 4> ink = InkFor({lab.L, lab.a, lab.b});
  for (int i = 0; i < 4; ++i) out[i] = ToWord(ink[i]);
  return 1;
}

// A pipeline holding one sampled lookup table; nullptr on failure.
cmsPipeline* SampledTable(uint32_t grid, uint32_t inputs, uint32_t outputs, cmsSAMPLER16 sampler) {
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, inputs, outputs);
  if (!pipe) return nullptr;
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
  if (!clut || !cmsStageSampleCLut16bit(clut, sampler, nullptr, 0) ||
      !cmsPipelineInsertStage(pipe, cmsAT_END, clut)) {
    if (clut) cmsStageFree(clut);
    cmsPipelineFree(pipe);
    return nullptr;
  }
  return pipe;
}

bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (!mlu) return false;
  const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
  return ok;
}

bool WriteTable(cmsHPROFILE profile, cmsTagSignature tag, cmsPipeline* pipe) {
  if (!pipe) return false;
  const bool ok = cmsWriteTag(profile, tag, pipe);
  cmsPipelineFree(pipe);
  return ok;
}

}  // namespace

std::vector<uint8_t> IEBuildCMYKProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  if (!profile) return {};
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
  std::vector<uint8_t> bytes;
  const bool built =
      WriteText(profile, cmsSigProfileDescriptionTag, "Kestrava CMYK press") &&
      WriteText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
      cmsWriteTag(profile, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ())) &&
      WriteTable(profile, cmsSigAToB0Tag, SampledTable(kForwardGrid, 4, 3, SampleForward)) &&
      WriteTable(profile, cmsSigBToA0Tag, SampledTable(kInverseGrid, 3, 4, SampleInverse));
  cmsUInt32Number size = 0;
  if (built && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}
