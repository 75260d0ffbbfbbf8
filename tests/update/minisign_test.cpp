/*
 * Tests the minisign verifier against signatures made by the real minisign command-line tool. A
 * suite-wide fixture creates two key pairs once in a shared folder. Each test writes files into
 * its own folder, signs them with the tool through Shell, and checks the status VerifyMinisign
 * returns. The form tests run twice, once with prehashed and once with legacy signatures. The
 * remaining tests cover parsing of key and signature text and the helpers that take a file name
 * from a URL or from a trusted comment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "update/minisign.h"

namespace {

// Returns the raw status from std::system rather than a decoded exit code. The tests only compare
// it with 0, which is what a command that exited with 0 gives.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Two key pairs made by the real minisign tool, shared by every test of the suite.
class MinisignTest : public ::testing::Test {
  protected:
    // Keys are made once for the whole suite; -G generates a pair and -W leaves it without a
    // password, so later signing needs no prompt. A failed ASSERT here ends the setup early.
    static void SetUpTestSuite() {
        keys_ = new TempDir;
        for (const char* name : {"good", "other"}) {
            ASSERT_EQ(Shell("minisign -G -W -p " + keys_->file(std::string(name) + ".pub") +
                            " -s " + keys_->file(std::string(name) + ".key")),
                      0);
        }
    }
    // Resetting keys_ keeps later code from reaching the deleted folder.
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    // A parse failure is only an EXPECT, so the test is marked failed but still goes on with a
    // default-constructed key.
    static MinisignPublicKey Key(const std::string& name) {
        MinisignPublicKey key;
        EXPECT_TRUE(ParseMinisignPublicKey(keys_->read(name + ".pub"), key));
        return key;
    }

    // Signs `file` (below the test's folder) and returns the signature text.
    std::string Sign(const std::string& file, bool legacy, const std::string& key = "good",
                     const std::string& trusted_comment = "") {
        // -l asks for the legacy form, -m names the file and -t replaces the default trusted
        // comment. The single quotes keep names such as "a b.txt" whole in the shell. The tool
        // writes the signature to the file's name plus ".minisig", which is read back.
        std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                              keys_->file(key + ".key") + "' -m '" + dir.file(file) + "'";
        if (!trusted_comment.empty())
            command += " -t '" + trusted_comment + "'";
        EXPECT_EQ(Shell(command), 0) << command;
        return dir.read(file + ".minisig");
    }

    // served_as is the name the file was fetched under; the WrongFile cases show it being checked
    // against the file field of the trusted comment.
    MinisignStatus Verify(const std::string& signature, const std::string& file,
                          const std::string& served_as, const std::string& key = "good") {
        return VerifyMinisign(Key(key), signature, dir.file(file), served_as);
    }

    static TempDir* keys_;
    TempDir dir;
};

TempDir* MinisignTest::keys_ = nullptr;

// Flips one bit of the decoded bytes at `byte` of the base64 line `line` (0-based).
std::string FlipInLine(const std::string& text, int line, size_t index) {
    std::string out = text;
    size_t pos = 0;
    for (int i = 0; i < line; ++i)
        pos = out.find('\n', pos) + 1;
    // Flipping within a base64 character changes the decoded bits it carries.
    char& c = out[pos + index];
    // The character becomes 'A', or 'B' if it already was 'A', so the text stays base64 but
    // decodes to different bytes.
    c = c == 'A' ? 'B' : 'A';
    return out;
}

struct Form {
    const char* name;
    bool legacy;
};

// Lets gtest print the parameter by its name instead of as raw bytes.
void PrintTo(const Form& form, std::ostream* os) {
    *os << form.name;
}

class MinisignFormTest : public MinisignTest, public ::testing::WithParamInterface<Form> {};

TEST_P(MinisignFormTest, Verify_OnlyTheUntouchedFileUnderItsOwnNamePasses) {
    const bool legacy = GetParam().legacy;
    // Larger than one hashing slice, so the prehashed form streams several.
    dir.write("1.0.0.3.cpk", RandomBytes(300000, 1));
    dir.write("1.0.0.2.cpk", RandomBytes(1000, 2));
    const std::string good = Sign("1.0.0.3.cpk", legacy);
    const std::string older = Sign("1.0.0.2.cpk", legacy);
    // Signing the same file again with the other key overwrites its .minisig on disk, but `good`
    // already holds the first text.
    const std::string other_key = Sign("1.0.0.3.cpk", legacy, "other");
    dir.write("renamed/1.0.0.3.cpk", dir.read("1.0.0.3.cpk"));
    // Signing a copy in renamed/ gives it its own .minisig, so the good signature of 1.0.0.3.cpk
    // stays untouched. The fields of the comment are tab-separated.
    const std::string names_other =
        Sign("renamed/1.0.0.3.cpk", legacy, "good", "timestamp:1\tfile:1.0.0.4.cpk");
    const std::string no_file_field = Sign("renamed/1.0.0.3.cpk", legacy, "good", "timestamp:1");
    dir.write("flipped.cpk", dir.read("1.0.0.3.cpk"));
    std::string flipped = dir.read("flipped.cpk");
    // Same size, one bit changed in the middle, so only the signature over the content can catch
    // it.
    flipped[150000] ^= 0x01;
    dir.write("flipped.cpk", flipped);

    // The tool's default trusted comment carries the file name, followed by a tab and "hashed" in
    // the prehashed form; the WrongFile cases depend on this field.
    EXPECT_NE(good.find(legacy ? "file:1.0.0.3.cpk\n" : "file:1.0.0.3.cpk\thashed\n"),
              std::string::npos);

    struct Case {
        const char* what;
        std::string signature;
        std::string file;
        MinisignStatus expected;
    } cases[] = {
        {"good", good, "1.0.0.3.cpk", MinisignStatus::Ok},
        {"missing", "", "1.0.0.3.cpk", MinisignStatus::Malformed},
        {"wrong key", other_key, "1.0.0.3.cpk", MinisignStatus::KeyMismatch},
        {"bit-flipped file", good, "flipped.cpk", MinisignStatus::BadSignature},
        {"bit-flipped signature", FlipInLine(good, 1, 40), "1.0.0.3.cpk",
         MinisignStatus::BadCommentSignature},
        {"bit-flipped global signature", FlipInLine(good, 3, 10), "1.0.0.3.cpk",
         MinisignStatus::BadCommentSignature},
        {"trusted comment names another file", names_other, "renamed/1.0.0.3.cpk",
         MinisignStatus::WrongFile},
        {"trusted comment names no file", no_file_field, "renamed/1.0.0.3.cpk",
         MinisignStatus::WrongFile},
        {"older version served under this name", older, "1.0.0.2.cpk", MinisignStatus::WrongFile},
    };
    // Every case is served as "1.0.0.3.cpk". For example, "older" is a valid signature whose
    // comment says 1.0.0.2.cpk, so it gives WrongFile.
    for (const Case& c : cases)
        EXPECT_EQ(Verify(c.signature, c.file, "1.0.0.3.cpk"), c.expected) << c.what;
}

TEST_P(MinisignFormTest, Verify_EditedTrustedCommentFails) {
    dir.write("a.exe", "launcher");
    std::string signature = Sign("a.exe", GetParam().legacy);
    const size_t at = signature.find("file:a.exe");
    ASSERT_NE(at, std::string::npos);
    // Both strings are 10 characters long, and the file is served as b.exe, so the name check
    // alone would pass; the failure has to come from the signature over the comment.
    signature.replace(at, 10, "file:b.exe");
    EXPECT_EQ(Verify(signature, "a.exe", "b.exe"), MinisignStatus::BadCommentSignature);
}

TEST_P(MinisignFormTest, Verify_EmptyFileAndMissingFile) {
    dir.write("empty.bin", "");
    const std::string signature = Sign("empty.bin", GetParam().legacy);
    EXPECT_EQ(Verify(signature, "empty.bin", "empty.bin"), MinisignStatus::Ok);
    std::remove(dir.file("empty.bin").c_str());
    // The signature text itself is unchanged, so ReadFailed comes from opening the removed file.
    EXPECT_EQ(Verify(signature, "empty.bin", "empty.bin"), MinisignStatus::ReadFailed);
}

TEST_P(MinisignFormTest, Verify_CrLfSignatureFilePasses) {
    dir.write("a b.txt", "spaces in the name\n");
    std::string signature = Sign("a b.txt", GetParam().legacy);
    std::string crlf;
    for (char c : signature)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Verify(crlf, "a b.txt", "a b.txt"), MinisignStatus::Ok);
}

// The name lambda gives the instances the suffixes "prehashed" and "legacy".
INSTANTIATE_TEST_SUITE_P(Forms, MinisignFormTest,
                         ::testing::Values(Form{"prehashed", false}, Form{"legacy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MinisignTest, PublicKey_AcceptsFileOrBareLineAndRejectsOthers) {
    const std::string file = keys_->read("good.pub");
    // A .pub file holds an untrusted comment line and then the key line; `line` is that second
    // line.
    const std::string line = file.substr(file.find('\n') + 1);
    MinisignPublicKey from_file, from_line;
    ASSERT_TRUE(ParseMinisignPublicKey(file, from_file));
    ASSERT_TRUE(ParseMinisignPublicKey(line, from_line));
    // Both forms must decode to the same 32 key bytes.
    EXPECT_EQ(std::string(from_file.key, from_file.key + 32),
              std::string(from_line.key, from_line.key + 32));

    MinisignPublicKey key;
    for (const std::string& bad :
         {std::string(), std::string("not base64!"), line.substr(0, line.size() - 5), line + line,
          // a signature line is not a key
          std::string("RURohXz1ZWhMlFyOP2Sjz1WXcHULDcf7ggLX6E4LkxIGeUbf6U"
                      "n50XuwXaOfRLaHWCMUQWh0kkVqTQhXZaCWTltB1MDWyMeFxQA=")})
        EXPECT_FALSE(ParseMinisignPublicKey(bad, key)) << bad;
}

TEST_F(MinisignTest, Signature_RejectsOversizedAndMisshapenText) {
    dir.write("f", "data");
    const std::string good = Sign("f", false);
    MinisignSignature sig;
    ASSERT_TRUE(ParseMinisignSignature(good, sig));
    EXPECT_TRUE(sig.prehashed);
    // The comment alone is kMaxSignatureFileSize bytes, so the whole text goes past the limit. The
    // other bad inputs drop the untrusted comment line, append a line, or put a trusted comment
    // first.
    const std::string huge = "untrusted comment: " + std::string(kMaxSignatureFileSize, 'x') +
                             "\n" + good.substr(good.find('\n') + 1);
    for (const std::string& bad : {huge, good.substr(good.find('\n') + 1), good + "extra\n",
                                   std::string("trusted comment: x\n") + good})
        EXPECT_FALSE(ParseMinisignSignature(bad, sig));
}

// The last path segment is percent-decoded, with the query and fragment dropped; a trailing slash
// gives an empty name.
TEST(MinisignNames, UrlFileNameIsTheDecodedLastSegment) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/patch/1.0.0.3.cpk", "1.0.0.3.cpk"},
        {"http://h/client/docs/read%20me.txt", "read me.txt"},
        {"http://h/client/caf%C3%A9.dat?x=1#y", "caf\xC3\xA9.dat"},
        {"http://h/client/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlFileName(c.url), c.name) << c.url;
}

TEST(MinisignNames, TrustedCommentFileField) {
    std::string name;
    EXPECT_TRUE(TrustedCommentFileName("timestamp:1\tfile:a b.cpk\thashed", name));
    EXPECT_EQ(name, "a b.cpk");
    EXPECT_TRUE(TrustedCommentFileName("file:x", name));
    EXPECT_EQ(name, "x");
    // Only a tab separates fields, so "file:" after a space is not found.
    EXPECT_FALSE(TrustedCommentFileName("timestamp:1 file:x", name));
}

} // namespace
