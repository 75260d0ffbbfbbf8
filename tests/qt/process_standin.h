#pragma once
// A scripted update controller for the window tests: the same class and interface as the real
// one, with the worker bodies supplied by the test.
#include <functional>
#include <string>
#include <vector>

#include "update/process.h"

namespace standin {
extern std::function<void(Process&)> update_body; // runs on the update thread
extern std::function<void(Process&)> client_body; // runs on the client-download thread
extern std::vector<std::string> game_arguments;   // arguments of the last StartGame
extern int start_game_calls;
extern int client_download_starts;
void Reset();
} // namespace standin
