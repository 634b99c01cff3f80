#pragma once

// JSON reading for the record formats, which reject a field named twice. A plain DOM
// parse keeps only the last of two equal keys, so the document is built by our own SAX
// handler that notes every repeated key of every object; the record readers then look a
// field up only after checking that it was not repeated. Keys that name no field may
// repeat freely, since their values are skipped anyway.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace reports::strict_json {

using Json = nlohmann::json;

struct Document {
    Json root;
    // (the object's storage, the repeated key). The storage of an object never moves
    // while the document lives, unlike the Json value that holds it.
    std::set<std::pair<const Json::object_t*, std::string>> repeated;
    // The earlier values of repeated keys. They are kept, not freed, so that no later
    // object of the document can be given the storage of an object noted above and
    // inherit its repeated keys.
    std::deque<Json> replaced;
};

// One JSON value filling the whole text (white space around it allowed).
Result<Document> parse(std::string_view text);

// Reads the fields of one record object. Every accessor answers false, with `why` set,
// when the record must be rejected.
class Fields {
public:
    Fields(const Document& document, std::string& why) : document_(document), why_(why) {}

    // Starts on an object; false when the value is not one.
    bool open(const Json& value, std::string_view record);

    // The member, or nullptr when missing; false when it is repeated.
    bool find(std::string_view key, const Json*& member);

    bool required_string(std::string_view key, std::string& out);
    bool optional_string(std::string_view key, std::optional<std::string>& out);
    // A missing key gives the empty string; `null` is rejected.
    bool defaulted_string(std::string_view key, std::string& out);
    bool required_u32(std::string_view key, std::uint32_t& out);
    bool optional_u32(std::string_view key, std::optional<std::uint32_t>& out);
    bool required_u64(std::string_view key, std::uint64_t& out);
    bool optional_u64(std::string_view key, std::optional<std::uint64_t>& out);
    bool required_f64(std::string_view key, double& out);
    bool optional_f64(std::string_view key, std::optional<double>& out);
    bool optional_bool(std::string_view key, std::optional<bool>& out);

    // Value checks, usable on array elements as well.
    bool as_string(const Json& value, std::string_view key, std::string& out);
    bool as_unsigned(const Json& value, std::string_view key, std::uint64_t max, std::uint64_t& out);
    bool as_f64(const Json& value, std::string_view key, double& out);

    bool fail(std::string text) {
        why_ = std::move(text);
        return false;
    }
    const Document& document() const { return document_; }
    std::string& why() { return why_; }

private:
    const Document& document_;
    std::string& why_;
    const Json* object_ = nullptr;
};

}  // namespace reports::strict_json
