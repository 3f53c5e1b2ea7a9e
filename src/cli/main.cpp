// main.cpp
//
// Entry point of the oxitems command; everything else is in command.cpp.
#include "cli/command.hpp"

int main(int argc, char** argv) { return oxitems::cli::run_command(argc, argv); }
