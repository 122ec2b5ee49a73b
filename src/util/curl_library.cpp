/*
 * Opens libcurl at run time and fills a table of function pointers that callers use in place of
 * linked functions. The outcome of the first curlLibrary call is kept, failure included, so a
 * library that could not be loaded is not tried again until the program restarts.
 */
#include "util/curl_library.hpp"

#include <dlfcn.h>

#include "util/log.hpp"

namespace mv::http {

namespace {

// Debian's runtime package of the library the program is built against.
constexpr const char* kCurlSoname = "libcurl.so.4";

// F is taken from the table member, so the cast relies on the signature declared there; dlsym
// checks the name alone.
template <class F>
bool resolve(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    if (slot == nullptr) logLine("[HTTP] {} lacks {}", kCurlSoname, name);
    return slot != nullptr;
}

Result<const CurlLibrary*> load() {
    static CurlLibrary table{};
    // RTLD_NOW makes unresolved functions fail here, not in the middle of a transfer; RTLD_LOCAL
    // keeps libcurl's symbols out of the lookup for libraries loaded later.
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        logLine("[HTTP] cannot load {}: {}", kCurlSoname, why != nullptr ? why : "unknown error");
        return fail("request failed: HTTP library not available");
    }
    // Stops at the first missing function, so the log names just that one.
    const bool complete =
        resolve(handle, "curl_global_init", table.global_init) && resolve(handle, "curl_easy_init", table.easy_init) &&
        resolve(handle, "curl_easy_setopt", table.easy_setopt) &&
        resolve(handle, "curl_easy_perform", table.easy_perform) &&
        resolve(handle, "curl_easy_getinfo", table.easy_getinfo) &&
        resolve(handle, "curl_easy_cleanup", table.easy_cleanup) &&
        resolve(handle, "curl_easy_strerror", table.easy_strerror) &&
        resolve(handle, "curl_slist_append", table.slist_append) &&
        resolve(handle, "curl_slist_free_all", table.slist_free_all) &&
        resolve(handle, "curl_mime_init", table.mime_init) && resolve(handle, "curl_mime_addpart", table.mime_addpart) &&
        resolve(handle, "curl_mime_name", table.mime_name) && resolve(handle, "curl_mime_data", table.mime_data) &&
        resolve(handle, "curl_mime_data_cb", table.mime_data_cb) &&
        resolve(handle, "curl_mime_filename", table.mime_filename) &&
        resolve(handle, "curl_mime_type", table.mime_type) && resolve(handle, "curl_mime_free", table.mime_free);
    if (!complete) return fail("request failed: HTTP library not usable");
    // Once, before any transfer; the library stays loaded for the life of the process.
    if (table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("request failed: HTTP library not usable");
    // Points at the static table, so it stays valid after this function returns.
    return &table;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
    // Loaded by the first caller; the others wait for it (a function's static is made once).
    static const Result<const CurlLibrary*> loaded = load();
    return loaded;
}

}  // namespace mv::http
