// The rules of scanning that need no window: which listed device the remembered scanner name
// stands for, the scanner settings the Scan command hands to the strip's acquisition, the
// options chosen in a device's dialog kept for its next scan, why a scan failed in the
// program's language, and the properties a scanned page gets from its pixel format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/acquire_device.h"

struct TIETWainParams;
struct TSettings;

// The index of the device whose name equals name (the last one when several do); -1 when none
// does or name is empty.
int32_t FindScanSource(const std::vector<TIEAcquireSource>& sources, const std::string& name);

// The settings "ScanDialog", "ScanType" and "ScanDPI" as the acquisition takes them: with the
// dialog on, only that it is shown; with it off, the pixel type and both resolutions.
void ApplyScanSettings(const TSettings& settings, TIETWainParams& params);

// A device's options as the user left them in its dialog: every active, settable single value
// (not buttons), in the device's order.
using TScanOptionValues = std::vector<TIEAcquireOption>;
TScanOptionValues ScanOptionValues(TIEAcquireDevice& device);
// Sets the options again on a device opened with its own defaults, in their order; an option
// the device no longer has, or no longer takes, is passed over.
void RestoreScanOptions(TIEAcquireDevice& device, const TScanOptionValues& values);

// Why a scan failed or an option did not take a value, from the message table in the program's
// language: the problem's message, with the device or option it concerns, the value refused and
// the text of the device's status; empty for none.
std::string ScanProblemText(const TIEAcquireError& error);

// The pixel format of a scanned page by its record's bits and samples: 1-bit, 8- or 16-bit grey,
// or colour.
TIEPixelFormat ScannedPixelFormat(int32_t bitsPerSample, int32_t samplesPerPixel);

// A scanned page's compression, photometric interpretation, samples and bits by its pixel
// format, after the colour defaults: black and white BlackIsZero with the default compression of
// black-and-white pages; 8-bit (grey or palette) and 16-bit grey a palette interpretation with the
// default grey compression; any other RGB with the default colour compression.
void SetScannedPageProperties(TIEPixelFormat format, const TDefaultCompressions& defaults, TPageProperties& page);

// Makes room at index for a page acquired there: the list grows to count records and those
// from index on move one place up (the new record at index keeps what was there).
void OpenPropertiesAt(TPagePropertyList& pages, int32_t count, int32_t index);
