// signals.hpp
//
// Ctrl-C (SIGINT) and SIGTERM for the oxitems command. The first signal
// records itself and says "cancelling" on standard error; the build sees it through cancel_requested() at its next
// callback or message-loop yield and ends with the partial list. A second
// signal ends the process at once with 128 + the signal's number, first
// removing the temporary output file named by set_abandon_file, so nothing
// half-written stays behind.
//
// Not for threads: the handlers and the recorded signal are process-wide, and
// the command builds on its main thread. Everything the handler touches is
// async-signal-safe.
#pragma once

namespace oxitems::cli {

// install_cancel_signals sets the handlers of SIGINT and SIGTERM (calls
// restart, so a write in progress is not cut short by the first signal).
void install_cancel_signals();

// cancel_signal returns the number of the first signal received, or 0.
int cancel_signal();
inline bool cancel_requested() { return cancel_signal() != 0; }

// set_abandon_file names the file a second signal removes before the process
// ends (nullptr: none). The text must stay valid until replaced.
void set_abandon_file(const char* path);

}  // namespace oxitems::cli
