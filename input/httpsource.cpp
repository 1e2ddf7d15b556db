// A track source's reader for http:// and https:// addresses: libcurl on the
// reader thread, writing into the ring. Everything a server sends is bounded:
// the headers, the ICY metadata blocks and the ring; nothing is kept beyond
// them, nothing is written to disk, and a stop ends the transfer from
// libcurl's progress callback or the wait for room.
#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "input/curllibrary.h"
#include "input/limits.h"
#include "input/printablename.h"
#include "input/sourcestate.h"

namespace
{
// Only these, also after a redirect.
constexpr const char* schemes = "http,https";

struct Transfer
{
	Transfer(TrackSource::Shared& shared, const CurlLibrary& calls, CURL* curl) : shared(shared), calls(calls), curl(curl)
	{
	}

	TrackSource::Shared& shared;
	const CurlLibrary& calls;
	CURL* curl;
	std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
	size_t headerBytes = 0;
	long metaInterval = 0; // audio bytes between metadata blocks; 0: none
	std::string contentType, station;
	bool opened = false;

	// The ICY metadata state: audio bytes until the next block, and the block.
	long untilMeta = 0;
	size_t metaWanted = 0; // 0: the length byte comes next
	size_t metaHave = 0;
	char meta[icyMetaLimit];
	bool inMeta = false;
};

// A header's value when its name is `name` (without the colon), or null.
const char* headerValue(const std::string& line, const char* name)
{
	const size_t n = std::strlen(name);
	if (line.size() <= n || strncasecmp(line.c_str(), name, n) != 0 || line[n] != ':')
		return nullptr;
	const char* value = line.c_str() + n + 1;
	while (*value == ' ' || *value == '\t')
		++value;
	return value;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
	Transfer& t = *static_cast<Transfer*>(user);
	const size_t n = size * count;
	std::string line(data, n);
	// A new answer (after a redirect, or an interim 1xx) starts afresh.
	if (strncasecmp(line.c_str(), "HTTP/", 5) == 0 || strncasecmp(line.c_str(), "ICY ", 4) == 0)
	{
		t.headerBytes = 0;
		t.metaInterval = 0;
		t.contentType.clear();
		t.station.clear();
	}
	t.headerBytes += n;
	if (t.headerBytes > httpHeaderLimit)
		return 0;
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
	if (const char* value = headerValue(line, "content-type"))
		t.contentType = printableName(value).substr(0, 100);
	else if (const char* value = headerValue(line, "icy-name"))
		t.station = printableName(value);
	else if (const char* value = headerValue(line, "icy-metaint"))
	{
		char* rest = nullptr;
		const long interval = std::strtol(value, &rest, 10);
		t.metaInterval = interval > 0 && rest != value ? interval : 0;
	}
	return n;
}

// The first audio: the final answer's headers are known.
void publishOpen(Transfer& t)
{
	t.opened = true;
	curl_off_t length = -1;
	t.calls.easyGetinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
	// Metadata inside the body, or a length a long cannot hold: a stream of
	// no length.
	if (t.metaInterval > 0 || length < 0 || length > LONG_MAX)
		length = -1;
	t.untilMeta = t.metaInterval;
	std::lock_guard<std::mutex> held(t.shared.lock);
	t.shared.contentType = t.contentType;
	t.shared.station = t.station;
	// The name is shown with the first audio.
	if (!t.station.empty())
		t.shared.changeTitleLocked("");
	t.shared.publishOpenLocked(length, false);
}

// "StreamTitle='Artist - Title';StreamUrl='...';" gives "Artist - Title".
void takeMeta(Transfer& t)
{
	const std::string block(t.meta, strnlen(t.meta, t.metaHave));
	const std::string key = "StreamTitle='";
	const size_t from = block.find(key);
	if (from == std::string::npos)
		return;
	const size_t start = from + key.size();
	size_t stop = block.find("';", start);
	if (stop == std::string::npos)
		stop = block.rfind('\'');
	if (stop == std::string::npos || stop < start)
		return;
	const std::string title = printableName(block.substr(start, stop - start));
	std::lock_guard<std::mutex> held(t.shared.lock);
	if (title != t.shared.title)
		t.shared.changeTitleLocked(title);
}

// Audio into the ring, waiting for room: false on stop.
bool pushAudio(Transfer& t, const unsigned char* bytes, size_t n)
{
	std::unique_lock<std::mutex> held(t.shared.lock);
	if (!t.shared.waitRoomLocked(held, static_cast<long long>(n)))
		return false;
	t.shared.appendLocked(bytes, n);
	return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
	Transfer& t = *static_cast<Transfer*>(user);
	const size_t n = size * count;
	if (!t.opened)
		publishOpen(t);
	const unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
	size_t left = n;
	while (left > 0)
	{
		if (t.metaInterval == 0)
			return pushAudio(t, bytes, left) ? n : 0;
		if (t.inMeta)
		{
			if (t.metaWanted == 0)
			{
				// The length byte counts blocks of 16 bytes.
				t.metaWanted = static_cast<size_t>(*bytes++) * 16;
				--left;
				t.metaHave = 0;
			}
			const size_t take = std::min(left, t.metaWanted - t.metaHave);
			std::memcpy(t.meta + t.metaHave, bytes, take);
			t.metaHave += take;
			bytes += take;
			left -= take;
			if (t.metaHave == t.metaWanted)
			{
				takeMeta(t);
				t.inMeta = false;
				t.metaWanted = 0;
				t.untilMeta = t.metaInterval;
			}
			continue;
		}
		const size_t take = std::min(left, static_cast<size_t>(t.untilMeta));
		if (!pushAudio(t, bytes, take))
			return 0;
		bytes += take;
		left -= take;
		t.untilMeta -= static_cast<long>(take);
		if (t.untilMeta == 0)
			t.inMeta = true;
	}
	return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	Transfer& t = *static_cast<Transfer*>(user);
	if (t.shared.stopped())
		return 1;
	// Headers that drip in, or none at all: no audio within the time.
	return !t.opened && std::chrono::steady_clock::now() - t.started > std::chrono::seconds(httpSilenceSeconds);
}
} // namespace

void readAddress(const std::shared_ptr<TrackSource::Shared>& shared, const std::string& address)
{
	std::string failure = "libcurl could not start";
	const CurlLibrary* c = curlLibrary(failure);
	CURL* curl = c ? c->easyInit() : nullptr;
	if (!curl)
	{
		std::lock_guard<std::mutex> held(shared->lock);
		shared->failOpenLocked(failure);
		return;
	}
	Transfer t(*shared, *c, curl);
	curl_slist* headers = c->slistAppend(nullptr, "Icy-MetaData: 1");
	c->easySetopt(curl, CURLOPT_URL, address.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
	c->easySetopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
	c->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
#else
	c->easySetopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
	c->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
	c->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
	c->easySetopt(curl, CURLOPT_MAXREDIRS, httpRedirectLimit);
	c->easySetopt(curl, CURLOPT_FAILONERROR, 1L);
	c->easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
	c->easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
	c->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
	c->easySetopt(curl, CURLOPT_CONNECTTIMEOUT, httpSilenceSeconds);
	// A stream slower than the slowest audio for that long has dropped.
	c->easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, httpLowSpeed);
	c->easySetopt(curl, CURLOPT_LOW_SPEED_TIME, httpSilenceSeconds);
	c->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
	c->easySetopt(curl, CURLOPT_USERAGENT, "vovedadav");
	c->easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
	c->easySetopt(curl, CURLOPT_HEADERDATA, &t);
	c->easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
	c->easySetopt(curl, CURLOPT_WRITEDATA, &t);
	c->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
	c->easySetopt(curl, CURLOPT_XFERINFODATA, &t);
	c->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
	const CURLcode result = c->easyPerform(curl);
	long status = 0;
	c->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
	c->slistFreeAll(headers);
	c->easyCleanup(curl);

	std::lock_guard<std::mutex> held(shared->lock);
	if (shared->open == TrackSource::Shared::Open::pending)
	{
		std::string why = c->easyStrerror(result);
		if (result == CURLE_HTTP_RETURNED_ERROR)
			why = "HTTP " + std::to_string(status);
		else if (result == CURLE_OK)
			why = "no audio";
		else if (result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_OPERATION_TIMEDOUT)
			// libcurl's own limits (connecting, the low speed) run out at the
			// same time as the callback's; whichever is seen first, nothing came.
			why = "no audio within " + std::to_string(httpSilenceSeconds) + " s";
		shared->failOpenLocked(why);
	}
	else
		shared->finishLocked(result == CURLE_OK ? 0 : EIO);
}
