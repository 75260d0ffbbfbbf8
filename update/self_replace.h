#pragma once
// The self-replacement mode: started by an older launcher that has just downloaded this
// executable, with the older launcher's path and a waitable handle of its process.
#include <string>

// Waits for the old process to end, replaces `target` with this executable (through a
// temporary file beside it, so a crash never leaves a missing or truncated launcher), waits
// `settle_ms` and starts `target`. Returns the process exit code.
int RunSelfReplacement(const std::string& target, const std::string& handle_text,
                       int settle_ms = 3000);

// Copies `source` over `target` durably: a temporary file beside the target, executable,
// synced, renamed over the target, the folder synced. False leaves `target` as it was.
bool ReplaceFileDurably(const std::string& source, const std::string& target);
