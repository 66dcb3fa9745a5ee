// The files a mail carries (see mail_attachments.h).
#include "app/mail/mail_attachments.h"

#include <filesystem>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

std::string PageAttachmentName(const std::string& folder, const std::string& docFileName, int32_t page) {
  return folder + std::filesystem::path(docFileName).stem().string() + "-" + std::to_string(page + 1) + ".tif";
}

bool WritePageAttachment(TIEMViewStore& strip, int32_t page, TVavodIvIO& io, const std::string& file) {
  TIOParamsVals* source = strip.GetMIO().GetParams(page);
  TIEBitmap& image = *io.GetIEBitmap();
  if (source == nullptr || !strip.CopyToIEBitmap(page, image) || image.IsEmpty()) return false;
  if (image.GetPixelFormat() != ie1g) image.SetPixelFormat(ie24RGB);
  TIOParamsVals& p = io.Params();
  p.Assign(*source);
  p.SetPageIndex(0);
  if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1 && p.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE)
    p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  io.SaveToFileTIFF(file);
  return !io.Aborting;
}

std::vector<std::string> MailProgramArguments(const std::vector<std::string>& files) {
  std::vector<std::string> arguments;
  for (const std::string& file : files) {
    arguments.push_back("--attach");
    arguments.push_back(file);
  }
  return arguments;
}
