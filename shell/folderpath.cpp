#include "shell/folderpath.h"

#include <vector>

eString childFolder(const eString& path, const eString& name)
{
	if (!path.empty() && path.back() == '/')
		return path + name;
	return path + "/" + name;
}

eString parentFolder(const eString& path)
{
	// An empty path names nothing; going up from it leads to the root.
	const bool absolute = path.empty() || path[0] == '/';
	std::vector<eString> parts;
	// A relative path keeps the ".." that lead above its start.
	auto up = [&] {
		if (!parts.empty() && parts.back() != "..")
			parts.pop_back();
		else if (!absolute)
			parts.push_back("..");
	};
	size_t start = 0;
	while (start <= path.size())
	{
		size_t end = path.find('/', start);
		if (end == eString::npos)
			end = path.size();
		const eString part = path.substr(start, end - start);
		if (part == "..")
			up();
		else if (!part.empty() && part != ".")
			parts.push_back(part);
		start = end + 1;
	}
	up();

	eString parent = absolute ? "/" : "";
	for (size_t i = 0; i < parts.size(); ++i)
	{
		if (i > 0)
			parent += '/';
		parent += parts[i];
	}
	return parent.empty() ? eString(".") : parent;
}
