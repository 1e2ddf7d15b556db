/*
 * Keeps integer skin values in one map shared by the whole process: the boxhost functions write
 * and clear it, and eSkin reads it, falling back to the caller's default.
 */
#include "widgets/skin.h"

#include <map>

#include "eskin.h"

namespace
{
std::map<std::string, int>& skinValues()
{
	static std::map<std::string, int> values;
	return values;
}
} // namespace

void boxhost::setSkinValue(const std::string& name, int value)
{
	skinValues()[name] = value;
}

void boxhost::clearSkinValues()
{
	skinValues().clear();
}

eSkin* eSkin::getActive()
{
	static eSkin active;
	return &active;
}

int eSkin::queryValue(const eString& name, int defaultValue) const
{
	const auto& values = skinValues();
	const auto found = values.find(name);
	return found == values.end() ? defaultValue : found->second;
}
