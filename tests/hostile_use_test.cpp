// SPDX-License-Identifier: MIT
// The batch renderer and the importer under hostile use: signals to a whole
// process group, full disks, names that clash, interrupted imports. Nothing
// the user had is lost, and no loss is reported as success.

#include "movie_support.h"
#include "process_launch.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include <filesystem>
#include <string>
#include <vector>

#ifdef GRANOSCOPE_RENDER_PROGRAM

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int lineCount(const std::string& path)
{
    const std::string text = slurpFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A run folder whose run is long enough to be interrupted.
struct LongRun {
    TempDir dir;
    std::string output, log;
    explicit LongRun(int steps)
    {
        output = dir.write("output.dat", stepOutput(steps));
        dir.write("cont.dat", stepCont(steps));
        dir.write("cont2.dat", stepCont2(steps));
        log = dir.file("render.log");
    }
};

std::string framesOf(const std::optional<std::string>& probe)
{
    const std::string key = "nb_read_frames=";
    const auto at = probe ? probe->find(key) : std::string::npos;
    return at == std::string::npos
               ? ""
               : probe->substr(at + key.size(), probe->find('\n', at) - at - key.size());
}

// Ctrl-C at a terminal signals the whole process group. The encoder gets no
// such signal: the renderer ends the movie after the frames written, and the
// movie holds exactly those frames.
TEST(HostileMovie, CtrlCToTheProcessGroupKeepsTheMovieOfTheFramesWritten)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    for (const char* ext : {".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        LongRun run(3000);
        const std::string movie = run.dir.file(std::string("m") + ext);
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--contacts", "lines", "--size", "64",      "--video",
                  movie,        "--log", run.log,  run.output};
        l.signalGroup = true;
        // Each step read logs its contact averages: 30 lines are a few frames in.
        l.killWhen = [&] { return lineCount(run.log) >= 30 ? SIGINT : 0; };
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 130) << f.err;
        const std::string prefix = "granoscope-render: stopped by SIGINT; ";
        ASSERT_EQ(f.err.rfind(prefix, 0), 0u) << f.err;
        const std::string written =
            f.err.substr(prefix.size(), f.err.find(' ', prefix.size()) - prefix.size());
        EXPECT_GT(std::stoi(written), 0);
        EXPECT_LT(std::stoi(written), 2999) << "the run was not interrupted";
        ASSERT_TRUE(fs::exists(movie)) << f.err;
        EXPECT_EQ(framesOf(probeMovie(movie)), written);
        // Nothing hidden is left beside it.
        for (const std::string& name : folderEntries(run.dir.path()))
            EXPECT_NE(name[0], '.') << name;
    }
}

// A file size limit cuts the movie short. Whatever the encoder's status says
// (FFmpeg 5's webm muxer ends with 0 there), a movie that does not hold every
// frame is no success: status 1, and no file under the name asked for.
TEST(HostileMovie, AMovieCutShortFailsAndLeavesNoFile)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    for (const char* ext : {".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        LongRun run(60);
        const std::string movie = run.dir.file(std::string("m") + ext);
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--video", movie, run.output};
        l.fileSizeLimit = 4 * 1024;
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 1) << f.err;
        EXPECT_EQ(f.err.rfind("granoscope-render: cannot write " + movie + ": ", 0), 0u) << f.err;
        EXPECT_EQ(folderEntries(run.dir.path()),
                  (std::vector<std::string>{"cont.dat", "cont2.dat", "output.dat"}));
    }
}

// ---- what an export killed outright leaves ------------------------------------------

// A process id that no longer lives: a child that has ended and been reaped.
long deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// The next export into a folder removes the hidden part files of frames
// whose writer no longer lives, and nothing else.
TEST(HostileLeftovers, TheNextExportRemovesPartFilesOfDeadWriters)
{
    const std::string dead = std::to_string(deadPid());
    const std::string alive = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
        bool folder = false; // a job folder of --jobs, holding a frame
    };
    const std::vector<Case> cases = {
        {".temp1001.bmp." + dead + "-0.part", true},
        {".temp1044.png." + dead + "-3.part", true},
        {".temp1001.pdf." + alive + "-0.part", false}, // a living export's
        {".temp1001.bmp." + dead + "-0.partial", false},
        {".notes.txt." + dead + "-0.part", false},
        {".temp1001.bmp.part", false},
        {"temp1001.bmp." + dead + "-0.part", false},
        {".granoscope-job-" + dead + "-AbC123", true, true},
        {".granoscope-job-" + alive + "-AbC123", false, true},
        {".granoscope-job-" + dead + "-AbC1234", false, true},
        {".granoscope-job-" + dead + "-XyZ789", false, false}, // a file of such a name
        {".granoscope-job-AbC123", false, true},
    };
    LongRun run(3);
    const std::string frames = run.dir.file("frames");
    for (const Case& c : cases)
        run.dir.write("frames/" + c.name + (c.folder ? "/temp1001.bmp" : ""), "part");
    ProcessLaunch l;
    l.program = GRANOSCOPE_RENDER_PROGRAM;
    l.args = {"--out", frames, run.output};
    const ProcessEnd f = runProcess(l);
    EXPECT_EQ(f.shellStatus(), 0) << f.err;
    const auto left = folderEntries(frames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed);
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), "temp1002.bmp"), 1);
}

// ---- --jobs and old frames ----------------------------------------------------------

std::map<std::string, std::string> folderContents(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_directory() ? "(folder)" : slurpFile(e.path());
    return files;
}

// A folder holds an earlier export, one frame's name taken by a folder. The
// export fails there, and whatever the number of jobs, the folder holds what
// one job leaves: the new frames before it, the old ones after it.
TEST(HostileJobs, AFailureLeavesWhatOneJobLeaves)
{
    LongRun run(70);
    std::map<int, std::map<std::string, std::string>> left;
    for (const int jobs : {1, 4}) {
        const std::string frames = run.dir.file("frames" + std::to_string(jobs));
        for (int k = 1001; k <= 1069; ++k)
            run.dir.write("frames" + std::to_string(jobs) + "/temp" + std::to_string(k) + ".bmp",
                          "old frame");
        fs::remove(frames + "/temp1040.bmp");
        fs::create_directory(frames + "/temp1040.bmp");
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--jobs", std::to_string(jobs), "--out", frames, run.output};
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 1) << f.err;
        EXPECT_EQ(f.err,
                  "granoscope-render: cannot write " + frames + "/temp1040.bmp: Is a directory\n");
        left[jobs] = folderContents(frames);
    }
    EXPECT_EQ(left[1].size(), 69u);
    EXPECT_EQ(std::count_if(left[1].begin(), left[1].end(),
                            [](const auto& e) { return e.second == "old frame"; }),
              29);
    EXPECT_TRUE(left[1] == left[4]);
}

// Ctrl-C (SIGINT to the whole group) while the later jobs hold frames in
// their hidden folders: the program ends by the signal with the frames
// before the stop in place, and when it has ended the later jobs' folders
// are gone: the folder holds what one job leaves.
TEST(HostileJobs, ALateSignalLeavesWhatOneJobLeaves)
{
    LongRun run(3000);
    const std::string frames = run.dir.file("frames");
    ProcessLaunch l;
    l.program = GRANOSCOPE_RENDER_PROGRAM;
    l.args = {"--jobs", "4", "--size", "64", "--out", frames, run.output};
    l.signalGroup = true;
    l.killWhen = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(frames, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind(".granoscope-job-", 0) == 0 &&
                folderEntries(it->path().string()).size() >= 3)
                return SIGINT;
        return 0;
    };
    const ProcessEnd f = runProcess(l);
    EXPECT_EQ(f.shellStatus(), 130) << f.err;
    const std::string prefix = "granoscope-render: stopped by SIGINT; ";
    ASSERT_EQ(f.err.rfind(prefix, 0), 0u) << f.err;
    const int written = std::stoi(f.err.substr(prefix.size()));
    EXPECT_LT(written, 2999) << "the run was not interrupted";
    std::vector<std::string> expected;
    for (int k = 1; k <= written; ++k)
        expected.push_back("temp" + std::to_string(1000 + k) + ".bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(frames), expected);
}

// ---- statistics, standard output, temporary folders -----------------------------------

// Files the run cannot write or keep: each a status 1 with the reason, and
// nothing the user had is lost.
TEST(HostileStatistics, FailuresAreReportedAndAnEarlierFileIsKept)
{
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(LongRun&)> args;
        bool closeStdout;
        std::map<std::string, std::optional<std::string>> env;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"statistics to a closed standard output",
         [](LongRun& r) {
             return std::vector<std::string>{"--stats", "-", r.output};
         },
         true,
         {},
         "granoscope-render: the statistics file - cannot be written (standard output is "
         "closed)\n"},
        {"a run that fails at once keeps the earlier statistics",
         [](LongRun& r) {
             return std::vector<std::string>{"--stats", r.dir.file("stats.csv"), "--frames",
                                             "90:", r.output};
         },
         false,
         {},
         "granoscope-render: --frames starts at frame 90, but the run has 59 frames\n"},
        {"an import with no temporary folder",
         [](LongRun& r) {
             const std::string dump =
                 r.dir.write("atoms.dump", "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\n"
                                           "ITEM: BOX BOUNDS pp pp pp\n0 1\n0 1\n0 1\n"
                                           "ITEM: ATOMS id x y radius\n1 0.5 0.5 0.1\n");
             return std::vector<std::string>{"--import", "lammps", "--out", r.dir.file("f"), dump};
         },
         false,
         {{"TMPDIR", "/nonexistent"}},
         "granoscope-render: cannot create a temporary folder for the import in /nonexistent: No "
         "such file or directory\n"},
        {"jobs with no temporary folder for their messages",
         [](LongRun& r) {
             return std::vector<std::string>{"--jobs",     "3",
                                             "--contacts", "lines",
                                             "--log",      r.dir.file("render.log"),
                                             "--out",      r.dir.file("f"),
                                             r.output};
         },
         false,
         {{"TMPDIR", "/nonexistent"}},
         "granoscope-render: cannot write a temporary file in /nonexistent: No such file or "
         "directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongRun run(60);
        run.dir.write("stats.csv", "earlier rows\n");
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = c.args(run);
        l.closeStdout = c.closeStdout;
        l.env = c.env;
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 1) << f.err;
        EXPECT_EQ(f.err, c.err);
        EXPECT_EQ(slurpFile(run.dir.file("stats.csv")), "earlier rows\n");
        for (const std::string& name : folderEntries(run.dir.path()))
            EXPECT_NE(name[0], '.') << name;
    }
}

// --help and --version whose text goes nowhere fail, as any other output would.
TEST(HostileStatistics, HelpAndVersionFailWhenStandardOutputFails)
{
    for (const char* option : {"--help", "--version"})
        for (const bool closed : {true, false}) {
            SCOPED_TRACE(std::string(option) + (closed ? " closed" : " full"));
            ProcessLaunch l;
            l.program = GRANOSCOPE_RENDER_PROGRAM;
            l.args = {option};
            l.closeStdout = closed;
            if (!closed)
                l.stdoutPath = "/dev/full";
            const ProcessEnd f = runProcess(l);
            EXPECT_EQ(f.shellStatus(), 1);
            EXPECT_EQ(f.err, std::string("granoscope-render: cannot write to standard output: ") +
                                 (closed ? "it is closed" : "No space left on device") + "\n");
        }
}

// ---- the first step's contacts ---------------------------------------------------------

// A fault in the first step's contacts is reported with its own file, line
// and reason, not the failure of the second attempt that follows it (which
// reads the contact files on and finds their step numbers out of step).
TEST(HostileContacts, AFirstStepFaultNamesItsFileLineAndReason)
{
    struct Case {
        std::string name, file, from, to, err;
    };
    const std::vector<Case> cases = {
        {"a NaN in the record file's first line", "cont.dat", "1 2 2.5", "1 2 nan",
         "cont.dat: line 1, column 5, item 3: expected number for contact x, found \"nan\""},
        {"an empty record file", "cont.dat", "", "",
         "cont.dat: line 1, column 1, item 1: expected number for first element, found end of "
         "file"},
        {"ncon1 = -1", "cont2.dat", "1 1 0", "1 -1 0",
         "cont2.dat: line 1, column 3, item 2: expected a contact count ncon1 of 0 or more, "
         "found -1 (a negative count)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongRun run(3);
        std::string text = slurpFile(run.dir.file(c.file));
        if (c.from.empty())
            text.clear();
        else
            text.replace(text.find(c.from), c.from.size(), c.to);
        run.dir.write(c.file, text);
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--contacts", "lines", "--first", "--out", run.dir.file("f"), run.output};
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 1);
        EXPECT_EQ(f.err, "granoscope-render: cannot read " + run.dir.file(c.err) + "\n");
    }
}

// ---- names that are not UTF-8 ----------------------------------------------------------

// The contact files beside an output file are named on the bytes of its
// name: a Latin-1 byte stays the byte it is. A name in UTF-8 is still cut in
// characters.
TEST(HostileNames, ContactFilesAreFoundBesideANameThatIsNotUtf8)
{
    for (const std::string& suffix : {std::string("r\xe9sultat"), std::string("r\xc3\xa9sultat"),
                                      std::string("\xe7\xb5\x90\xe6\x9e\x9c")}) {
        SCOPED_TRACE(suffix);
        TempDir dir;
        const std::string output = dir.write("out-" + suffix + ".dat", stepOutput(3));
        dir.write("cnt-" + suffix + ".dat", stepCont(3));
        dir.write("cn2-" + suffix + ".dat", stepCont2(3));
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--contacts", "lines", "--log", "-", "--out", dir.file("f"), output};
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 0) << f.err;
        EXPECT_EQ(f.err, "");
        // The contacts of each step read: step 2's mean normal force is 2.
        EXPECT_NE(f.out.find("]average fn and average relative rotation are:2 and 0\n"),
                  std::string::npos)
            << f.out;
        EXPECT_EQ(folderEntries(dir.file("f")).size(), 2u);
    }
}

// ---- the importer ---------------------------------------------------------------------

// A LAMMPS dump of `steps` steps of `atoms` discs in a row.
std::string lammpsDump(int steps, int atoms)
{
    std::string text;
    for (int t = 0; t < steps; ++t) {
        text += "ITEM: TIMESTEP\n" + std::to_string(100 * t) + "\nITEM: NUMBER OF ATOMS\n" +
                std::to_string(atoms) + "\nITEM: BOX BOUNDS pp ff pp\n0 " + std::to_string(atoms) +
                "\n0 10\n-0.5 0.5\nITEM: ATOMS id type x y radius\n";
        for (int a = 1; a <= atoms; ++a)
            text += std::to_string(a) + " 1 " + std::to_string(a - 0.5) + " " +
                    std::to_string(1 + 0.001 * t) + " 0.5\n";
    }
    return text;
}

// A dump named as one of the converted files, imported into its own folder,
// would be replaced by the conversion: refused before anything is written,
// whatever spelling of the folder is given.
TEST(HostileImport, AnOutputThatWouldReplaceAnInputIsRefused)
{
    for (const char* name : {"output.dat", "input.dat", "cont.dat", "cont2.dat"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string dump = dir.write(name, lammpsDump(3, 4));
        const std::string before = slurpFile(dump);
        ProcessLaunch l;
        l.program = GRANOSCOPE_IMPORT_PROGRAM;
        l.args = {"lammps", "--out", dir.path() + "/./", dump};
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 2) << f.err;
        EXPECT_EQ(f.err, "granoscope-import: the converted file " + dir.path() + "/./" + name +
                             " would replace the imported file " + dump +
                             "; choose another --out folder\n");
        EXPECT_EQ(slurpFile(dump), before);
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{name});
    }
}

// Hostile counts, options and file sizes: each a message naming the file and
// line (or the option) and its status, never a library's own text.
TEST(HostileImport, BadCountsOptionsAndFullFilesSayWhereAndWhy)
{
    const std::string oneAtom = "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n%N\n"
                                "ITEM: BOX BOUNDS pp pp pp\n0 1\n0 1\n0 1\n"
                                "ITEM: ATOMS id x y radius\n1 0.5 0.5 0.1\n";
    const auto withCount = [&](const std::string& n) {
        std::string text = oneAtom;
        return text.replace(text.find("%N"), 2, n);
    };
    struct Case {
        std::string name, file, text;
        std::vector<std::string> options;
        std::optional<rlim_t> fileSizeLimit;
        int status;
        std::string err; // after "granoscope-import: "; %F the file, %O the folder
    };
    const std::vector<Case> cases = {
        {"a billion atoms",
         "atoms.dump",
         withCount("1000000000"),
         {"lammps"},
         {},
         1,
         "%F:10: the dump ends inside timestep 0: NUMBER OF ATOMS is 1000000000, but only 1 atom "
         "lines follow\n"},
        {"2^63-1 atoms",
         "atoms.dump",
         withCount("9223372036854775807"),
         {"lammps"},
         {},
         1,
         "%F:10: the dump ends inside timestep 0: NUMBER OF ATOMS is 9223372036854775807, but "
         "only 1 atom lines follow\n"},
        {"--ids of one column",
         "atoms.dump",
         withCount("1"),
         {"lammps", "--ids", "1"},
         {},
         2,
         "--ids: expected two columns A,B, got \"1\"\nTry 'granoscope-import --help'.\n"},
        {"--force of one column",
         "atoms.dump",
         withCount("1"),
         {"lammps", "--force", "3"},
         {},
         2,
         "--force: expected FX,FY or FX,FY,FZ, got \"3\"\nTry 'granoscope-import --help'.\n"},
        {"a MercuryDPM header counting too few particles",
         "run.data",
         "2 0 0 0 4 4\n1 1 0 0 0.5 0 0 0\n2 1 0 0 0.5 0 0 0\n3 1 0 0 0.5 0 0 0\n",
         {"mercury"},
         {},
         1,
         "%F:4: a particle line where the header after time 0 belongs: its particle count 2 "
         "(line 1) does not match its particle lines\n"},
        {"a file size limit names the converted file",
         "atoms.dump",
         lammpsDump(2, 600),
         {"lammps", "--quiet"},
         8192,
         1,
         "%O/input.dat: cannot write: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.write(c.file, c.text);
        ProcessLaunch l;
        l.program = GRANOSCOPE_IMPORT_PROGRAM;
        l.args = c.options;
        l.args.insert(l.args.end(), {"--out", dir.file("run"), file});
        l.fileSizeLimit = c.fileSizeLimit;
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), c.status) << f.err;
        std::string expected = "granoscope-import: " + c.err;
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"%F", file}, {"%O", dir.file("run")}})
            if (const auto at = expected.find(mark); at != std::string::npos)
                expected.replace(at, mark.size(), value);
        EXPECT_EQ(f.err, expected);
        if (fs::exists(dir.file("run"))) {
            EXPECT_TRUE(folderEntries(dir.file("run")).empty());
        }
    }
}

// SIGTERM or Ctrl-C during an import: the hidden files of the unfinished run
// are removed, the importer says so and ends by the signal.
TEST(HostileImport, ASignalRemovesTheHiddenFilesAndEndsByIt)
{
    TempDir source;
    const std::string dump = source.write("atoms.dump", lammpsDump(1500, 1000));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir out;
        ProcessLaunch l;
        l.program = GRANOSCOPE_IMPORT_PROGRAM;
        l.args = {"lammps", "--out", out.path(), dump};
        l.killWhen = [&] {
            for (const std::string& name : folderEntries(out.path()))
                if (name.rfind(".output.dat.", 0) == 0 && name.ends_with(".part"))
                    return signal;
            return 0;
        };
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.signal, signal) << f.err;
        EXPECT_EQ(f.err, std::string("granoscope-import: stopped by ") +
                             (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                             "; the unfinished files were removed from " + out.path() + "\n");
        EXPECT_TRUE(folderEntries(out.path()).empty());
    }
}

} // namespace
} // namespace granoscope::testing

#endif
