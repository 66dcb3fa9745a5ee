// The rule for pages that could not be read (see unread_pages.h).
#include "app/pages/unread_pages.h"

#include "app/model/messages.h"
#include "io/vavodivmio.h"

TPagesTaken TakeReadablePages(const TVavodIvMIO& mio, const std::vector<int32_t>& pages, TPageUse use) {
  TPagesTaken result;
  for (const int32_t page : pages) {
    const bool taken = !mio.LacksOwnImage(page) || (use == TPageUse::WritesTIFF && mio.HasStoredForm(page, ioTIFF));
    (taken ? result.Taken : result.Left).push_back(page);
  }
  if (!result.Left.empty())
    result.Note = ReplaceAll(MsgText(use == TPageUse::ChangesPicture ? "MsgUnreadPassedOver" : "MsgUnreadLeftOut"),
                             "%n", PageNumberList(result.Left));
  return result;
}
