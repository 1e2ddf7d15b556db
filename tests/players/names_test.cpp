// Names as the players print them: one line each, whatever bytes they hold.
#include <gtest/gtest.h>

#include <string>

#include "input/printablename.h"
#include "support/escapes.h"

namespace
{
TEST(PrintableName, ControlBytesBecomeVisibleEscapes)
{
	for (const Escaped& c : escapedTexts)
		EXPECT_EQ(printableName(c.text), c.shown) << c.name;
}
} // namespace
