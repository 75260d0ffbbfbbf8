#pragma once
// cpktool: the command-line tool for the game's package archives.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CPK;

// One command of the tool: its name, its argument synopsis, one line of help, and the function
// that runs it (true = exit code 0). Arguments exclude the tool and command names.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    bool (*run)(const std::vector<std::string>& args);
};

std::span<const Command> Commands();

bool RunHash(const std::vector<std::string>& args);
bool RunList(const std::vector<std::string>& args);
bool RunCat(const std::vector<std::string>& args);
bool RunExtract(const std::vector<std::string>& args);
bool RunCreate(const std::vector<std::string>& args);
bool RunCheck(const std::vector<std::string>& args);
bool RunApply(const std::vector<std::string>& args);

// A message on standard error, prefixed with the tool's name.
void Fail(const std::string& message);
// Progress on standard error when it is a terminal: "label done/total", redrawn in place.
void Progress(const char* label, uint64_t done, uint64_t total);
// Number of error reports shown since start (a skipped item makes a command fail).
int ReportCount();

// Hands the decoded bytes of the item at table `index` to `sink` in order: packed items at once,
// large stored items window by window. False when the item cannot be read.
bool ReadItem(CPK& archive, int index,
              const std::function<bool(const uint8_t* bytes, size_t size)>& sink);
