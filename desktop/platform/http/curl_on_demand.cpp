// The libcurl functions the HTTP client calls, loading libcurl on the first call. The
// launcher needs HTTP only for Play and for sending a report; linked the usual way,
// libcurl and the TLS, Kerberos and LDAP libraries it depends on would be loaded and
// relocated at every start, before the window shows. Programs that take this in place of
// libcurl (see CMakeLists.txt) load it when the first request is made.
//
// When libcurl cannot be loaded, every call fails the way libcurl fails when it cannot
// start, so a request ends with an error and the program goes on.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Curl {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    curl_version_info_data* (*version_info)(CURLversion) = nullptr;
    bool loaded = false;
};

template <class Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Curl& curl() {
    static Curl functions;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: handles and callbacks live as long as the program.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        Curl found;
        found.loaded = find(library, "curl_global_init", found.global_init) &&
                       find(library, "curl_easy_init", found.easy_init) &&
                       find(library, "curl_easy_cleanup", found.easy_cleanup) &&
                       find(library, "curl_easy_perform", found.easy_perform) &&
                       find(library, "curl_easy_setopt", found.easy_setopt) &&
                       find(library, "curl_easy_getinfo", found.easy_getinfo) &&
                       find(library, "curl_easy_strerror", found.easy_strerror) &&
                       find(library, "curl_slist_append", found.slist_append) &&
                       find(library, "curl_slist_free_all", found.slist_free_all) &&
                       find(library, "curl_version_info", found.version_info);
        if (found.loaded) functions = found;
    });
    return functions;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded) curl().easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

// The value is passed on with the type its option takes, which the option's number tells.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(values, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(values, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        result = curl().easy_setopt(handle, option, va_arg(values, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl().easy_setopt(handle, option, va_arg(values, curl_off_t));
    } else {
        result = curl().easy_setopt(handle, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

// Every kind of information is given back through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = curl().easy_getinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "The HTTP library (libcurl.so.4) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded) curl().slist_free_all(list);
}

curl_version_info_data* curl_version_info(CURLversion version) {
    return curl().loaded ? curl().version_info(version) : nullptr;
}

}  // extern "C"
