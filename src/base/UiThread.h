#pragma once
// The one hand-over to the user-interface thread: a worker that needs the user (an error dialog) runs the call
// there and waits for it. On the UI thread itself, or without an application object, the call runs in place.

#include <functional>

namespace qorv {

void RunOnUiThread(const std::function<void()>& fn);
// Queues the call on the UI thread and returns at once (timers started or stopped by workers).
void PostToUiThread(std::function<void()> fn);
bool IsUiThread();

} // namespace qorv
