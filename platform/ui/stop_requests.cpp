/*
 * Hands a stop signal from the handler over to the GUI thread: OnStopSignal writes to g_pipe[1],
 * and a socket notifier on g_pipe[0] empties the pipe and runs the function held in g_onStop.
 */
#include "platform/ui/stop_requests.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qx::platform {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void()>* g_onStop = nullptr;

extern "C" void OnStopSignal(int) {
  // The signal can land between a failed call and its errno check in the interrupted code, and
  // write may change errno.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request: the byte is not needed.
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void WatchStopRequests(std::function<void()> onStop) {
  if (!g_onStop) {
    g_onStop = new std::function<void()>();  // lives as long as the toolkit
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      char buffer[64];
      // Emptying the pipe before the call merges a burst: three waiting bytes give one call. The
      // non-blocking end makes the last read fail instead of hanging the GUI thread.
      while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
      }
      if (*g_onStop) (*g_onStop)();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  }
  *g_onStop = std::move(onStop);
}

void CloseModalWindows() {
  if (!QApplication::instance()) return;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isModal()) w->close();
}

}  // namespace qx::platform
