#pragma once
// libcurl, loaded with the first address: a box that plays only files never
// maps it, nor the TLS libraries it brings (about 5 MiB resident).
#include <curl/curl.h>

#include <string>

struct CurlLibrary
{
	decltype(&curl_easy_init) easyInit;
	decltype(&curl_easy_setopt) easySetopt;
	decltype(&curl_easy_getinfo) easyGetinfo;
	decltype(&curl_easy_perform) easyPerform;
	decltype(&curl_easy_cleanup) easyCleanup;
	decltype(&curl_easy_strerror) easyStrerror;
	decltype(&curl_slist_append) slistAppend;
	decltype(&curl_slist_free_all) slistFreeAll;
};

// The library, loaded and set up once for the process; null when it cannot
// be loaded, and then `why` says what failed.
const CurlLibrary* curlLibrary(std::string& why);
