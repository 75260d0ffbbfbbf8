// The archive journal: a session cut short at any write step rolls back to the archive as it
// was, whatever the torn writes left in the header, the table or the file's end; running the
// session again then ends where an uninterrupted one does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpk/cpk.h"
#include "cpk/cpk_journal.h"
#include "platform/fs.h"
#include "tests/cpk/cpk_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// Every live item by full path: flags, unpacked size and its raw bytes (data and tail).
std::map<std::string, std::string> Items(const std::string& path) {
    std::map<std::string, std::string> out;
    CPK cpk;
    EXPECT_TRUE(cpk.Load(path, true)) << path;
    for (uint32_t i = 0; i < cpk.Header().EntryCount; ++i) {
        if (!cpk.Entry(i).live())
            continue;
        CPKFile* f = cpk.OpenFile(static_cast<int>(i), 0, true);
        EXPECT_NE(f, nullptr) << path << " entry " << i;
        if (!f)
            continue;
        out[f->name] = std::to_string(f->entry.Flags) + ":" + std::to_string(f->size) + ":" +
                       std::string(reinterpret_cast<const char*>(f->data), f->avail);
        cpk.CloseFile(f);
    }
    cpk.Unload();
    return out;
}

void CopyFile(const std::string& from, const std::string& to) {
    platform::remove_file(to);
    if (platform::exists(from)) {
        ASSERT_TRUE(platform::copy_file(from, to)) << from;
    }
}

using Step = std::function<bool(CPK&)>;

class CpkJournal : public TempDirTest {
  protected:
    const std::string path = "game.cpk";

    // A small table (so the session has to grow it), a directory, files, and a region freed in
    // an earlier session that the next one may fill.
    void SetUp() override {
        TempDirTest::SetUp();
        CPKHeader h = NewArchiveHeader();
        h.TableCapacity = 8;
        h.FileEnd = 124 + 8 * 28;
        std::string bytes(h.FileEnd, '\0');
        EncodeHeader(h, reinterpret_cast<uint8_t*>(bytes.data()));
        ASSERT_TRUE(platform::write_file_atomic(path, bytes));
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        const uint32_t data = cpk.AddDirectory("data", 0);
        ASSERT_TRUE(AddStored(cpk, "a", data, std::string(10, 'a')));
        ASSERT_TRUE(AddStored(cpk, "b", data, std::string(200, 'b')));
        ASSERT_TRUE(AddStored(cpk, "c", 0, std::string(50, 'c')));
        ASSERT_TRUE(AddStored(cpk, "gone", 0, std::string(400, 'g')));
        ASSERT_TRUE(cpk.RemoveItem(CPKNameHash("gone")));
        cpk.Unload();
        ASSERT_FALSE(platform::exists(CpkJournalPath(path)));
        original = Items(path);
        original_size = platform::file_size(path);
    }

    // Replacements larger and smaller than the old items, new items past the table's capacity,
    // a removal and an item the removed region would fit.
    std::vector<Step> Session() const {
        const uint32_t data = CPKNameHash("data");
        return {
            [=](CPK& c) { return AddStored(c, "A", data, std::string(300, 'A')); },
            [=](CPK& c) { return AddStored(c, "b", data, std::string(20, 'B')); },
            [](CPK& c) { return c.AddDirectory("new", 0) != kCpkBadHash; },
            [](CPK& c) {
                for (int i = 0; i < 6; ++i)
                    if (!AddStored(c, "x" + std::to_string(i), CPKNameHash("new"),
                                   std::string(30 + i, char('0' + i))))
                        return false;
                return true;
            },
            [](CPK& c) { return c.RemoveItem(CPKNameHash("c")); },
            [](CPK& c) { return AddStored(c, "d", 0, std::string(40, 'd')); },
        };
    }

    void Run(const std::string& archive, size_t steps) {
        CPK cpk;
        ASSERT_TRUE(cpk.Load(archive));
        const auto session = Session();
        for (size_t i = 0; i < steps; ++i)
            ASSERT_TRUE(session[i](cpk)) << "step " << i;
        ASSERT_TRUE(cpk.Commit());
        cpk.Unload();
    }

    std::map<std::string, std::string> original;
    int64_t original_size = 0;
};

TEST_F(CpkJournal, CrashAtEachStep_RollsBackAndRerunMatchesAnUninterruptedSession) {
    Run("game.cpk", 0); // nothing written: no journal, no change
    ASSERT_TRUE(platform::copy_file(path, "whole.cpk"));
    Run("whole.cpk", Session().size());
    const auto finished = Items("whole.cpk");
    ASSERT_NE(finished, original);

    // Snapshots of the archive and its journal after each step, as a crash would leave them.
    const auto session = Session();
    {
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        for (size_t k = 0; k < session.size(); ++k) {
            ASSERT_TRUE(session[k](cpk)) << "step " << k;
            ASSERT_TRUE(platform::exists(CpkJournalPath(path)));
            CopyFile(path, "snap" + std::to_string(k) + ".cpk");
            CopyFile(CpkJournalPath(path), CpkJournalPath("snap" + std::to_string(k) + ".cpk"));
        }
        // Destroyed without a commit: the process died.
    }

    // What writes still in flight at a crash can leave behind.
    struct Tear {
        const char* what;
        std::function<void(const std::string&)> apply;
    };
    const Tear tears[] = {
        {"as written", [](const std::string&) {}},
        {"header torn", [](const std::string& p) { PatchWord(p, 8, 0xFFFFFFF0); }},
        {"table torn",
         [](const std::string& p) {
             for (uint32_t i = 0; i < 8; ++i)
                 PatchWord(p, EntryField(p, i, 12), 0xABABABAB);
         }},
        {"appended bytes lost",
         [this](const std::string& p) {
             platform::File f;
             ASSERT_TRUE(f.open(p, platform::OpenMode::ReadWrite));
             ASSERT_TRUE(f.truncate(static_cast<uint64_t>(original_size)));
         }},
    };
    for (size_t k = 0; k < session.size(); ++k) {
        for (const Tear& tear : tears) {
            SCOPED_TRACE("crash after step " + std::to_string(k) + ", " + tear.what);
            const std::string snap = "snap" + std::to_string(k) + ".cpk";
            CopyFile(snap, "crashed.cpk");
            CopyFile(CpkJournalPath(snap), CpkJournalPath("crashed.cpk"));
            tear.apply("crashed.cpk");
            EXPECT_EQ(Items("crashed.cpk"), original);
            EXPECT_FALSE(platform::exists(CpkJournalPath("crashed.cpk")));
            EXPECT_EQ(platform::file_size("crashed.cpk"), original_size);
            Run("crashed.cpk", session.size());
            EXPECT_EQ(Items("crashed.cpk"), finished);
        }
    }
}

TEST_F(CpkJournal, CutShortJournal_IsDroppedAndTheArchiveLoadsAsItWas) {
    ASSERT_TRUE(platform::copy_file(path, "before.cpk"));
    {
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        ASSERT_TRUE(cpk.RemoveItem(CPKNameHash("c")));
        ASSERT_TRUE(platform::copy_file(CpkJournalPath(path), "journal"));
    }
    const std::string journal = dir.read("journal");
    ASSERT_GT(journal.size(), 201u);
    std::string flipped = journal;
    flipped[200] ^= 1;
    // The crash came while the journal was written, so the archive was not touched yet.
    const std::string cuts[] = {"", journal.substr(0, 10), journal.substr(0, 144),
                                journal.substr(0, journal.size() - 1), flipped};
    for (const std::string& cut : cuts) {
        SCOPED_TRACE("journal of " + std::to_string(cut.size()) + " bytes");
        CopyFile("before.cpk", "cut.cpk");
        dir.write(CpkJournalPath("cut.cpk"), cut);
        EXPECT_EQ(Items("cut.cpk"), original);
        EXPECT_FALSE(platform::exists(CpkJournalPath("cut.cpk")));
    }
}

TEST_F(CpkJournal, JournalOfAReplacedArchive_IsDroppedAndTheNewFileKept) {
    {
        CPK cpk;
        ASSERT_TRUE(cpk.Load(path));
        ASSERT_TRUE(cpk.RemoveItem(CPKNameHash("c")));
        CopyFile(CpkJournalPath(path), CpkJournalPath("replaced.cpk"));
    }
    // After the crash a fresh copy of the archive came from elsewhere (the client download).
    for (const char* content : {"", "other bytes"}) {
        SCOPED_TRACE(content);
        {
            CPK other;
            platform::remove_file("other.cpk");
            ASSERT_TRUE(other.Create("other.cpk"));
            const uint32_t data = other.AddDirectory("data", 0);
            ASSERT_TRUE(AddStored(other, "a", data, std::string(10, 'a')));
            if (*content) {
                ASSERT_TRUE(AddStored(other, "b", data, content));
            }
        }
        const auto expected = Items("other.cpk");
        CopyFile("other.cpk", "replaced.cpk");
        EXPECT_EQ(Items("replaced.cpk"), expected);
        EXPECT_FALSE(platform::exists(CpkJournalPath("replaced.cpk")));
        CopyFile(CpkJournalPath(path), CpkJournalPath("replaced.cpk"));
    }
}

TEST_F(CpkJournal, Journal_LivesFromTheFirstWriteToTheCommit) {
    CPK cpk;
    ASSERT_TRUE(cpk.Load(path));
    EXPECT_FALSE(platform::exists(CpkJournalPath(path))); // loading writes nothing
    ASSERT_TRUE(AddStored(cpk, "e", 0, "eee"));
    EXPECT_TRUE(platform::exists(CpkJournalPath(path)));
    ASSERT_TRUE(cpk.Commit());
    EXPECT_FALSE(platform::exists(CpkJournalPath(path)));
    ASSERT_TRUE(AddStored(cpk, "f", 0, "fff")); // a second session
    EXPECT_TRUE(platform::exists(CpkJournalPath(path)));
    cpk.Unload(); // commits too
    EXPECT_FALSE(platform::exists(CpkJournalPath(path)));
    const auto items = Items(path);
    EXPECT_EQ(items.size(), original.size() + 2);
    EXPECT_EQ(items.count("e") + items.count("f"), 2u);
}

TEST_F(CpkJournal, NewArchive_CrashInItsFirstSessionLeavesItEmpty) {
    {
        CPK cpk;
        ASSERT_TRUE(cpk.Create("fresh.cpk"));
        ASSERT_TRUE(AddStored(cpk, "a", 0, std::string(100, 'a')));
        CopyFile("fresh.cpk", "crashed.cpk");
        CopyFile(CpkJournalPath("fresh.cpk"), CpkJournalPath("crashed.cpk"));
    }
    EXPECT_TRUE(Items("crashed.cpk").empty());
    EXPECT_EQ(platform::file_size("crashed.cpk"), 140124);
    EXPECT_FALSE(platform::exists("fresh.cpk.new"));
}

TEST_F(CpkJournal, LongSession_CommitsOnceFreedRegionsPassTheBound) {
    const std::string big(65u << 20, 'b');
    CPK cpk;
    ASSERT_TRUE(cpk.Load(path));
    ASSERT_TRUE(AddStored(cpk, "big", 0, big));
    ASSERT_TRUE(AddStored(cpk, "small", 0, "s"));
    ASSERT_TRUE(AddStored(cpk, "small", 0, "t"));
    EXPECT_TRUE(platform::exists(CpkJournalPath(path))); // little freed: the session goes on
    const uint32_t end = cpk.Header().FileEnd;
    ASSERT_TRUE(AddStored(cpk, "big", 0, big + "x"));
    // The old region waits no longer: committed, and the next item may reuse it.
    EXPECT_FALSE(platform::exists(CpkJournalPath(path)));
    EXPECT_GT(cpk.Header().FileEnd, end);
    const uint32_t grown = cpk.Header().FileEnd;
    ASSERT_TRUE(AddStored(cpk, "reuse", 0, std::string(1000, 'r')));
    EXPECT_EQ(cpk.Header().FileEnd, grown);
    cpk.Unload();
    EXPECT_EQ(Items(path).size(), original.size() + 3);
}

} // namespace
