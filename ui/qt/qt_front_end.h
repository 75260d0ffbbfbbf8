#pragma once
// The Qt front end: runs the launcher window until it closes. Returns the exit code.
class Process;

int RunQtLauncher(int argc, char** argv, Process& process);
