// cpktool as its users run it: a real process on real folders and archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "cpk/cpk.h"
#include "platform/fs.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace {
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

class Cpktool : public TempDirTest {
  protected:
    // Runs the built cpktool through the shell. Stdout comes through the pipe; stderr goes to
    // stderr.txt in the working directory, which TempDirTest has set to dir, so dir.read finds it.
    // code stays -1 when popen fails or the tool does not exit normally.
    Result Run(const std::string& args) {
        const std::string cmd = std::string(CPKTOOL_PATH) + " " + args + " 2>stderr.txt";
        Result r;
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return r;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            r.out.append(buf, n);
        const int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = dir.read("stderr.txt");
        return r;
    }
    // Builds the source tree: a 70000-byte binary pattern, a 20003-byte text (20000 'r' plus
    // "end"), a folder whose name ends in .cpk, and a zero-byte file. The listing checks below use
    // these sizes.
    void MakeTree() {
        std::string binary;
        for (int i = 0; i < 70000; ++i)
            binary += static_cast<char>((i * 7919) >> 3);
        dir.write("src/data/Model/Tex.dds", binary);
        dir.write("src/data/readme.txt", std::string(20000, 'r') + "end");
        dir.write("src/system.cpk/inner/x.txt", "in a patch archive");
        dir.write("src/empty", "");
    }
};
} // namespace

TEST_F(Cpktool, Hash_PrintsTheKeyOfTheTextAsGiven) {
    EXPECT_EQ(Run("hash 'data\\model'").out, "CDCA9353\n");
    EXPECT_EQ(Run("hash ''").out, "FFFFFFFF\n");
    EXPECT_EQ(Run("hash abc").out, "61626300\n");
}

TEST_F(Cpktool, Help_DocumentsEveryCommandAndBadUsageFails) {
    const Result help = Run("--help");
    EXPECT_EQ(help.code, 0);
    // Each command must appear as a help line: two spaces, the name, then a space.
    for (const char* c : {"hash", "list", "cat", "extract", "create", "check"})
        EXPECT_NE(help.out.find(std::string("  ") + c + " "), std::string::npos) << c;
    // An unknown command, missing arguments, a missing archive and an unknown compression mode
    // must each exit with 1 and write to stderr.
    for (const char* bad : {"frobnicate", "list", "cat x.cpk", "list missing.cpk",
                            "create a.cpk src --compress zip"}) {
        const Result r = Run(bad);
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
}

TEST_F(Cpktool, CreateListCatCheckExtract_RoundTripInEveryMode) {
    MakeTree();
    for (const std::string mode : {"none", "lzo", "lzss"}) {
        SCOPED_TRACE(mode);
        const std::string archive = mode + ".cpk";
        ASSERT_EQ(Run("create " + archive + " src --compress " + mode).code, 0);
        const Result list = Run("list " + archive);
        ASSERT_EQ(list.code, 0);
        // The method number the listing shows for each mode, matched against the "f\t<m>\t"
        // column.
        const std::string m = mode == "none" ? "1" : mode == "lzo" ? "2" : "4";
        for (const std::string line :
             {"d\t0\t0\t0\tdata\n", "d\t0\t0\t0\tdata\\Model\n", "d\t0\t0\t0\tsystem.cpk\n",
              "\t70000\tdata\\Model\\Tex.dds\n", "\t20003\tdata\\readme.txt\n", "\t0\tempty\n"}) {
            EXPECT_NE(list.out.find(line), std::string::npos) << line;
        }
        EXPECT_NE(list.out.find("f\t" + m + "\t"), std::string::npos);
        // Name lookup ignores letter case and accepts '/' where the archive stores '\\'.
        EXPECT_EQ(Run("cat " + archive + " DATA/model/tex.DDS").out,
                  dir.read("src/data/Model/Tex.dds"));
        EXPECT_EQ(Run("cat " + archive + " 'system.cpk\\inner\\x.txt'").out, "in a patch archive");
        EXPECT_EQ(Run("cat " + archive + " nothing").code, 1);
        EXPECT_EQ(Run("check " + archive).code, 0);
        ASSERT_EQ(Run("extract " + archive + " out-" + mode).code, 0);
        // Extracted files must equal their sources byte for byte, the zero-byte file included.
        for (const char* f :
             {"data/Model/Tex.dds", "data/readme.txt", "system.cpk/inner/x.txt", "empty"})
            EXPECT_EQ(dir.read("out-" + mode + "/" + f), dir.read(std::string("src/") + f)) << f;
    }
    EXPECT_EQ(Run("create none.cpk src").code, 1); // never overwrites an archive
}

TEST_F(Cpktool, Check_FindsDamage) {
    MakeTree();
    ASSERT_EQ(Run("create a.cpk src --compress lzss").code, 0);
    std::string bytes = dir.read("a.cpk");
    // FileCount off by one.
    bytes[16] = static_cast<char>(bytes[16] + 1);
    ASSERT_TRUE(platform::write_file_atomic(dir.file("a.cpk"), bytes));
    Result r = Run("check a.cpk");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("FileCount"), std::string::npos);
}

TEST_F(Cpktool, Extract_SkipsNamesThatLeaveTheTarget) {
    {
        // The prompter takes any question CPK asks. Leaving the block ends it and closes the
        // archive before cpktool runs.
        ScriptedPrompter quiet;
        CPK cpk;
        ASSERT_TRUE(cpk.Create(dir.file("evil.cpk")));
        // A folder named ".." under the root, so that "owned" would resolve to box rather than
        // box/target.
        const uint32_t up = cpk.AddDirectory("..", 0);
        const std::vector<uint8_t> data = {'x'};
        // The name tail is the name's bytes followed by kCpkNameTailExtra zero bytes.
        std::vector<uint8_t> tail(5 + kCpkNameTailExtra, 0);
        std::memcpy(tail.data(), "owned", 5);
        ASSERT_TRUE(cpk.AddFileData("owned", up, kCpkInUse | kCpkModeStored << 16, 1, data, tail));
        std::vector<uint8_t> tail2(4 + kCpkNameTailExtra, 0);
        std::memcpy(tail2.data(), "good", 4);
        ASSERT_TRUE(cpk.AddFileData("good", 0, kCpkInUse | kCpkModeStored << 16, 1, data, tail2));
        cpk.Unload();
    }
    platform::create_directories(dir.file("box/target"));
    const Result r = Run("extract evil.cpk box/target");
    // Exit code 1 reports the skipped entry, while the safe entry "good" is still extracted.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(platform::exists(dir.file("box/owned")));
    EXPECT_EQ(dir.read("box/target/good"), "x");
    EXPECT_NE(r.err.find("..\\owned"), std::string::npos);
}
