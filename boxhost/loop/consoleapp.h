#pragma once
// The host's side of eConsoleAppContainer.

namespace boxhost
{
// Kills and reaps the child of every container still alive, without any
// appClosed; for leaving the host.
void endAllChildren();
// Kills and reaps every child by its pid, from any thread, while the GUI thread
// may be blocked anywhere; only for leaving the host at once.
void killChildrenNow();
} // namespace boxhost
