// The settings file's location, its check before reading and its safe writer.
#include "settings/configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "edebug.h"
#include "einfo.h"
#include "input/opener.h"
#include "input/printablename.h"

const char* configFile()
{
	const char* moved = std::getenv("VOVEDADAV_CONFIG");
	return moved && *moved ? moved : "/var/tuxbox/config/deruzader.oriv";
}

namespace
{
// The node a save writes: the name itself, or what its chain of symbolic
// links ends at (which need not exist yet).
struct Target
{
	eString name;
	bool exists = false;
	struct stat st = {};
	int error = 0; // errno of a failed lookup; ELOOP for a looping link
};

eString folderOf(const eString& file)
{
	const size_t slash = file.rfind('/');
	return slash == eString::npos ? eString(".") : slash == 0 ? eString("/") : file.substr(0, slash);
}

Target followLinks(const char* file)
{
	// As many links as the kernel follows before it reports a loop.
	constexpr int maxLinks = 40;
	Target target;
	target.name = file;
	for (int links = 0;; ++links)
	{
		if (lstat(target.name.c_str(), &target.st) != 0)
		{
			if (errno != ENOENT)
				target.error = errno;
			return target;
		}
		if (!S_ISLNK(target.st.st_mode))
		{
			target.exists = true;
			return target;
		}
		if (links == maxLinks)
		{
			target.error = ELOOP;
			return target;
		}
		char next[4096];
		const ssize_t size = readlink(target.name.c_str(), next, sizeof next - 1);
		if (size < 0)
		{
			target.error = errno;
			return target;
		}
		next[size] = '\0';
		target.name = next[0] == '/' ? eString(next) : folderOf(target.name) + "/" + next;
	}
}

bool writeAll(int fd, std::string_view bytes, off_t offset)
{
	for (size_t done = 0; done < bytes.size();)
	{
		const ssize_t wrote = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
		if (wrote < 0 && errno == EINTR)
			continue;
		if (wrote <= 0)
		{
			if (wrote == 0)
				errno = EIO;
			return false;
		}
		done += static_cast<size_t>(wrote);
	}
	return true;
}

// Writes the bytes to a new file created beside the target, fsyncs it and
// renames it over the target. Returns the errno of the failing step, 0 on
// success; the new file is gone again after a failure.
int replaceBeside(const Target& target, const eString& bytes)
{
	eString tempName = target.name + ".XXXXXX";
	const int fd = mkostemp(tempName.data(), O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat made;
	const bool madeKnown = fstat(fd, &made) == 0;
	// Keep the old file's permissions and owner; a first save gets the usual 0644.
	fchmod(fd, target.exists ? (target.st.st_mode & 07777) : 0644);
	if (target.exists)
		(void)!fchown(fd, target.st.st_uid, target.st.st_gid);
	int error = 0;
	if (!writeAll(fd, bytes, 0) || fsync(fd) != 0)
		error = errno;
	if (close(fd) != 0 && error == 0)
		error = errno;
	if (error == 0 && rename(tempName.c_str(), target.name.c_str()) != 0)
		error = errno;
	if (error != 0)
	{
		// Only the file mkostemp created above, never the user's: the name is
		// removed only while it still is that file.
		struct stat now;
		if (madeKnown && lstat(tempName.c_str(), &now) == 0 && now.st_dev == made.st_dev &&
		    now.st_ino == made.st_ino)
			unlink(tempName.c_str());
		return error;
	}
	// Makes the rename survive a power cut; failing here loses nothing.
	const int dir = open(folderOf(target.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir >= 0)
	{
		fsync(dir);
		close(dir);
	}
	return 0;
}

// Writes what goes beyond the file's old end and syncs it; on failure cuts
// the file back to that end. So a full disk fails before one old byte is
// overwritten, without fallocate, which the box's kernel may not have.
int growFirst(int fd, std::string_view bytes, off_t oldSize)
{
	if (bytes.size() <= static_cast<size_t>(oldSize))
		return 0;
	if (writeAll(fd, bytes.substr(static_cast<size_t>(oldSize)), oldSize) && fsync(fd) == 0)
		return 0;
	const int error = errno;
	(void)!ftruncate(fd, oldSize);
	return error;
}

// Rewrites the existing file itself, as a plain write would, for a folder that
// takes no new file.
int rewriteInPlace(const Target& target, const eString& bytes)
{
	const int fd = open(target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	int error = 0;
	if (fstat(fd, &st) != 0)
		error = errno;
	else if (st.st_ino != target.st.st_ino || st.st_dev != target.st.st_dev || !S_ISREG(st.st_mode))
		error = EAGAIN; // replaced under our feet: touch nothing
	else if ((error = growFirst(fd, bytes, st.st_size)) != 0)
	{
	}
	else if (!writeAll(fd, std::string_view(bytes).substr(0, static_cast<size_t>(st.st_size)), 0) ||
	         ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0)
		error = errno;
	if (close(fd) != 0 && error == 0)
		error = errno;
	return error;
}

bool refuse(const char* file, const std::string& reason, std::string* why)
{
	eDebug("settings not saved to %s: %s", printableName(file).c_str(), reason.c_str());
	if (why)
		*why = reason;
	return false;
}
} // namespace

bool configFileReadable(const char* file)
{
	std::string refusal;
	const int fd = openRegularFile(file, &refusal);
	if (fd < 0)
	{
		if (!refusal.empty())
			eDebug("settings: %s %s, not a settings file; the defaults are used", printableName(file).c_str(),
			       refusal.c_str());
		else if (errno != ENOENT)
			eDebug("settings: cannot read %s (%s); the defaults are used", printableName(file).c_str(),
			       strerror(errno));
		return false;
	}
	struct stat st;
	const bool measured = fstat(fd, &st) == 0;
	close(fd);
	if (!measured)
		return false;
	if (static_cast<unsigned long long>(st.st_size) > infoFileLimit)
		eDebug("settings: %s is larger than %zu bytes; only its start is read", printableName(file).c_str(),
		       infoFileLimit);
	return true;
}

bool writeConfigFile(const char* file, bool random, bool background, const eString& path, std::string* why)
{
	// A line end in the path would split its line and could add keys.
	if (path.find_first_of("\r\n") != eString::npos)
		return refuse(file, "the path holds a line end", why);

	const Target target = followLinks(file);
	if (target.error == ELOOP)
		return refuse(file, "the settings file is a symbolic link that loops", why);
	if (target.error != 0)
		return refuse(file, strerror(target.error), why);
	if (target.exists && !S_ISREG(target.st.st_mode))
		return refuse(file, printableName(target.name.c_str()) + " is " + nodeKind(target.st.st_mode) +
		                        ", not a settings file; it was left alone",
		              why);
	if (target.exists)
	{
		const int fd = openRegularFile(target.name.c_str());
		if (fd >= 0)
			close(fd);
		else
			eDebug("settings: the old file %s could not be read (%s); this save replaces it",
			       printableName(target.name.c_str()).c_str(),
			       strerror(errno));
	}

	eString bytes;
	bytes.sprintf("random=%s\nbackground=%s\npath=%s\n", random ? "1" : "0", background ? "1" : "0", path.c_str());
	int error = replaceBeside(target, bytes);
	if (target.exists && (error == EACCES || error == EPERM))
		error = rewriteInPlace(target, bytes);
	if (error != 0)
		return refuse(file, strerror(error), why);
	return true;
}
