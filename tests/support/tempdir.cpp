/*
 * Gives a test a folder of its own, fills it with the files and folders asked for, and removes the
 * whole tree when the object goes.
 */
#include "support/tempdir.h"

#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

TempDir::TempDir()
{
	const char* base = std::getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/vove-test-XXXXXX";
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("mkdtemp failed");
	dir = pattern;
	// Tests drop privileges for some checks; the user nobody must reach the tree.
	chmod(dir.c_str(), 0755);
}

TempDir::~TempDir()
{
	nftw(
	    dir.c_str(),
	    [](const char* p, const struct stat*, int type, struct FTW*) {
		    if (type == FTW_DP)
			    chmod(p, 0700);
		    // Zero in both cases, since another value would stop the walk and leave the rest of
		    // the tree.
		    return std::remove(p) == 0 ? 0 : 0;
	    },
	    16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::mkdir(const std::string& name) const
{
	std::string full = dir;
	std::stringstream parts(name);
	std::string part;
	while (std::getline(parts, part, '/'))
	{
		if (part.empty())
			continue;
		// Parts are added one by one; where the folder exists already, the call below fails and
		// that is ignored.
		full += "/" + part;
		::mkdir(full.c_str(), 0755);
	}
	return full;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
	const size_t slash = name.rfind('/');
	if (slash != std::string::npos)
		mkdir(name.substr(0, slash));
	const std::string full = dir + "/" + name;
	// The temporary stream closes with this statement, so the bytes are written before the path is
	// returned.
	std::ofstream(full, std::ios::binary) << bytes;
	return full;
}

std::string readFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}
