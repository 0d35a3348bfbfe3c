// Stop requests of a windowed program: SIGTERM, SIGINT and SIGHUP (the
// session ending, kill, Ctrl+C in the terminal that started it) are turned
// into a call on the GUI thread, so the program closes its windows and
// writes its files in its usual order instead of vanishing mid-run.
//
// The signal handler only writes one byte into a pipe (the one thing a
// handler may safely do); the toolkit's loop watches the pipe's other end
// and makes the call when it next runs. A request that arrives while the
// call is not yet made is merged with it.
#pragma once

#include <functional>

namespace qx::platform {

// Installs the handlers (once; a second call replaces the call made). The
// toolkit must exist (TApplication::Initialize). onStop runs on the GUI
// thread, once per burst of requests.
void WatchStopRequests(std::function<void()> onStop);

// Closes every modal window open now, as its close button would (a message
// box answers its cancel or only button, a modal form Cancel), so that a
// program asked to stop is not held by a question nobody will answer.
void CloseModalWindows();

}  // namespace qx::platform
