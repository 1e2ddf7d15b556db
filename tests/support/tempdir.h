#pragma once
// A temporary directory for one test, removed with everything in it.
#include <string>

class TempDir
{
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& path() const { return dir; }
	std::string operator/(const std::string& name) const { return dir + "/" + name; }

	// Creates name (and its parent directories) with the given bytes.
	std::string write(const std::string& name, const std::string& bytes = "") const;
	std::string mkdir(const std::string& name) const;

private:
	std::string dir;
};

std::string readFile(const std::string& path);
