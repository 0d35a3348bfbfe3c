// The calling thread's last system error, as GetLastError gives it on
// Windows. errno is overwritten by almost any library call, so the file and
// socket layers capture it right at the failing call with CaptureSystemError
// and the error texts read the captured value.
#pragma once

#include <string>

namespace qx::platform {

int LastSystemError();
void SetLastSystemError(int code);
// Stores the current errno as the last system error and returns it.
int CaptureSystemError();
// The system's message text for a code, with trailing characters below '!'
// and trailing full stops removed.
std::string SystemErrorMessage(int code);

}  // namespace qx::platform
