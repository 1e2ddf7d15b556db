#pragma once
// The box host's command line: loads a plug-in and runs its plugin_exec on the
// GUI thread, in the terminal or headless from a script.

namespace boxhost
{
// Exit status: 0 when plugin_exec returned 0, 1 when it returned anything
// else, 2 for bad usage or a plug-in that cannot be run, 3 when the script
// ended while the plug-in was still running.
int runHost(int argc, char** argv);
} // namespace boxhost
