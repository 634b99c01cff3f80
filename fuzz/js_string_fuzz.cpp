// Every text the launcher puts into a script it runs in the page goes through one
// quoting function. Whatever the text, the literal must be one string expression that
// JavaScriptCore evaluates back to exactly that text: no text can end the string early
// and run as script.

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "launcher/core/page_calls.hpp"

// JavaScriptCore keeps some of its own allocations to the end of the process on
// purpose; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Scripts are UTF-8 text; only valid text reaches the quoting.
    if (!text::valid_utf8(input)) return 0;
    // One context for many inputs, for speed, but not for all of them: the engine keeps
    // what each evaluation compiled, and millions of them outgrow any memory limit.
    static JSCContext* context = nullptr;
    static unsigned evaluations = 0;
    if (context == nullptr || ++evaluations % 50'000 == 0) {
        if (context != nullptr) g_object_unref(context);
        context = jsc_context_new();
    }

    const std::string literal = page_calls::script_string(input);
    // In an array, so that a literal that ended early and went on as script shows as
    // more (or fewer) elements, or as a syntax error.
    const std::string script = "[" + literal + "]";
    g_autoptr(JSCValue) array = jsc_context_evaluate(context, script.data(), gssize(script.size()));
    g_autoptr(JSCException) exception = jsc_context_get_exception(context);
    if (exception != nullptr || array == nullptr || !jsc_value_is_array(array)) std::abort();
    g_autoptr(JSCValue) length = jsc_value_object_get_property(array, "length");
    if (jsc_value_to_int32(length) != 1) std::abort();
    g_autoptr(JSCValue) value = jsc_value_object_get_property_at_index(array, 0);
    if (!jsc_value_is_string(value)) std::abort();
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    gsize got = 0;
    const void* back = g_bytes_get_data(bytes, &got);
    // The bytes come back without the terminating zero.
    if (got != input.size() || (got != 0 && std::memcmp(back, input.data(), got) != 0)) std::abort();
    jsc_context_clear_exception(context);
    return 0;
}
