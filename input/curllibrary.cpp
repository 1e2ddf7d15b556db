/*
 * Resolves libcurl's functions at run time on the first call and hands every caller the same table
 * of pointers. The table is given out only once each symbol was found and curl's global setup
 * succeeded. After a failure the stored reason is copied out on every call, with no second
 * attempt.
 */
#include "input/curllibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace
{
template <typename Call>
bool find(void* library, const char* name, Call& call)
{
	call = reinterpret_cast<Call>(dlsym(library, name));
	return call != nullptr;
}
} // namespace

const CurlLibrary* curlLibrary(std::string& why)
{
	static std::once_flag loaded;
	static CurlLibrary calls;
	static const CurlLibrary* ready = nullptr;
	static std::string failure;
	std::call_once(loaded, [] {
		// Kept for the process: curl's global state lives in it.
		void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
		decltype(&curl_global_init) globalInit = nullptr;
		if (!library || !find(library, "curl_global_init", globalInit) ||
		    !find(library, "curl_easy_init", calls.easyInit) || !find(library, "curl_easy_setopt", calls.easySetopt) ||
		    !find(library, "curl_easy_getinfo", calls.easyGetinfo) ||
		    !find(library, "curl_easy_perform", calls.easyPerform) ||
		    !find(library, "curl_easy_cleanup", calls.easyCleanup) ||
		    !find(library, "curl_easy_strerror", calls.easyStrerror) ||
		    !find(library, "curl_slist_append", calls.slistAppend) ||
		    !find(library, "curl_slist_free_all", calls.slistFreeAll))
		{
			// Fetched once into a variable: dlerror clears the error it returns, and it may give
			// null.
			const char* error = dlerror();
			failure = std::string("libcurl could not be loaded") + (error ? std::string(": ") + error : "");
			return;
		}
		if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
		{
			failure = "libcurl could not start";
			return;
		}
		// Set last, so a partly filled table is never returned.
		ready = &calls;
	});
	if (!ready)
		why = failure;
	return ready;
}
