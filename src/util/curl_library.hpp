// libcurl, loaded on the first outside call instead of at start: it brings two dozen libraries of its
// own (TLS, Kerberos, LDAP, IDN, compression), and mapping them before the first answer was most of
// the program's start-up time. The HTTP client reaches libcurl only through this table.
#pragma once

#include <curl/curl.h>

#include "util/result.hpp"

namespace mv::http {

struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* curl);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    curl_mime* (*mime_init)(CURL* curl);
    curl_mimepart* (*mime_addpart)(curl_mime* mime);
    CURLcode (*mime_name)(curl_mimepart* part, const char* name);
    CURLcode (*mime_data)(curl_mimepart* part, const char* data, size_t size);
    CURLcode (*mime_data_cb)(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                             curl_seek_callback seek, curl_free_callback free, void* user);
    CURLcode (*mime_filename)(curl_mimepart* part, const char* name);
    CURLcode (*mime_type)(curl_mimepart* part, const char* type);
    void (*mime_free)(curl_mime* mime);
};

// The library's table, loaded and globally initialised once (thread-safe); an error when libcurl is
// missing or too old (the reason goes to the log once).
Result<const CurlLibrary*> curlLibrary();

}  // namespace mv::http
