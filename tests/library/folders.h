#pragma once
// Folders built for a test, their order as the file system yields it, and work
// done as the unprivileged user nobody.
#include <functional>
#include <string>
#include <vector>

#include "support/tempdir.h"

// The names a directory yields, in readdir's order, "." and ".." left out.
std::vector<std::string> yieldOrder(const std::string& dir);

// Runs fn in a child process as the user nobody and returns the text it
// returned; "!" and a reason when the child could not drop its privileges.
std::string asNobody(const std::function<std::string()>& fn);

// Tree entries: "name/" a directory, "name" an empty file, "name=bytes" a file
// with those bytes, "name->target" a symbolic link.
void buildTree(const TempDir& tmp, const std::string& root, const std::vector<std::string>& entries);
