// The rule for pages that could not be read (see unread_pages.h).
#include "app/pages/unread_pages.h"

#include "app/model/messages.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

TPagesTaken TakeReadablePages(const TVavodIvMIO& mio, const std::vector<int32_t>& pages, TPageUse use) {
  TPagesTaken result;
  for (const int32_t page : pages) {
    // A page with an image of its own is taken for every use. One without is taken only for
    // WritesTIFF, and then only when the document holds TIFF bytes for it; every other page goes
    // to Left, so the two lists together hold each entry of pages once.
    const bool taken = !mio.LacksOwnImage(page) || (use == TPageUse::WritesTIFF && mio.HasStoredForm(page, ioTIFF));
    (taken ? result.Taken : result.Left).push_back(page);
  }
  if (!result.Left.empty())
    result.Note = ReplaceAll(MsgText(use == TPageUse::ChangesPicture ? "MsgUnreadPassedOver" : "MsgUnreadLeftOut"),
                             "%n", PageNumberList(result.Left));
  return result;
}

bool DescribeAsStored(TStream& stored, TIOParamsVals& record) {
  TVavodIvIO io;
  stored.Seek(0, soBeginning);
  io.ReadParamsFromStreamAsFormat(stored, ioTIFF);
  const TIOParamsVals& read = io.Params();
  // Checked before the first write to record, so a false return leaves it untouched; a width or
  // height of 0 counts as a failed read.
  if (io.Aborting || read.Width <= 0 || read.Height <= 0) return false;
  record.Width = read.Width;
  record.Height = read.Height;
  record.SetDpiX(read.DpiX);
  record.SetDpiY(read.DpiY);
  record.BitsPerSample = read.BitsPerSample;
  record.SamplesPerPixel = read.SamplesPerPixel;
  record.TIFF_Compression = read.TIFF_Compression;
  record.TIFF_PhotometInterpret = read.TIFF_PhotometInterpret;
  record.TIFF_XPos = read.TIFF_XPos;
  record.TIFF_YPos = read.TIFF_YPos;
  record.TIFF_DocumentName = read.TIFF_DocumentName;
  record.TIFF_ImageDescription = read.TIFF_ImageDescription;
  record.TIFF_PageName = read.TIFF_PageName;
  record.IPTC_Info.Assign(read.IPTC_Info);
  record.XMP_Info = read.XMP_Info;
  return true;
}

bool DescribeAsStored(TVavodIvMIO& mio, int32_t page) {
  TIOParamsVals* record = mio.GetParams(page);
  // A page with an image of its own gives nullptr here, so its record is never overwritten from
  // stored bytes.
  const std::shared_ptr<TStream> stored = mio.LacksOwnImage(page) ? mio.StoredTIFFPage(page) : nullptr;
  return record != nullptr && stored != nullptr && DescribeAsStored(*stored, *record);
}
