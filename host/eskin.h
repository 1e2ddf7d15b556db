#pragma once
#include "estring.h"

// The active skin's named values.
class eSkin
{
public:
	static eSkin* getActive();
	// The integer value of name, or defaultValue when the skin has none.
	int queryValue(const eString& name, int defaultValue) const;

private:
	eSkin() = default;
};
