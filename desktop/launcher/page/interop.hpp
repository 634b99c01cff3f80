#pragma once

// Messages from the portal page: checked for the page's origin, read, and turned into at
// most one event. Foreign and malformed messages are dropped without a word.

#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/events.hpp"
#include "url/url.hpp"

// The event a message asks for, or nothing when it is dropped.
std::optional<LauncherEvent> read_interop_message(std::string_view message, std::string_view page_address,
                                                  const std::optional<Origin>& launcher_origin);

// Reads the message and posts its event.
void interop_request(std::string_view message, std::string_view page_address,
                     const std::optional<Origin>& launcher_origin, const EventsProxy& events);

// The launcher origin of a page address: its origin when it parses and is a tuple.
std::optional<Origin> launcher_origin_of(std::string_view page_address);

// Whether the address is handed to the desktop's browser or mail program.
bool opens_outside(std::string_view url);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);
