#pragma once

// A value or an error text. C++20 has no std::expected; this is the small subset the
// launcher needs, so that failures travel as values and never as exceptions across
// module boundaries.

#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string text;
};

template <typename T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }

private:
    std::variant<T, Error> state_;
};

// For operations that give nothing back but may fail.
struct Ok {};
using Status = Result<Ok>;
