#pragma once
// The host's debug output (printf-style, one line per call).
void eDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
