// The HTTPS server with a certificate nobody trusts, through libcurl (the
// system's here, the sysroot's over mbed TLS in the box's build): refused by
// default, served when its certificate is trusted; only HTTP(S) in the box's.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/tls_server.h"

namespace
{
struct Fetched
{
	CURLcode code;
	std::string body;
	std::string type;
};

Fetched fetch(const std::string& url, const std::string& caFile = "")
{
	Fetched result{CURLE_OK, "", ""};
	CURL* curl = curl_easy_init();
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
	curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
	curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* body) {
		static_cast<std::string*>(body)->append(data, size * n);
		return size * n;
	});
	if (!caFile.empty())
		curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
	result.code = curl_easy_perform(curl);
	const char* type = nullptr;
	if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
		result.type = type;
	curl_easy_cleanup(curl);
	return result;
}
} // namespace

TEST(TlsServer, IsRefusedUnlessItsCertificateIsTrusted)
{
	TlsServer server;
	const std::string audio(20000, '\x55');
	server.addFile("/radio.mp3", audio, "audio/mpeg");

	const Fetched refused = fetch(server.url("/radio.mp3"));
	EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);
	EXPECT_EQ(refused.body, "");

	const Fetched trusted = fetch(server.url("/radio.mp3"), server.certificate());
	ASSERT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
	EXPECT_EQ(trusted.type, "audio/mpeg");
	EXPECT_EQ(trusted.body, audio);
}

#if VOVE_BOX_LIBCURL
// The box's libcurl speaks HTTP and HTTPS alone.
TEST(TlsServer, TheBoxLibcurlKnowsNoOtherScheme)
{
	const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
	std::vector<std::string> protocols;
	for (const char* const* p = info->protocols; *p; ++p)
		protocols.push_back(*p);
	EXPECT_EQ(protocols, (std::vector<std::string>{"http", "https"}));
	EXPECT_EQ(fetch("file:///etc/hostname").code, CURLE_UNSUPPORTED_PROTOCOL);
	EXPECT_EQ(fetch("ftp://127.0.0.1:9/x.mp3").code, CURLE_UNSUPPORTED_PROTOCOL);
}
#endif
