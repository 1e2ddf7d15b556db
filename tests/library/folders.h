#pragma once
// Folders built for a test, their order as the file system yields it, and work
// done as the unprivileged user nobody.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/tempdir.h"

// The names a directory yields, in readdir's order, "." and ".." left out.
std::vector<std::string> yieldOrder(const std::string& dir);

// The names in byte order.
std::vector<std::string> sorted(std::vector<std::string> names);

// Runs fn in a child process as the user nobody and returns the text it
// returned; "!" and a reason when the child could not drop its privileges.
std::string asNobody(const std::function<std::string()>& fn);

// Runs fn in a child process as root without the rights to read or search
// what other users own (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), nor do the
// programs it starts have them: a file giveToNobody made private is out of
// reach, as another user's would be, while the build tree (root's) stays
// reachable wherever it lies. "!" and a reason when the rights stay.
std::string withoutOverride(const std::function<std::string()>& fn);

// Makes path the user nobody's (65534), with the mode given.
bool giveToNobody(const std::string& path, mode_t mode);

// Runs fn in a child process whose root folder is dir (needs root) and returns
// the text it returned; "!" and a reason when dir could not be made the root.
std::string withRootAt(const std::string& dir, const std::function<std::string()>& fn);

// Drops to the user nobody (65534) in a forked child; exits 3 when it can't.
void becomeNobody();

// Runs fn as nobody in a child process with standard error (the debug output)
// going to a file in tmp; returns what it printed. fn may _exit(1) to fail.
std::string debugOutputAsNobody(const TempDir& tmp, const std::function<void()>& fn);

// How often part occurs in text.
size_t linesWith(const std::string& text, const std::string& part);

// Tree entries: "name/" a directory, "name" an empty file, "name=bytes" a file
// with those bytes, "name->target" a symbolic link.
void buildTree(const TempDir& tmp, const std::string& root, const std::vector<std::string>& entries);
