#pragma once
// The box host's skin: named integer values given on the command line.
#include <string>

namespace boxhost
{
void setSkinValue(const std::string& name, int value);
// Back to a skin without values.
void clearSkinValues();
} // namespace boxhost
