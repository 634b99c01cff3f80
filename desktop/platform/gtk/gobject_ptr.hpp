#pragma once

// A move-only owner of one GObject reference: the reference is released when the owner
// goes, on every path, error paths included, so no code releases one by hand.

#include <glib-object.h>

#include <utility>

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GObjectPtr(T* owned) : object_(owned) {}
    // Adds a reference of its own to an object someone else owns.
    static GObjectPtr take_ref(T* borrowed) {
        return GObjectPtr(borrowed != nullptr ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Gives the reference away (to an API that takes ownership).
    T* release() { return std::exchange(object_, nullptr); }
    void reset(T* owned = nullptr) {
        if (T* old = std::exchange(object_, owned)) g_object_unref(old);
    }

private:
    T* object_ = nullptr;
};
