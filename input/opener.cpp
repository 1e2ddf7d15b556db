/*
 * Opens a path and judges the resulting descriptor, not the path, so the node checked is the node
 * later read.
 */
#include "input/opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int openRegularFile(const char* path, std::string* refusal)
{
	if (refusal)
		refusal->clear();
	// Non-blocking, so that opening a FIFO does not wait for a writer.
	const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0)
	{
		// close() may overwrite errno, so fstat's error is put back for the caller.
		const int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	if (!S_ISREG(st.st_mode))
	{
		close(fd);
		if (refusal)
			*refusal = std::string("is ") + nodeKind(st.st_mode);
		errno = EINVAL;
		return -1;
	}
	// Only the open needed O_NONBLOCK; the other status flags are kept.
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	return fd;
}

const char* nodeKind(unsigned int mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "not a regular file";
}
