#pragma once
// Where the files stand in the play list: its rows are "[go up]", the D
// directories, then the F files in the order of `files`.

// The row that shows files[index].
inline int rowOfFile(int index, int dirs)
{
	return 1 + dirs + index;
}

// The index into files of a row; -1 for "[go up]" and the directory rows.
inline int fileOfRow(int row, int dirs, int files)
{
	const int index = row - 1 - dirs;
	return index >= 0 && index < files ? index : -1;
}

// The neighbours of `current` among F files, wrapping at both ends.
inline int nextFile(int current, int files)
{
	return current >= files - 1 ? 0 : current + 1;
}

inline int previousFile(int current, int files)
{
	return current <= 0 ? files - 1 : current - 1;
}
