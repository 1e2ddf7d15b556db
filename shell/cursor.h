#pragma once
// Moves the play list's cursor and `current` together to the neighbouring file
// entry, wrapping across the "[go up]" row and the directory rows. The list has
// 1 + D + F rows: "[go up]", D directories, then F files.
#include <cstdint>

#include "elistbox.h"

inline void stepToNextFile(eListBoxBase& list, int32_t& current, int files, int dirs)
{
	if (current == files - 1)
	{
		for (int i = 0; i < dirs + 1; ++i)
			list.goNext();
		current = 0;
	}
	else
		++current;
	list.goNext();
}

inline void stepToPreviousFile(eListBoxBase& list, int32_t& current, int files, int dirs)
{
	if (current == 0)
	{
		for (int i = 0; i < dirs + 1; ++i)
			list.goPrev();
		current = files - 1;
	}
	else
		--current;
	list.goPrev();
}
