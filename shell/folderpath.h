#pragma once
// Moving `path` through folders: one level down or up, without the text growing.
#include "estring.h"

// `path` with "/" and `name` added (no second "/" after the root).
eString childFolder(const eString& path, const eString& name);

// The folder above `path`: its last component removed after "." and ".." have
// been resolved in the text, never above "/". The folders need not exist, so a
// missing folder can still be left.
eString parentFolder(const eString& path);
