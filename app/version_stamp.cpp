// The launcher's own version, read back from the executable file by GetFileVersionString.
// A fixed-size section, so that a build can be re-stamped with objcopy --update-section.
#ifndef ORVEL_VERSION
#error "ORVEL_VERSION must be defined by the build"
#endif

extern "C" {
__attribute__((section(".orvel_version"), used)) const char orvel_version_stamp[64] = ORVEL_VERSION;
}
