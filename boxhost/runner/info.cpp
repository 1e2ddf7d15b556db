/*
 * Looks up one key in a text file of key=value lines: readHead() loads the start of the file, and
 * getInfo() walks over it line by line and returns the value of the first match, or an empty
 * string.
 */
#include "einfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
// The first infoFileLimit bytes of a regular file; empty for anything else.
std::string readHead(const char* file)
{
	std::string bytes;
	// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the fstat() check
	// then turns away.
	const int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return bytes;
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
	{
		bytes.resize(infoFileLimit);
		size_t have = 0;
		ssize_t got;
		while (have < bytes.size() && (got = read(fd, &bytes[have], bytes.size() - have)) != 0)
		{
			if (got < 0 && errno == EINTR)
				continue;
			if (got < 0)
				break;
			have += static_cast<size_t>(got);
		}
		bytes.resize(have);
	}
	close(fd);
	return bytes;
}
} // namespace

eString getInfo(const char* file, const char* key)
{
	if (!file || !key)
		return eString();
	const std::string bytes = readHead(file);
	const std::string prefix = std::string(key) + "=";
	for (size_t start = 0; start < bytes.size();)
	{
		size_t end = bytes.find('\n', start);
		const size_t next = end == std::string::npos ? bytes.size() : end + 1;
		if (end == std::string::npos)
			end = bytes.size();
		// The prefix includes the equals sign, so key "a" does not match "ab=1".
		if (bytes.compare(start, prefix.size(), prefix) == 0 && end - start >= prefix.size())
		{
			std::string value = bytes.substr(start + prefix.size(), end - start - prefix.size());
			if (!value.empty() && value.back() == '\r')
				value.pop_back();
			return eString(std::move(value));
		}
		start = next;
	}
	return eString();
}
