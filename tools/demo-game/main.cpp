// A stand-in for the game client: holds the client lock while it runs (the launcher refuses to
// patch a running game) and prints what it was started with.
//   ORVEL_DEMO_GAME_SECONDS=N  keep running N seconds (default 0)
//   ORVEL_DEMO_GAME_OUT=FILE   also write the report to FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    platform::InstanceLock client;
    client.acquire("Orvel_client");
    std::string report = "working folder: " + platform::current_directory() + "\n";
    for (int i = 1; i < argc; ++i)
        report += "argument " + std::to_string(i) + ": " + argv[i] + "\n";
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (const std::string out = platform::get_environment("ORVEL_DEMO_GAME_OUT"); !out.empty()) {
        if (FILE* f = std::fopen(out.c_str(), "w")) {
            std::fputs(report.c_str(), f);
            std::fclose(f);
        }
    }
    const int seconds = std::atoi(platform::get_environment("ORVEL_DEMO_GAME_SECONDS").c_str());
    for (int i = 0; i < seconds * 10; ++i)
        platform::sleep_ms(100);
    return 0;
}
