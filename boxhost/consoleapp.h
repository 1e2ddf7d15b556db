#pragma once
// The host's side of eConsoleAppContainer.

namespace boxhost
{
// Kills and reaps the child of every container still alive, without any
// appClosed; for leaving the host.
void endAllChildren();
} // namespace boxhost
