#pragma once
// Initialises the LZO library once per process (thread-safe).
void EnsureLzoInitialised();
