// GIF files (87a and 89a): one frame read by index, a one-frame file written, a frame inserted
// into a file, frames counted or one deleted, and the looping block of animated files. The
// image data goes through the GIF LZW coder of the parameters (GIF_LZWDecompress,
// GIF_LZWCompress) or the process-wide one (io/iolzw.h).
//
// Parameters (TIOParamsVals): GIF_Version, GIF_ImageIndex (the frame to read, or where to
// insert), GIF_XPos, GIF_YPos, GIF_DelayTime (hundredths of a second), GIF_Transparent,
// GIF_TransparentColor, GIF_Interlaced, GIF_ScreenWidth, GIF_ScreenHeight, GIF_Background,
// GIF_AspectRatio (the stored byte), GIF_Comments, GIF_Disposal, the frame count
// (SetPageCount), Width, Height, StoredWidth, StoredHeight, BitsPerSample, SamplesPerPixel,
// DpiX, DpiY (the default) and ColorMap (the frame's colour table).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/iocodecs.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads frame GIF_ImageIndex of the GIF at the stream position and returns the number of
// frames (complete image blocks) in the file. The frame becomes ie1g when its table is exactly
// black then white with one bit, ie8p with IsNativePixelFormat, else ie24RGB. When mask is
// given and the frame has a transparent colour that some pixel uses, *mask receives the
// transparency (0 transparent, 255 opaque). Comments of every frame are collected. A missing
// "GIF" signature, a file that ends after its header, a frame whose data decodes short or
// not at all, palette indices beyond the table and a size beyond IEFormatMemoryLimit set the
// abort flag. A frame index past the last frame decodes nothing and leaves the image alone.
// With kept (TIEReadArgs::Kept), the file's map (header, global table, where each frame lies,
// graphic controls, comments) is left there when the memory budget can hold it, and a later
// read of the same data takes it from there and reads only the frame's own bytes (with
// paramsOnly, its descriptor and colour table); a frame whose bytes are no longer what the map
// says sets the abort flag.
int32_t ReadGif(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
                bool paramsOnly, std::unique_ptr<TIEMask>* mask, std::unique_ptr<TIEReadState>* kept = nullptr);

// Writes the image as a complete one-frame GIF at the stream position with BitsPerSample bits
// (1 to 8) a pixel. An image with an alpha channel keeps the last palette index for pixels whose
// alpha is below 255 and sets GIF_Transparent. Comments go into a comment extension. No LZW
// encoder, an image over 65535 pixels a side or a short write set the abort flag.
void WriteGif(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// Inserts the image as a new frame (with a local colour table) before frame GIF_ImageIndex of
// the GIF held in the stream from its position, or at the end when the index is the frame
// count or beyond; the file becomes "GIF89a". Returns the number of frames written, the new one
// included; 0 for a stream that is not a GIF or when the abort flag is set, the stream then
// unchanged.
int32_t InsertGifFrame(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// The number of frames of the GIF at the stream position (0 when it is not one); the position
// is restored.
int32_t CountGifFrames(TStream& stream);

// With index -1: the number of frames of the file. With index >= 0: the number of frames that
// remain when frame index is dropped; with saveBack the file is then replaced by the result
// (through a new file and a rename). 0 for a file that is not a GIF, which is left unchanged.
// A file that cannot be opened or replaced throws the stream's exception.
int32_t CountOrDeleteGifFrames(const std::string& fileName, int32_t index, bool saveBack);

// Rewrites the file with a looping application block ("NETSCAPE2.0") of loopCount (0 for
// ever) right after its global colour table, replacing one that is there, and a logical screen
// at least screenWidth x screenHeight. False, the file unchanged, when it is not a GIF.
bool SetGifLoopCount(const std::string& fileName, int32_t loopCount, int32_t screenWidth, int32_t screenHeight);

// Begins a GIF of many frames at the stream position: the first page is written as WriteGif
// writes it (its colours the file's table), every further page as InsertGifFrame appends it (a
// table of its own), each with its parameters' position, delay, disposal and transparency.
// End writes the file, version "GIF89a", looping for ever, with a logical screen that holds
// every page. A page that cannot be written (no encoder, a side over 65535 pixels) sets the
// abort flag and is left out; End writes nothing when no page was written.
std::unique_ptr<TIEDocumentWriter> BeginGifDocument(TStream& stream, TIOParamsVals& params);
