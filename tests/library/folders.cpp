#include "library/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

std::vector<std::string> yieldOrder(const std::string& dir)
{
	std::vector<std::string> names;
	DIR* d = opendir(dir.c_str());
	if (!d)
		return names;
	while (const dirent* e = readdir(d))
	{
		const std::string name = e->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	closedir(d);
	return names;
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
	std::sort(names.begin(), names.end());
	return names;
}

namespace
{
// Runs fn in a forked child once `prepare` has returned "" there (else its
// text, a reason starting with "!", is the result); returns what fn returned.
std::string inChild(const std::function<std::string()>& prepare, const std::function<std::string()>& fn)
{
	int out[2];
	if (pipe(out) != 0)
		return "!pipe";
	const pid_t pid = fork();
	if (pid == 0)
	{
		close(out[0]);
		std::string result = prepare();
		if (result.empty())
			result = fn();
		const char* p = result.data();
		size_t left = result.size();
		while (left > 0)
		{
			const ssize_t n = write(out[1], p, left);
			if (n <= 0)
				break;
			p += n;
			left -= static_cast<size_t>(n);
		}
		_exit(0);
	}
	close(out[1]);
	std::string result;
	char buffer[4096];
	ssize_t n;
	while ((n = read(out[0], buffer, sizeof buffer)) > 0)
		result.append(buffer, static_cast<size_t>(n));
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return "!child failed";
	return result;
}
} // namespace

std::string asNobody(const std::function<std::string()>& fn)
{
	const passwd* nobody = getpwnam("nobody");
	if (!nobody)
		return "!no user nobody";
	const uid_t uid = nobody->pw_uid;
	const gid_t gid = nobody->pw_gid;
	return inChild(
	    [&] {
		    const bool dropped = setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
		    return std::string(dropped ? "" : "!cannot become nobody");
	    },
	    fn);
}

std::string withoutOverride(const std::function<std::string()>& fn)
{
	return inChild(
	    [] {
		    const std::string failed = "!cannot give up the rights to others' files";
		    // Out of the bounding set, so that the programs it starts do not
		    // get them back at their exec; then out of its own sets.
		    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
			    if (prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0)
				    return failed;
		    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
		    __user_cap_data_struct sets[2] = {};
		    if (syscall(SYS_capget, &header, sets) != 0)
			    return failed;
		    const unsigned rights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
		    sets[0].effective &= ~rights;
		    sets[0].permitted &= ~rights;
		    sets[0].inheritable &= ~rights;
		    return std::string(syscall(SYS_capset, &header, sets) == 0 ? "" : failed);
	    },
	    fn);
}

bool giveToNobody(const std::string& path, mode_t mode)
{
	return chown(path.c_str(), 65534, 65534) == 0 && chmod(path.c_str(), mode) == 0;
}

std::string withRootAt(const std::string& dir, const std::function<std::string()>& fn)
{
	return inChild(
	    [&] { return std::string(chroot(dir.c_str()) == 0 && chdir("/") == 0 ? "" : "!cannot make " + dir + " the root"); },
	    fn);
}

void becomeNobody()
{
	if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
		_exit(3);
}

std::string debugOutputAsNobody(const TempDir& tmp, const std::function<void()>& fn)
{
	const std::string errors = tmp / "stderr";
	const pid_t pid = fork();
	if (pid == 0)
	{
		const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(fd, 2);
		becomeNobody();
		fn();
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	return readFile(errors);
}

size_t linesWith(const std::string& text, const std::string& part)
{
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		++count;
	return count;
}

void buildTree(const TempDir& tmp, const std::string& root, const std::vector<std::string>& entries)
{
	for (const std::string& entry : entries)
	{
		const size_t arrow = entry.find("->");
		const size_t equals = entry.find('=');
		if (!entry.empty() && entry.back() == '/')
			tmp.mkdir(root + "/" + entry);
		else if (arrow != std::string::npos)
		{
			const std::string name = root + "/" + entry.substr(0, arrow);
			const size_t slash = name.rfind('/');
			tmp.mkdir(name.substr(0, slash));
			EXPECT_EQ(symlink(entry.substr(arrow + 2).c_str(), (tmp / name).c_str()), 0) << entry;
		}
		else if (equals != std::string::npos)
			tmp.write(root + "/" + entry.substr(0, equals), entry.substr(equals + 1));
		else
			tmp.write(root + "/" + entry);
	}
}
