// Interrupts on Windows: a console Ctrl-C or Ctrl-Break. The handler runs on
// a thread of its own and only notes the event; the run stops at its next
// safe point and then ends with the status the default handler gives.
#include <windows.h>

#include <csignal>

#include "platform/host.h"

namespace qdv::platform {
namespace {

volatile LONG pending_event = 0;

BOOL WINAPI note_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&pending_event, 1);
  return TRUE;
}

} // namespace

void prepare_process() { SetConsoleCtrlHandler(note_interrupt, TRUE); }

bool interrupt_requested() { return InterlockedCompareExchange(&pending_event, 0, 0) != 0; }

void request_interrupt() { InterlockedExchange(&pending_event, 1); }

void forget_interrupt() { InterlockedExchange(&pending_event, 0); }

void end_as_interrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

} // namespace qdv::platform
