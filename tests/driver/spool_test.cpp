// Spooling with "/s": the lowest free print%03d.tmp name, never replacing a
// queued job, and the two spool messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/harness.h"

namespace gelvane {
namespace {

using test::file_exists;
using test::read_file;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::write_file;

// Runs the executable with "/s" in a scratch directory that serves as the queue, then checks which
// name holds which bytes. Spooling renames each given file, in order, to the lowest free number
// from print001.tmp to print999.tmp. The tests give every file its own content, so a job that
// moved, stayed or was overwritten can be told apart. A refusal stops the command with status 1
// but leaves the files already spooled where they are.
struct queue {
    std::string dir = scratch_dir();
    void put(const std::string& name, const std::string& bytes) { write_file(dir + "/" + name, bytes); }
    std::string get(const std::string& name) const {
        // "(none)" keeps a missing file apart from one that exists but is empty.
        return file_exists(dir + "/" + name) ? read_file(dir + "/" + name) : "(none)";
    }
    run_result spool(const std::vector<std::string>& names) {
        std::vector<std::string> argv{GELVANE_EXE, "/s"};
        argv.insert(argv.end(), names.begin(), names.end());
        return run_program(dir, argv);
    }
};

// Gaps are filled first: with 1 and 3 taken the job gets 2. Numbering starts at 1 and uses three
// digits, so print000.tmp and print01.tmp block nothing.
TEST(Spool, TakesTheLowestFreeNumber) {
    struct {
        std::vector<std::string> present;
        std::string expect;
    } cases[] = {
        {{"print001.tmp", "print002.tmp"}, "print003.tmp"},
        {{"print002.tmp"}, "print001.tmp"},
        {{"print001.tmp", "print003.tmp"}, "print002.tmp"},
        {{"print000.tmp", "print01.tmp"}, "print001.tmp"},  // neither is a spool name
    };
    for (auto& c : cases) {
        queue q;
        for (auto& p : c.present) q.put(p, "old " + p);
        q.put("a.prn", "job a");
        run_result r = q.spool({"a.prn"});
        EXPECT_EQ(0, r.status) << c.expect;
        EXPECT_EQ("", r.err) << c.expect;
        EXPECT_EQ("job a", q.get(c.expect));
        // The old name must be gone, since spooling moves the job and does not copy it.
        EXPECT_EQ("(none)", q.get("a.prn"));
        for (auto& p : c.present) EXPECT_EQ("old " + p, q.get(p));  // never overwritten
    }
}

TEST(Spool, SeveralFilesAndPatterns) {
    queue q;
    q.put("a.prn", "A");
    q.put("b.prn", "B");
    q.put("c.txt", "C");
    // The pattern expands in place and in name order, so a.prn and b.prn take 1 and 2 before c.txt
    // takes 3.
    run_result r = q.spool({"*.prn", "c.txt"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("A", q.get("print001.tmp"));
    EXPECT_EQ("B", q.get("print002.tmp"));
    EXPECT_EQ("C", q.get("print003.tmp"));
}

TEST(Spool, RenameFailures) {
    queue q;
    run_result r = q.spool({"nope.prn"});
    EXPECT_EQ(1, r.status);
    // The message names the number the file would have taken.
    EXPECT_EQ("Can't rename nope.prn to print001.tmp\n", r.err);

}

TEST(Spool, ANameIsTakenByAnythingThatHasIt) {
    // A directory and a dangling symlink hold their names: the jobs take
    // the next free numbers instead of failing or blocking every later run.
    queue q;
    q.put("a.prn", "A");
    q.put("b.prn", "B");
    ::mkdir((q.dir + "/print002.tmp").c_str(), 0755);
    // The link's target does not exist, so a test that follows links would call this name free.
    // The name itself has to be checked.
    ASSERT_EQ(0, ::symlink("gone", (q.dir + "/print003.tmp").c_str()));
    run_result r = q.spool({"a.prn", "b.prn"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("A", q.get("print001.tmp"));
    // a.prn takes 1, then b.prn passes over the directory at 2 and the link at 3.
    EXPECT_EQ("B", q.get("print004.tmp"));
}

TEST(Spool, OnlyRegularFilesAreQueued) {
    queue q;
    q.put("a.prn", "A");
    q.put("c.prn", "C");
    ::mkdir((q.dir + "/mydir").c_str(), 0755);
    // The link points to a regular file and is still refused, so the check looks at the link and
    // not at its target.
    ASSERT_EQ(0, ::symlink("c.prn", (q.dir + "/link.prn").c_str()));
    for (const char* bad : {"mydir", "link.prn"}) {
        run_result r = q.spool({"a.prn", bad, "c.prn"});
        EXPECT_EQ(1, r.status) << bad;
        EXPECT_EQ(std::string("Can't spool ") + bad + ": not a regular file\n", r.err);
        EXPECT_TRUE(file_exists(q.dir + "/" + bad)) << bad;
        // The round just done moved a.prn into the queue, so it is put back for the next one. That
        // is why two copies of "A" end up at 1 and 2.
        q.put("a.prn", "A");
    }
    EXPECT_EQ("A", q.get("print001.tmp"));  // spooled before the refusal
    EXPECT_EQ("A", q.get("print002.tmp"));
    EXPECT_EQ("C", q.get("c.prn"));         // after it: not touched
    EXPECT_EQ("(none)", q.get("print003.tmp"));
}

TEST(Spool, QueueFull) {
    queue q;
    char name[32];
    // Takes every number up to 999, the last one. The search must then give up with an error and
    // not go on to a four-digit name.
    for (int n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "print%03d.tmp", n);
        q.put(name, "");
    }
    q.put("a.prn", "A");
    run_result r = q.spool({"a.prn"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Too many spool files.\n", r.err);
    // With no number free, the job stays under its own name with its content whole.
    EXPECT_EQ("A", q.get("a.prn"));
}

}  // namespace
}  // namespace gelvane
