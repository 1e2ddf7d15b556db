#pragma once
// The one way a file from a user's folder is opened: tracks, tags, playlists
// and the settings file. Only a regular file is opened, and opening never
// waits: a FIFO without a writer or a device named like a track would
// otherwise hold the thread that opens it (on the GUI thread, the remote).
#include <string>

// Opens `path` for reading: a regular file gives its descriptor (close-on-exec,
// in blocking mode, since a regular file never blocks); anything else -1. A
// node that is there but is no regular file sets errno to EINVAL and, when
// `refusal` is given, puts what the node is into it ("is a FIFO", "is a
// folder", ...) for the user; a node that cannot be opened leaves errno as
// open() set it and `refusal` empty.
int openRegularFile(const char* path, std::string* refusal = nullptr);

// What a node that is not a regular file is ("a FIFO", "a device", ...).
const char* nodeKind(unsigned int mode);
