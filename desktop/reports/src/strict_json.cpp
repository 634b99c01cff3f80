/*
 * Turns JSON text into a Document and then reads typed fields out of its objects. parse feeds SAX
 * events to a Builder, which places each value by means of a stack of open containers and records
 * repeated keys on the way. Fields works on the finished document: open picks the object, find
 * looks up a member and rejects a repeated one, and the typed accessors add the rules for missing,
 * null, type and range. open must succeed before find or an accessor that uses it, since they
 * dereference the object it stores. The document must outlive the Fields, which holds a reference
 * to it and a pointer into it.
 */
#include "strict_json.hpp"

#include <vector>

namespace reports::strict_json {
namespace {

// Builds the document the way the library's own DOM parser does, and notes repeated keys.
class Builder : public nlohmann::json_sax<Json> {
public:
    explicit Builder(Document& document) : document_(document) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json(std::move(value))); }

    bool start_object(std::size_t) override {
        Json* object = add_container(Json::object());
        stack_.push_back(object);
        return true;
    }
    bool key(string_t& key) override {
        auto& object = *stack_.back()->get_ptr<Json::object_t*>();
        // For {"a":1,"a":2} the second "a" is noted, the 1 moves to `replaced`, and the same map
        // slot then takes the 2. The note uses the address of the object's map, so an "a" in
        // another object is not affected.
        if (auto found = object.find(key); found != object.end()) {
            document_.repeated.emplace(&object, key);
            document_.replaced.push_back(std::move(found->second));
        }
        // The slot starts as null and waits for the value event that follows the key. A nested
        // object moves member_ on to its own keys, which does no harm: after it closes, the
        // parent's next value comes only after another key event.
        member_ = &object[key];
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Json* array = add_container(Json::array());
        stack_.push_back(array);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool add(Json value) {
        add_container(std::move(value));
        return true;
    }
    // Puts a value at the current place, which is the root, the end of the open array or the slot
    // of the last key, and returns its final address so that start_object and start_array can push
    // it on the stack.
    Json* add_container(Json value) {
        if (stack_.empty()) {
            document_.root = std::move(value);
            return &document_.root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& array = *parent.get_ptr<Json::array_t*>();
            array.push_back(std::move(value));
            // This address would go stale if the array grew. It stays good for as long as it is on
            // the stack, because the array gets its next element only after the nested container
            // has closed and been popped.
            return &array.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    Document& document_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    std::string error_;
};

}  // namespace

Result<Document> parse(std::string_view text) {
    Document document;
    Builder builder(document);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        return Error{error.what()};
    }
    // The handler keeps the parser's message when it stops the parse; the plain text covers a
    // parse that ended without one.
    if (!parsed) return Error{builder.error().empty() ? "not JSON" : builder.error()};
    // `repeated` points at the maps inside `root`. Moving the document keeps those maps where they
    // are, while a copy would have new maps that the noted addresses don't match.
    return document;
}

bool Fields::open(const Json& value, std::string_view record) {
    if (!value.is_object()) return fail(std::string(record) + " is not an object");
    object_ = &value;
    return true;
}

// A missing key is a success with a null member, so each accessor decides what absence means. A
// repeat is noticed only when its key is asked for.
bool Fields::find(std::string_view key, const Json*& member) {
    const auto& object = *object_->get_ptr<const Json::object_t*>();
    const auto found = object.find(key);
    if (found == object.end()) {
        member = nullptr;
        return true;
    }
    if (document_.repeated.count({&object, std::string(key)}) != 0) return fail(std::string(key) + " given twice");
    member = &found->second;
    return true;
}

bool Fields::as_string(const Json& value, std::string_view key, std::string& out) {
    if (!value.is_string()) return fail(std::string(key) + " is not a string");
    out = value.get_ref<const std::string&>();
    return true;
}

// Accepts only numbers the parser kept as integers: 1.0 and 1e3 are floating point and fail as
// "not a whole number", as does an integer too large for 64 bits. `out` is written before the
// check against `max`, so it counts only when the answer is true.
bool Fields::as_unsigned(const Json& value, std::string_view key, std::uint64_t max, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        // Only "-0" lands here without being negative.
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value < 0) return fail(std::string(key) + " is negative");
        out = static_cast<std::uint64_t>(signed_value);
    } else {
        return fail(std::string(key) + " is not a whole number");
    }
    if (out > max) return fail(std::string(key) + " is out of range");
    return true;
}

// Whole numbers are accepted too, so 3 reads as 3.0; integers beyond 2^53 may be rounded.
bool Fields::as_f64(const Json& value, std::string_view key, double& out) {
    if (!value.is_number()) return fail(std::string(key) + " is not a number");
    out = value.get<double>();
    // A literal too large for a double parses as infinity; no real number is that.
    if (!std::isfinite(out)) return fail(std::string(key) + " is out of range");
    return true;
}

// A null is present, not missing, so it fails in as_string with "is not a string".
bool Fields::required_string(std::string_view key, std::string& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr) return fail(std::string(key) + " is missing");
    return as_string(*member, key, out);
}

// Missing and null both leave `out` as it was, so the caller should pass it in empty. A value of
// the wrong type leaves an empty string in it, so go by the returned answer.
bool Fields::optional_string(std::string_view key, std::optional<std::string>& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    return as_string(*member, key, out.emplace());
}

bool Fields::defaulted_string(std::string_view key, std::string& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr) {
        // Clears whatever a reused string held, so that an old value can't pass for this record's.
        out.clear();
        return true;
    }
    return as_string(*member, key, out);
}

bool Fields::required_u32(std::string_view key, std::uint32_t& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr) return fail(std::string(key) + " is missing");
    std::uint64_t value;
    // The range is checked in 64 bits before the cast, so 4294967296 is rejected rather than cut
    // down to 0.
    if (!as_unsigned(*member, key, std::numeric_limits<std::uint32_t>::max(), value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool Fields::optional_u32(std::string_view key, std::optional<std::uint32_t>& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    // The local value keeps `out` untouched when the check fails, unlike optional_u64, which fills
    // the optional first.
    std::uint64_t value;
    if (!as_unsigned(*member, key, std::numeric_limits<std::uint32_t>::max(), value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool Fields::required_u64(std::string_view key, std::uint64_t& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr) return fail(std::string(key) + " is missing");
    return as_unsigned(*member, key, std::numeric_limits<std::uint64_t>::max(), out);
}

bool Fields::optional_u64(std::string_view key, std::optional<std::uint64_t>& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    return as_unsigned(*member, key, std::numeric_limits<std::uint64_t>::max(), out.emplace());
}

bool Fields::required_f64(std::string_view key, double& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr) return fail(std::string(key) + " is missing");
    return as_f64(*member, key, out);
}

bool Fields::optional_f64(std::string_view key, std::optional<double>& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    return as_f64(*member, key, out.emplace());
}

bool Fields::optional_bool(std::string_view key, std::optional<bool>& out) {
    const Json* member;
    if (!find(key, member)) return false;
    if (member == nullptr || member->is_null()) return true;
    if (!member->is_boolean()) return fail(std::string(key) + " is not true or false");
    out = member->get<bool>();
    return true;
}

}  // namespace reports::strict_json
