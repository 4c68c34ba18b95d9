// File services: pattern matching, wildcard expansion, rename without
// replacing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "platform/files.h"
#include "support/capture.h"
#include "support/harness.h"

namespace gelvane {
namespace {

using test::file_exists;
using test::read_file;
using test::scratch_dir;
using test::write_file;

// Each row is one rule of the matcher. A star may stand for nothing, so print*.tmp takes
// print.tmp; the pattern must cover the whole name, so a trailing .x fails; case counts; and *.*
// needs a real dot. For a*b*c, aXbYbZc matches with the stars standing for X and YbZ, while aXbYcZ
// fails because its last character is not c.
TEST(DosMatch, Patterns) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"print*.tmp", "print001.tmp", true}, {"print*.tmp", "print.tmp", true},
        {"print*.tmp", "printer.tmp.x", false}, {"print*.tmp", "Print001.tmp", false},
        {"*", "a", true},                     {"*.*", "abc", false},
        {"?.prn", "a.prn", true},             {"?.prn", "ab.prn", false},
        {"a*b*c", "aXbYbZc", true},           {"a*b*c", "aXbYcZ", false},
        {"***", "", true},                    {"?", "", false},
    };
    for (auto& c : cases) EXPECT_EQ(c.match, dos_match(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
}

// Gives each test its own scratch directory and captures what is written to g_err. The capture
// exists only between SetUp and TearDown, so errors() may be called only from a test body. Its
// text builds up over the whole test, which is why later checks compare against every message so
// far.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        err_ = std::make_unique<test::capture>(g_err);
    }
    void TearDown() override { err_.reset(); }
    std::string errors() const { return err_->str(); }
    void touch(const std::string& name, const std::string& bytes = "x") { write_file(dir_ + "/" + name, bytes); }

    std::string dir_ = scratch_dir();

private:
    std::unique_ptr<test::capture> err_;
};

TEST_F(FilesTest, MatchFilesListsOrdinaryFilesByName) {
    // Created out of name order, so the sorted result is the work of match_files. The dot file and
    // the directory sub.prn both end in .prn and must still be left out.
    for (const char* n : {"b.prn", "a.prn", ".hidden.prn", "c.txt", "c.prn"}) touch(n);
    ::mkdir((dir_ + "/sub.prn").c_str(), 0755);
    std::string d = dir_ + "/";
    EXPECT_EQ((std::vector<std::string>{d + "a.prn", d + "b.prn", d + "c.prn"}), match_files(d + "*.prn"));
    EXPECT_TRUE(match_files(d + "a.prn").empty());  // no wildcard: nothing to expand
    EXPECT_TRUE(match_files(d + "nothing/*.prn").empty());
    EXPECT_TRUE(match_files(d + "*.zip").empty());
}

TEST_F(FilesTest, ExpargReplacesMatchingArgumentsOnly) {
    touch("a.prn");
    touch("b.prn");
    std::string d = dir_ + "/";
    std::vector<std::string> args{"prog", "/c", "2", d + "*.prn", d + "*.none", "x?"};
    EXPECT_EQ((std::vector<std::string>{"prog", "/c", "2", d + "a.prn", d + "b.prn", d + "*.none", "x?"}),
              exparg(args));
    // The pattern would match both files here, but a list with no argument after the program name
    // comes back untouched.
    EXPECT_EQ((std::vector<std::string>{d + "*.prn"}), exparg({d + "*.prn"}));  // fewer than two entries
    EXPECT_EQ("", errors());
}

TEST_F(FilesTest, ExpargLimit) {
    std::string d = dir_ + "/";
    char name[32];
    // Makes f000.prn to f126.prn, which with the program name come to exactly 128 entries, the
    // most an expansion may give.
    for (int i = 0; i < 127; ++i) {
        std::snprintf(name, sizeof name, "f%03d.prn", i);
        touch(name);
    }
    std::vector<std::string> args{"prog", d + "*.prn"};
    EXPECT_EQ(128u, exparg(args).size());  // the program name and 127 files fit
    EXPECT_EQ("", errors());
    touch("f999.prn");
    // The 128th file would make 129 entries, so the arguments come back with the pattern
    // unexpanded, not cut to the limit.
    EXPECT_EQ(args, exparg(args));
    EXPECT_EQ("exparg: argument list too big\n", errors());

    // Names that are no pattern are never cut, however many: only an
    // expansion past the limit is.
    std::vector<std::string> literal{"prog"};
    // Gives f100 to f199 twice over, 201 entries with the program name.
    for (int i = 0; i < 200; ++i) literal.push_back(d + "f" + std::to_string(i % 100 + 100) + ".prn");
    EXPECT_EQ(literal, exparg(literal));
    EXPECT_EQ("exparg: argument list too big\n", errors());  // no second message
    // Matches f000 to f009, so this list does expand, and passes the limit. The whole list comes
    // back as given, and the second message joins the first in the capture.
    literal.push_back(d + "f00?.prn");
    EXPECT_EQ(literal, exparg(literal));
    EXPECT_EQ("exparg: argument list too big\nexparg: argument list too big\n", errors());
}

TEST_F(FilesTest, RenameNeverReplaces) {
    std::string a = dir_ + "/a", b = dir_ + "/b";
    touch("a", "AAA");
    touch("b", "BBB");
    EXPECT_EQ(-1, rename_file(a, b));
    EXPECT_EQ("AAA", read_file(a));
    EXPECT_EQ("BBB", read_file(b));
    EXPECT_EQ(-1, rename_file(dir_ + "/missing", dir_ + "/c"));
    ::mkdir((dir_ + "/sub").c_str(), 0755);
    EXPECT_EQ(0, rename_file(a, dir_ + "/sub/a"));
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ("AAA", read_file(dir_ + "/sub/a"));
    // A directory as the target is a taken name: the file is not moved into it, as mv would do.
    EXPECT_EQ(-1, rename_file(b, dir_ + "/sub"));  // onto a directory
    EXPECT_EQ("BBB", read_file(b));
}

TEST_F(FilesTest, OpenForReadingAndDelete) {
    touch("f");
    ::mkdir((dir_ + "/d").c_str(), 0755);
    EXPECT_TRUE(can_open_for_reading(dir_ + "/f"));
    // Opening a directory read-only succeeds on Linux, so a successful open alone would not give
    // this answer.
    EXPECT_FALSE(can_open_for_reading(dir_ + "/d"));
    EXPECT_FALSE(can_open_for_reading(dir_ + "/none"));
    delete_file(dir_ + "/f");
    delete_file(dir_ + "/none");
    EXPECT_FALSE(file_exists(dir_ + "/f"));
}

TEST_F(FilesTest, NamesTakenAndWhatTheyLeadTo) {
    touch("f");
    ::mkdir((dir_ + "/d").c_str(), 0755);
    ASSERT_EQ(0, ::symlink("f", (dir_ + "/to_f").c_str()));
    ASSERT_EQ(0, ::symlink("gone", (dir_ + "/dangling").c_str()));
    // The dangling link counts as taken: the name itself is looked at, not what it leads to.
    for (const char* n : {"f", "d", "to_f", "dangling"}) EXPECT_TRUE(name_taken(dir_ + "/" + n)) << n;
    EXPECT_FALSE(name_taken(dir_ + "/none"));
    EXPECT_TRUE(is_regular_file(dir_ + "/f"));
    // to_f leads to an ordinary file but is itself a link, so it is not regular.
    for (const char* n : {"d", "to_f", "dangling", "none"}) EXPECT_FALSE(is_regular_file(dir_ + "/" + n)) << n;

    ASSERT_TRUE(identify(dir_ + "/f"));
    EXPECT_EQ(identify(dir_ + "/f"), identify(dir_ + "/to_f"));  // after symlinks
    // A hard link is a second name for the same file, so the identity must not depend on the path.
    ASSERT_EQ(0, ::link((dir_ + "/f").c_str(), (dir_ + "/hard").c_str()));
    EXPECT_EQ(identify(dir_ + "/f"), identify(dir_ + "/hard"));
    EXPECT_NE(identify(dir_ + "/f"), identify(dir_ + "/d"));
    EXPECT_FALSE(identify(dir_ + "/dangling"));
    EXPECT_TRUE(identify(dir_ + "/d"));
    // With true as the second argument only ordinary files have an identity, which rules out
    // directories and devices.
    EXPECT_FALSE(identify(dir_ + "/d", true));
    EXPECT_FALSE(identify("/dev/null", true));
}

TEST_F(FilesTest, AClaimedFileCannotBeClaimedAgain) {
    touch("job");
    std::optional<file_claim> first = file_claim::take(dir_ + "/job");
    ASSERT_TRUE(first);
    EXPECT_EQ(identify(dir_ + "/job"), first->id());
    EXPECT_FALSE(file_claim::take(dir_ + "/job"));  // without waiting
    // Another process sees the claim too.
    test::run_result r = test::run_program(dir_, {"/usr/bin/flock", "-n", "job", "true"});
    // With -n, flock exits with 1 at once when the lock is held; had it got the lock, the status
    // would be that of true, 0.
    EXPECT_EQ(1, r.status);
    // Destroying the claim releases it, so the same file can be taken again.
    first.reset();
    EXPECT_TRUE(file_claim::take(dir_ + "/job"));
    ::mkdir((dir_ + "/d").c_str(), 0755);
    EXPECT_FALSE(file_claim::take(dir_ + "/d"));
    EXPECT_FALSE(file_claim::take(dir_ + "/none"));
}

TEST_F(FilesTest, TheQueueLockIsHeldAgainstOtherProcesses) {
    {
        // The lock lasts as long as this object: flock on the directory fails inside the block and
        // succeeds after it.
        dir_lock queue(dir_);
        EXPECT_EQ(1, test::run_program(dir_, {"/usr/bin/flock", "-n", ".", "true"}).status);
    }
    EXPECT_EQ(0, test::run_program(dir_, {"/usr/bin/flock", "-n", ".", "true"}).status);
    dir_lock nowhere(dir_ + "/none");  // no directory: nothing held, no error
}

}  // namespace
}  // namespace gelvane
