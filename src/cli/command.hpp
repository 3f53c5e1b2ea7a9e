// command.hpp
//
// The oxitems command as a function: parse the arguments, configure an
// OxItems, build the list with the progress object and the cancel signals in
// place, and write the list to standard output or the --output file. Returns
// the exit status: 0 done, 1 error, 2 usage, 128 + the signal's number after a
// cancel by SIGINT (130) or SIGTERM (143): only when the written list says
// "AbortedByUser", or when a second signal ended the run before a list was
// written. A signal that comes once the build has completed gives 0.
//
// Not for: any build logic, which is the component's. Thread rules: call from
// the main thread; it installs process-wide signal handlers.
#pragma once

namespace oxitems::cli {

int run_command(int argc, const char* const* argv);

}  // namespace oxitems::cli
