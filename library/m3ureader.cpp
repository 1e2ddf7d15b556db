// Reading an M3U playlist into records.
#include "library/m3ureader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/opener.h"

namespace
{
// The playlist's lines as fgets with a 256-byte buffer gives them: up to and
// with the next line feed, at most 255 bytes.
class LineReader
{
public:
	explicit LineReader(int fd) : fd(fd) {}

	// The next piece in `line`; false at the end of the file or on a read error.
	bool next(std::string& line)
	{
		line.clear();
		while (line.size() < maxPiece)
		{
			if (start == end && !fill())
				return !line.empty();
			const size_t want = std::min(end - start, maxPiece - line.size());
			const char* from = buffer + start;
			const void* feed = std::memchr(from, '\n', want);
			const size_t take = feed ? static_cast<const char*>(feed) - from + 1 : want;
			line.append(from, take);
			start += take;
			if (feed)
				break;
		}
		return true;
	}

	size_t bytesRead() const { return total; }

private:
	static constexpr size_t maxPiece = 255;

	bool fill()
	{
		for (;;)
		{
			const ssize_t got = read(fd, buffer, sizeof buffer);
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0)
				return false; // the end, or an error: the entries so far stand
			start = 0;
			end = static_cast<size_t>(got);
			total += end;
			return true;
		}
	}

	int fd;
	char buffer[16384];
	size_t start = 0, end = 0, total = 0;
};

// Reads the entries of the open playlist; false, with `why`, once it holds more
// than the limits allow.
bool readEntries(int fd, std::vector<CMP3>& entries, NameStore& names, std::string& why)
{
	LineReader reader(fd);
	std::string line;
	size_t count = 0;
	while (reader.next(line))
	{
		if (reader.bytesRead() > m3uByteLimit)
		{
			why = "is larger than " + std::to_string(m3uByteLimit >> 20) + " MiB";
			return false;
		}
		if (line[0] == '#')
			continue;
		size_t length = strnlen(line.data(), line.size());
		if (length > 0 && line[length - 1] == '\n')
			--length;
		if (length > 0 && line[length - 1] == '\r')
			--length;
		if (length == 0)
			continue;
		if (++count > m3uEntryLimit)
		{
			why = "holds more than " + std::to_string(m3uEntryLimit) + " entries";
			return false;
		}
		entries.push_back(CMP3{names.add(std::string_view(line.data(), length))});
	}
	return true;
}
} // namespace

bool readM3U(const char* fileName, std::vector<CMP3>& entries, NameStore& names, std::string* why)
{
	std::string reason;
	const size_t before = entries.size();
	// Opened and refused, or not opened at all: only the first has a reason.
	const int fd = openRegularFile(fileName, &reason);
	if (fd >= 0)
	{
		const bool read = readEntries(fd, entries, names, reason);
		close(fd);
		if (read)
			return true;
	}
	entries.resize(before);
	if (why)
		*why = reason;
	return false;
}
