// Format detection: the format of the image at a stream position from its first bytes, and
// the format of a file from its content together with its extension.
#pragma once

#include <string>

#include "io/iotypes.h"

class TStream;

// The identifier of the image at the stream position, 0 when nothing matches. Stream-header
// tags come first, then magic numbers, then every format's content test in a fixed order, a
// JPEG start a little way in, the tests of plug-in formats and last the camera-raw decoder.
// The position is put back; an error inside a test ends detection with what was found.
TIOFileType IEDetectStreamFormat(TStream& stream);
// The identifier of a file from its content (0 for an empty name, a missing or unreadable
// file), reconciled with its extension: a camera-raw extension wins over TIFF content, a
// plug-in extension wins outright, and with verifyExtension content and extension must agree
// (an icon or cursor taking the extension's word), else the result is 0.
TIOFileType IEFindFileFormat(const std::string& fileName, bool verifyExtension);
