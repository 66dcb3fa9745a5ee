// The X11 clipboard peeked at (see x11_selection.h). The owner is asked to convert the
// clipboard into a property of a window of this connection; the property's size is what the
// owner holds. A large answer comes as an incremental transfer: the property first names its
// size, then the owner writes the data piece by piece, each piece after the last was taken
// away. Those pieces are deleted unread (only the first bytes are kept), so that the owner
// finishes its transfer as it would with any other program.
#include "platform/x11_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct TFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

struct TDisconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t Intern(xcb_connection_t* c, const std::string& name) {
  const TReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The next event that accepted takes, read before the deadline; the others are dropped.
TReply<xcb_generic_event_t> WaitFor(xcb_connection_t* c, Clock::time_point deadline,
                                    const std::function<bool(const xcb_generic_event_t&)>& accepted) {
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      TReply<xcb_generic_event_t> held(event);
      if (accepted(*held)) return held;
    }
    if (xcb_connection_has_error(c) != 0) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left));
  }
}

uint8_t EventType(const xcb_generic_event_t& event) { return event.response_type & 0x7F; }

// The property's type and the bytes it holds, without its data.
TReply<xcb_get_property_reply_t> PropertyInfo(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  return TReply<xcb_get_property_reply_t>(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
}

// Adds the first bytes of the property to head, up to headBytes in all.
void TakeHead(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, size_t headBytes,
              std::vector<uint8_t>& head) {
  if (head.size() >= headBytes) return;
  const size_t wanted = headBytes - head.size();
  const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, static_cast<uint32_t>((wanted + 3) / 4)),
      nullptr));
  if (reply == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
  const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get())) * (reply->format / 8);
  head.insert(head.end(), bytes, bytes + std::min(length, wanted));
}

}  // namespace

std::optional<TX11SelectionPeek> X11PeekClipboard(const std::vector<std::string>& targets, size_t headBytes,
                                                  int timeoutMs) {
  int screenNumber = 0;
  const std::unique_ptr<xcb_connection_t, TDisconnect> connection(xcb_connect(nullptr, &screenNumber));
  xcb_connection_t* c = connection.get();
  if (c == nullptr || xcb_connection_has_error(c) != 0) return std::nullopt;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::nullopt;
  const xcb_screen_t& screen = *screens.data;

  // An unseen window that hears of changes to its properties.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  const xcb_atom_t clipboard = Intern(c, "CLIPBOARD");
  const xcb_atom_t property = Intern(c, "KESTRAVA_CLIPBOARD_PEEK");
  const xcb_atom_t incremental = Intern(c, "INCR");
  if (clipboard == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return std::nullopt;
  const auto timeout = std::chrono::milliseconds(timeoutMs);

  for (const std::string& name : targets) {
    const xcb_atom_t target = Intern(c, name);
    if (target == XCB_ATOM_NONE) continue;
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const TReply<xcb_generic_event_t> answer = WaitFor(c, Clock::now() + timeout, [&](const xcb_generic_event_t& e) {
      return EventType(e) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == window;
    });
    if (answer == nullptr) return std::nullopt;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get())->property == XCB_ATOM_NONE) continue;

    TX11SelectionPeek peek;
    const TReply<xcb_get_property_reply_t> info = PropertyInfo(c, window, property);
    if (info == nullptr) return std::nullopt;
    if (info->type != incremental) {
      peek.Size = info->bytes_after;
      TakeHead(c, window, property, headBytes, peek.Head);
      xcb_delete_property(c, window, property);
      xcb_flush(c);
      return peek;
    }
    // An incremental transfer: the property holds the size the owner announces (at least
    // that many bytes); deleting it asks for the first piece, and a piece of no bytes ends it.
    const TReply<xcb_get_property_reply_t> announced(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, incremental, 0, 1), nullptr));
    if (announced != nullptr && xcb_get_property_value_length(announced.get()) >= 1)
      peek.Size = *static_cast<const uint32_t*>(xcb_get_property_value(announced.get()));
    int64_t received = 0;
    for (;;) {
      xcb_delete_property(c, window, property);
      xcb_flush(c);
      const TReply<xcb_generic_event_t> piece = WaitFor(c, Clock::now() + timeout, [&](const xcb_generic_event_t& e) {
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return EventType(e) == XCB_PROPERTY_NOTIFY && change.window == window && change.atom == property &&
               change.state == XCB_PROPERTY_NEW_VALUE;
      });
      const TReply<xcb_get_property_reply_t> size = piece != nullptr ? PropertyInfo(c, window, property) : nullptr;
      // An owner that stops answering leaves what came so far.
      if (size == nullptr) break;
      if (size->bytes_after == 0) {
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        break;
      }
      TakeHead(c, window, property, headBytes, peek.Head);
      received += size->bytes_after;
    }
    peek.Size = std::max(peek.Size, received);
    return peek;
  }
  return std::nullopt;
}
