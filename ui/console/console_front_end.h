#pragma once
// The console front end: runs the update sequence without a window. Status texts go to standard
// error as lines; on a terminal a live progress line shows percent, rate and what is left.
//
// Environment: ORVEL_DOWNLOAD_CLIENT=1 runs the full client download after the update
// sequence (on a terminal it asks first; without one the variable is the confirmation);
// ORVEL_START_GAME=1 starts the game after a completed update; ORVEL_VERBOSE=1 also prints the
// information log (requests, response headers, download results).
//
// Exit code: 0 after a completed update sequence (and, when asked for, a complete client
// download); 1 when the sequence ended early; 2 when the client download left files missing.
#include <string>
#include <vector>

class Process;

int RunConsoleLauncher(Process& process, const std::vector<std::string>& arguments);
