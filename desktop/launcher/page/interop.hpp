#pragma once

// Messages from the portal page: checked for the page's origin, read, and turned into at
// most one event. Foreign and malformed messages are dropped without a word.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/events.hpp"
#include "url/url.hpp"

// What a message may carry: a longer one is dropped whole, and a games list keeps only
// its first entries, so that no page can make the launcher (or the tray's menu) take on
// more than a portal ever needs.
inline constexpr std::size_t message_limit = 64 * 1024;  // bytes
inline constexpr std::size_t games_limit = 500;

// The event a message asks for, or nothing when it is dropped. `page_address` is the
// address of the document that posted the message.
std::optional<LauncherEvent> read_interop_message(std::string_view message, std::string_view page_address,
                                                  const std::optional<Origin>& launcher_origin);

// Reads the message and posts its event.
void interop_request(std::string_view message, std::string_view page_address,
                     const std::optional<Origin>& launcher_origin, const EventsProxy& events);

// The launcher origin of a page address: its origin when it parses and is a tuple.
std::optional<Origin> launcher_origin_of(std::string_view page_address);

// Whether a page address is of the launcher origin (never when there is none).
bool is_portal_page(std::string_view page_address, const std::optional<Origin>& launcher_origin);

// Whether the address is handed to the desktop's browser or mail program.
bool opens_outside(std::string_view url);

// The text handed to the desktop for an address, or nothing when it is not handed over:
// a web address as given; a mail address with only its address, subject and body, since
// other fields (attachments above all) must not reach the mail program from a page.
std::optional<std::string> outside_address(std::string_view url);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);
