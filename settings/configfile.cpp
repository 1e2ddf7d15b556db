// The settings file's location and its safe writer.
#include "settings/configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edebug.h"

const char* configFile()
{
	const char* moved = std::getenv("VOVEDADAV_CONFIG");
	return moved && *moved ? moved : "/var/tuxbox/config/deruzader.oriv";
}

namespace
{
// The file that a save replaces: the target of a symbolic link, so the link
// stays a link; the name itself when there is no file yet.
eString replacedFile(const char* file)
{
	char resolved[PATH_MAX];
	if (realpath(file, resolved))
		return resolved;
	return file;
}

// Writes the three lines to a new file created beside `target` and fsyncs it.
// Returns the errno of the failing step, 0 on success; on success `tempName`
// names the written file.
int writeTemporary(const eString& target, eString& tempName, const char* random, const char* background,
                   const eString& path)
{
	tempName = target + ".XXXXXX";
	const int fd = mkstemp(tempName.data());
	if (fd < 0)
	{
		const int error = errno;
		tempName.clear();
		return error;
	}
	// Keep the old file's permissions; a first save gets the usual 0644.
	struct stat old;
	fchmod(fd, stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

	FILE* out = fdopen(fd, "w");
	if (!out)
	{
		const int error = errno;
		close(fd);
		return error;
	}
	int error = 0;
	if (fprintf(out, "random=%s\nbackground=%s\npath=%s\n", random, background, path.c_str()) < 0 ||
	    fflush(out) != 0 || fsync(fileno(out)) != 0)
		error = errno ? errno : EIO;
	if (fclose(out) != 0 && error == 0)
		error = errno ? errno : EIO;
	return error;
}

// Makes a finished rename survive a power cut; failing here loses nothing.
void syncDirectoryOf(const eString& file)
{
	const size_t slash = file.rfind('/');
	const eString dir = slash == eString::npos ? eString(".") : slash == 0 ? eString("/") : file.substr(0, slash);
	const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd >= 0)
	{
		fsync(fd);
		close(fd);
	}
}
} // namespace

bool writeConfigFile(const char* file, bool random, bool background, const eString& path, std::string* why)
{
	// A line end in the path would split its line and could add keys.
	if (path.find_first_of("\r\n") != eString::npos)
	{
		eDebug("settings not saved: the path holds a line end");
		if (why)
			*why = "the path holds a line end";
		return false;
	}

	const eString target = replacedFile(file);
	eString tempName;
	errno = 0;
	int error = writeTemporary(target, tempName, random ? "1" : "0", background ? "1" : "0", path);
	if (error == 0 && rename(tempName.c_str(), target.c_str()) != 0)
		error = errno;
	if (error != 0)
	{
		if (!tempName.empty())
			unlink(tempName.c_str());
		eDebug("settings not saved to %s: %s", file, strerror(error));
		if (why)
			*why = strerror(error);
		return false;
	}
	syncDirectoryOf(target);
	return true;
}
