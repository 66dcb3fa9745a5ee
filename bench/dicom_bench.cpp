// Decoding every frame of a multi-frame DICOM file (16 frames of 512 x 512, 12 bits stored,
// as a CT series): our reader against dcmtk's dcmj2pnm on the same file, uncompressed and
// JPEG lossless. The file is made at start by pydicom and re-encoded by dcmcjpeg; the peer runs
// as a process that decodes all frames to PGM files. Each benchmark reports vs_dcmj2pnm, the
// peer's time divided by ours (above 1: we are faster). Without pydicom or dcmtk the
// benchmarks report an error and measure nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_timing.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/dicom.h"
#include "io/ioparams.h"

namespace {

constexpr int32_t kFrames = 16;

constexpr char kMakeScript[] = R"(
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
y, x = np.mgrid[0:512, 0:512]
frames = np.stack([((np.hypot(x - 256, y - 256) * 7 + f * 40 + (x * y) % 97) % 4096) for f in range(16)]).astype(np.uint16)
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.Rows, ds.Columns, ds.NumberOfFrames = 512, 512, 16
ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.PixelRepresentation = 1, "MONOCHROME2", 0
ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 12, 11
ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
ds.PixelData = frames.tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(sys.argv[1], write_like_original=False)
)";

// The files of the run, in the benchmark folder.
struct Files {
  std::filesystem::path plain, lossless;
  bool ok = false;
};

const Files& MadeFiles() {
  static const Files files = [] {
    Files made{BenchFolder() / "plain.dcm", BenchFolder() / "lossless.dcm"};
    const auto script = BenchFolder() / "make.py";
    std::ofstream(script) << kMakeScript;
    made.ok = std::system(("/usr/bin/python3 " + ShellQuoted(script) + " " + ShellQuoted(made.plain)).c_str()) == 0 &&
              std::system(("dcmcjpeg " + ShellQuoted(made.plain) + " " + ShellQuoted(made.lossless)).c_str()) == 0;
    return made;
  }();
  return files;
}

// Every frame of the file through our reader.
void DecodeOurs(const std::vector<uint8_t>& bytes) {
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIOParamsVals params;
    params.SetPageIndex(frame);
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    TIEBitmap image;
    ReadDicom(stream, params, &image, false, progress);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
}

void DecodeAll(benchmark::State& state, bool lossless) {
  const Files& files = MadeFiles();
  if (!files.ok) {
    state.SkipWithError("pydicom or dcmtk is not installed");
    return;
  }
  const std::filesystem::path& file = lossless ? files.lossless : files.plain;
  const std::vector<uint8_t> bytes = BenchFileBytes(file);
  TimeAgainstPeerTool(state, [&] { DecodeOurs(bytes); },
                      "dcmj2pnm +Fa " + ShellQuoted(file) + " " + ShellQuoted(BenchFolder() / "frame"), "vs_dcmj2pnm");
}

void BM_DicomMultiFrameUncompressed(benchmark::State& state) { DecodeAll(state, false); }
void BM_DicomMultiFrameLossless(benchmark::State& state) { DecodeAll(state, true); }

BENCHMARK(BM_DicomMultiFrameUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DicomMultiFrameLossless)->Unit(benchmark::kMillisecond);

}  // namespace
