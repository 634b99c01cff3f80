#pragma once

// Finds the Flash movies a game's web page embeds, without building a DOM: a few forward
// scans over the page text with fixed rules. The order of the results matters, because
// the caller plays the first movie and passes the rest along as companions.
//
// Everything here is pure text work over UTF-8: no I/O, no shared state, no errors.
// All positions are byte offsets into the page; case-insensitive matching runs on an
// ASCII-lower-cased copy, which keeps every offset unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url.hpp"

// One movie found in a page.
struct EmbeddedMovie {
    // Absolute, and always http or https. Two movies are the same movie when their
    // serialized urls are equal byte for byte.
    Url url;
    // Entity-decoded, exactly as the page gives it; never empty (empty is stored as absent).
    std::optional<std::string> flashvars;
    std::optional<std::string> name;

    // Every movie of the page, in the order the launcher should try them. page_address
    // is the address the page was read from, against which relative addresses resolve.
    static std::vector<EmbeddedMovie> find_all(std::string_view page, const Url& page_address);

    // The query pairs of url followed by the pairs of flashvars, both read as
    // application/x-www-form-urlencoded; pairs with an empty name are left out.
    std::vector<std::pair<std::string, std::string>> parameters() const;

    friend bool operator==(const EmbeddedMovie&, const EmbeddedMovie&) = default;
};

namespace embedded_movie {

// The trimmed, entity-decoded text of the page's first title element, when not empty.
std::optional<std::string> page_title(std::string_view page);

// With a content type, whether it names a Flash movie; without one, whether the address
// (before any "?" or "#") has a movie file name.
bool is_movie(std::string_view address, std::optional<std::string_view> content_type);

// The pieces below are the finder's own steps. They are declared here so that tests
// and the fuzzer can drive each one directly.

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Replaces the character references the finder understands (lt, gt, amp, quot, apos and
// numeric ones); every other "&" stays as written.
std::string decode(std::string_view text);

// The attribute list of a tag: text is the tag text after the tag name. Names are
// ASCII-lower-cased, values decoded, duplicates kept in page order.
Attributes attributes(std::string_view text);

// One tag read from the page.
struct Tag {
    std::string name;  // ASCII lower case
    Attributes attributes;
    bool closing = false;

    // The trimmed value of the first "name" attribute, else of the first "id" attribute,
    // when not empty.
    static std::optional<std::string> name_attribute(const Attributes& attributes);
};

// The movie at address_text resolved against page_address, when that gives an http or
// https URL. An empty flashvars is stored as absent.
std::optional<EmbeddedMovie> movie_at(std::string_view address_text, std::optional<std::string> flashvars,
                                      std::optional<std::string> name, const Url& page_address);

// A movie address found in a quoted string; position is the offset of the first byte
// inside the quotes.
struct ScriptCandidate {
    std::size_t position;
    EmbeddedMovie movie;
};

// The first position at or after from where text continues with needle, ASCII letters
// compared without case; needle is lower case. Gives std::string_view::npos when there is none.
std::size_t find_ci(std::string_view text, std::size_t from, std::string_view needle);

// The tags of the page that the tag scan acts on: for each object, embed or param tag
// (opening or closing), the offsets of its "<" and of the ">" that ends it, in page order.
// Tags are delimited as a forward walk would: "<", then the first ">" after it, then the
// first "<" after that; the walk stops at a "<" with no ">" after it.
std::vector<std::pair<std::size_t, std::size_t>> movie_tags(std::string_view page);

// Quoted strings anywhere in the page that look like movie addresses, in page order.
std::vector<ScriptCandidate> find_in_scripts(std::string_view page, const Url& page_address);

// The name without the words it shares with the start of the page title (and any
// separator words after them), unless that would leave nothing.
std::string without_shared_start(std::string_view name, std::optional<std::string_view> page_title);

}  // namespace embedded_movie
