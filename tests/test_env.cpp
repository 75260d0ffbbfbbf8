// Linked into every test: the source and binaries folders of this build, for tests that use
// files from res/ or run the built programs. The environment may override both.
#include <cstdlib>

namespace {

struct TestFolders {
    TestFolders() {
        setenv("ORVEL_SOURCE_DIR", ORVEL_TEST_SOURCE_DIR, 0);
        setenv("ORVEL_BIN_DIR", ORVEL_TEST_BIN_DIR, 0);
    }
} folders;

} // namespace
