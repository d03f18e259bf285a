// SPDX-License-Identifier: MIT
#include "import/import_command.h"

#include "import/column_import.h"
#include "import/import_error.h"
#include "import/import_stop.h"
#include "import/saved_steps.h"
#include "io/option_parser.h"

#include <algorithm>
#include <ostream>

namespace granoscope {

namespace {

// Inputs below this size convert in a blink: no progress line.
constexpr std::int64_t ProgressThreshold = 64ll << 20;

} // namespace

// One text for --help, kept by hand: the option names, accepted values and format rules in it
// repeat those in parseImportArgs, so a change to an option there has to be made here as well.
std::string importUsage()
{
    return "Usage: granoscope-import FORMAT --out DIR [options] FILES...\n"
           "\n"
           "Converts a run of another DEM code into Granoscope's own files: input.dat,\n"
           "output.dat, cont.dat and cont2.dat (and import-steps.txt, which lists the\n"
           "source step of every step) in the folder DIR, which is created when missing.\n"
           "Open DIR/output.dat in granoscope or granoscope-render.\n"
           "\n"
           "Formats and their files:\n"
           "  lammps    a LAMMPS or LIGGGHTS dump custom file of the atoms (id, x y or\n"
           "            xu yu or xs ys, radius or diameter, optional mol) and, optionally,\n"
           "            a dump local file of the pair contacts (two atom ids, then the\n"
           "            force on the first atom)\n"
           "  mercury   a MercuryDPM 2D .data file and, optionally, its .fstat file\n"
           "  vtk       VTK XML files (.vtu, .vtp, or .gz of them; YADE, LIGGGHTS,\n"
           "            MercuryDPM...): a .pvd series or a list of particle files\n"
           "            (points with a radius array) and, optionally, a .pvd series\n"
           "            or a list of contact files\n"
           "  columns   text tables with a header row, whitespace- or comma-separated:\n"
           "            particle files and, optionally, contact files, one file per\n"
           "            step or one file with a step column\n"
           "Files ending in .gz are read through gzip (lammps, vtk, columns).\n"
           "\n"
           "Options:\n"
           "  --out DIR          folder of the converted run (required)\n"
           "  --times A:B        import the saved steps with A <= timestep (LAMMPS) or\n"
           "                     time (MercuryDPM) <= B; the particle count must not\n"
           "                     change inside. Default: the longest stretch of steps\n"
           "                     with one particle count\n"
           "  --ids A,B          lammps: dump local columns of the two atom ids, by\n"
           "                     name (c_pairs[1]) or 1-based number (default 1,2)\n"
           "  --force FX,FY[,FZ] lammps: dump local columns of the force on the first\n"
           "                     atom (default 3,4)\n"
           "  --walls segments   four segment walls along the box (LAMMPS) or domain\n"
           "                     (MercuryDPM), so that the first step's view frames the\n"
           "                     whole box; MercuryDPM wall contacts then go to the\n"
           "                     nearest of them instead of having no second element\n"
           "  --preset CODE      vtk: the array names of yade, liggghts or mercury\n"
           "  --particles-radius NAME  vtk: point array of the radii (default: radius,\n"
           "                     Radius or radii, whichever the file has)\n"
           "  --particle-ids NAME      vtk: point array of the particle ids (default:\n"
           "                     the place in the file, from 1)\n"
           "  --contact-ids A,B  vtk: arrays of the two particle ids of each contact\n"
           "                     (default: the two points of each line)\n"
           "  --contact-force NAME     vtk: the force on the first particle (3\n"
           "                     components) or the normal force (1; default force)\n"
           "  --plane xy|xz|yz   vtk: the plane of the run; without it a run whose z\n"
           "                     varies is refused\n"
           "  --periodic LX[,LY] vtk, columns: periodic lengths in x and y (0: not\n"
           "                     periodic); a contact's partner is the nearest image\n"
           "  --particles MAP    columns: the particle columns, role=column,... with the\n"
           "                     roles step, id, x, y, r (or d), angle\n"
           "  --contacts MAP     columns: the contact columns, with the roles step, a,\n"
           "                     b, fn (or fx and fy), ft, x, y, nx, ny\n"
           "  --quiet            no notes on standard error\n"
           "  --help             this text\n"
           "  --version          the version\n"
           "\n"
           "docs/import.md describes every convention: numbering, force sign, contact\n"
           "point and direction, walls, and what is left out.\n"
           "\n"
           "Exit status: 0 converted, 1 a file could not be read or written (the folder\n"
           "then holds no new run), 2 wrong usage.\n";
}

// Works in two stages. parseOptions goes through the arguments and fills `r` by way of the
// handlers below; the checks that weigh one option against another or against the format come
// afterwards, because an option may stand before the format on the command line. The first check
// that fails decides the message.
ImportArgs parseImportArgs(const std::vector<std::string>& args)
{
    ImportArgs r;
    // Marks `r` as a usage error and returns a copy of it, so that each check can end the function
    // with one return. The options gathered so far stay in the result, but importCommand looks at
    // the action first and does not run them.
    const auto usage = [&](std::string why) {
        r.action = ImportArgs::Action::UsageError;
        r.error = std::move(why);
        return r;
    };
    // options.format starts out as Lammps, so its value cannot show whether the user named a
    // format; these flags record what was really given.
    bool haveFormat = false, haveOut = false;
    // Builds a handler that only records the action. The inner function holds `action` by value,
    // since that parameter is gone by the time the handler is called, and `r` by reference, since
    // `r` lives as long as the parse.
    const auto ends = [&r](ImportArgs::Action action) {
        return [&r, action](const std::string&) {
            r.action = action;
            return std::string();
        };
    };
    // Builds a handler that stores the value as it stands. For --ids and --force the number of
    // items is checked after the parse, once the format is known to be lammps.
    const auto text = [](std::optional<std::string>& target) {
        return [&target](const std::string& v) {
            target = v;
            return std::string();
        };
    };
    // A handler returns an error message, or an empty string when it accepts the value; the flag
    // after the name tells whether the option takes a value. The handlers refer to local variables
    // of this function, so the table must not outlive the call.
    const std::vector<CommandOption> options = {
        {"--help", false, ends(ImportArgs::Action::Help), true},
        {"-h", false, ends(ImportArgs::Action::Help), true},
        {"--version", false, ends(ImportArgs::Action::Version), true},
        {"--out", true,
         [&](const std::string& v) {
             r.options.outDir = v;
             haveOut = true;
             return std::string();
         }},
        {"--times", true,
         [&](const std::string& v) {
             // The range is parsed here only to refuse a bad one before any file is opened; the
             // options keep the text, not the parsed pair.
             if (!parseTimeRange(v))
                 return "--times: expected A:B with A <= B, got \"" + v + "\"";
             r.options.times = v;
             return std::string();
         }},
        {"--ids", true, text(r.options.ids)},
        {"--force", true, text(r.options.force)},
        {"--walls", true,
         [&](const std::string& v) {
             if (v == "segments")
                 r.options.wallSegments = true;
             else if (v != "none")
                 return "--walls: expected segments or none, got \"" + v + "\"";
             return std::string();
         }},
        {"--quiet", false, setFlag(r.quiet)},
        {"--preset", true,
         [&](const std::string& v) {
             if (v != "yade" && v != "liggghts" && v != "mercury")
                 return "--preset: expected yade, liggghts or mercury, got \"" + v + "\"";
             r.options.preset = v;
             return std::string();
         }},
        {"--particles-radius", true, text(r.options.particleRadius)},
        {"--particle-ids", true, text(r.options.particleIds)},
        {"--contact-ids", true, text(r.options.contactIds)},
        {"--contact-force", true, text(r.options.contactForce)},
        {"--plane", true,
         [&](const std::string& v) {
             if (v != "xy" && v != "xz" && v != "yz")
                 return "--plane: expected xy, xz or yz, got \"" + v + "\"";
             r.options.plane = v;
             return std::string();
         }},
        {"--periodic", true,
         [&](const std::string& v) {
             // A length of 0 is valid and means not periodic: "10" is periodic in x alone, "0,5"
             // in y alone.
             if (!parsePeriodicLengths(v))
                 return "--periodic: expected LX or LX,LY (lengths >= 0), got \"" + v + "\"";
             r.options.periodic = v;
             return std::string();
         }},
        {"--particles", true,
         [&](const std::string& v) {
             std::string why;
             // The mapping is parsed for its error message only and the text is what gets stored.
             // The second argument picks the table whose roles are allowed: false for particles,
             // true for contacts in the handler below.
             if (!parseColumnMapping(v, false, why))
                 return "--particles: " + why;
             r.options.particleColumns = v;
             return std::string();
         }},
        {"--contacts", true,
         [&](const std::string& v) {
             std::string why;
             if (!parseColumnMapping(v, true, why))
                 return "--contacts: " + why;
             r.options.contactColumns = v;
             return std::string();
         }},
    };
    // The first operand has to be the format and the later ones are files: in "lammps --out run
    // a.dump b.dump", lammps sets the format and the two dumps go into `files` in that order. A
    // file name given first is therefore reported as an unknown format.
    const auto operand = [&](const std::string& a) {
        if (haveFormat) {
            r.options.files.push_back(a);
            return std::string();
        }
        const auto f = formatFromName(a);
        if (!f)
            return "unknown format \"" + a + "\": expected lammps, mercury, vtk or columns";
        r.options.format = *f;
        haveFormat = true;
        return std::string();
    };
    const OptionSyntax syntax = {
        .unknown = [](const std::string& name) { return "unknown option " + name; },
        .needsValue = [](const std::string& name) { return name + ": a value is needed"; },
        .takesNoValue = [](const std::string& name) { return name + ": takes no value"; },
    };
    if (std::string error = parseOptions(args, options, operand, syntax); !error.empty())
        return usage(error);
    // Help and version need no format, folder or files, so they leave before those are asked for.
    if (r.action != ImportArgs::Action::Run)
        return r;
    if (!haveFormat)
        return usage("a format is needed: lammps, mercury, vtk or columns");
    if (!haveOut)
        return usage("--out DIR is needed");
    if (r.options.files.empty())
        return usage("no files to import");
    // Each file is read twice (once to find its steps), which a pipe cannot give.
    if (std::find(r.options.files.begin(), r.options.files.end(), "-") != r.options.files.end())
        return usage("standard input (\"-\") cannot be imported: give the file's name");
    const ImportFormat f = r.options.format;
    // These two formats may come as one file per step, so their number of files has no upper limit
    // here; the other two take one particle file and at most one contact file.
    const bool series = f == ImportFormat::Vtk || f == ImportFormat::Columns;
    if (!series && r.options.files.size() > 2)
        return usage("at most two files: the particles and the contacts");
    const bool lammps = f == ImportFormat::Lammps;
    if (!lammps && (r.options.ids || r.options.force))
        return usage("--ids and --force apply to lammps only");
    // A list of the wrong length is a usage error, known before any file is read.
    const auto items = [](const std::string& list) {
        // Counts the commas and adds one: "3,4,5" has two commas and so three items. Whether the
        // named columns exist is not looked at here.
        return std::count(list.begin(), list.end(), ',') + 1;
    };
    if (r.options.ids && items(*r.options.ids) != 2)
        return usage("--ids: expected two columns A,B, got \"" + *r.options.ids + "\"");
    if (r.options.force && items(*r.options.force) != 2 && items(*r.options.force) != 3)
        return usage("--force: expected FX,FY or FX,FY,FZ, got \"" + *r.options.force + "\"");
    const ImportOptions& o = r.options;
    // These fields are optionals without a default, so a set one means that the user gave the
    // option. An option of another format is refused instead of being silently ignored.
    if (f != ImportFormat::Vtk && (o.preset || o.particleRadius || o.particleIds || o.contactIds ||
                                   o.contactForce || o.plane))
        return usage("--preset, --particles-radius, --particle-ids, --contact-ids, "
                     "--contact-force and --plane apply to vtk only");
    if (f != ImportFormat::Columns && (o.particleColumns || o.contactColumns))
        return usage("--particles and --contacts apply to columns only");
    if (!series && o.periodic)
        return usage("--periodic applies to vtk and columns only");
    // The header names of a text table are free, so there is no default mapping to fall back on
    // for the particles.
    if (f == ImportFormat::Columns && !o.particleColumns)
        return usage("columns: --particles MAPPING is needed (e.g. \"id=id,x=x,y=y,r=radius\")");
    return r;
}

// Turns the outcome of importRun into text and an exit status: 0 when converted, 2 for a clash of
// input and output files, 128 plus the signal number when stopped, and 1 for any other exception.
// The summary goes to `out`; notes, progress and failures go to `err`.
int runImport(const ImportArgs& args, std::ostream& out, std::ostream& err, bool progressLine)
{
    // Starts at -1, which no real percentage equals, so that 0% is drawn too.
    int shown = -1;
    // Once progress has been drawn, the cursor stands at the end of that line; each way out then
    // writes a line break first, or its message would run on behind the percentage.
    bool drew = false;
    const ImportProgress progress = [&](std::int64_t done, std::int64_t total) {
        // Leaving here for small totals also keeps a total of 0 away from the division below.
        if (!progressLine || total < ProgressThreshold)
            return;
        // Multiplied before dividing, in 64 bits, since done / total alone would be 0 until the
        // end: 32 MiB of 128 MiB gives 3200 / 128 = 25. Calls that leave the whole percentage
        // unchanged draw nothing.
        const int percent = static_cast<int>(100 * done / total);
        if (percent == shown)
            return;
        shown = percent;
        drew = true;
        // The carriage return makes each line overwrite the one before, and the flush shows it at
        // once although no line break follows. Shifting by 20 bits turns bytes into units of 1024
        // * 1024.
        err << "\rgranoscope-import: " << percent << "% of " << (total >> 20) << " MB read"
            << std::flush;
    };
    // importRun makes the same check but throws ImportError, which would end below as FileError.
    // Asking first makes a badly chosen folder a usage error, status 2.
    if (const std::string clash = findImportClash(args.options); !clash.empty()) {
        err << "granoscope-import: " << clash << "\n";
        return importexit::UsageError;
    }
    try {
        const ImportReport r = importRun(args.options, progress);
        if (drew)
            err << "\n";
        // --quiet silences the notes only; the summary below and the failures are still written.
        if (!args.quiet)
            for (const std::string& note : r.notes)
                err << "granoscope-import: note: " << note << "\n";
        out << "granoscope-import: " << r.steps << " steps of " << r.grains << " grains ("
            << r.elements << " elements, " << r.contacts << " contacts in all) written to "
            << args.options.outDir << "\n";
        return importexit::Success;
    } catch (const ImportStopped& e) {
        // ImportStopped derives from std::runtime_error, so its handler has to stand before the
        // one for std::exception, which would otherwise catch it and return FileError.
        if (drew)
            err << "\n";
        err << "granoscope-import: stopped by " << (e.signal() == SIGINT ? "SIGINT" : "SIGTERM")
            << "; the unfinished files were removed from " << args.options.outDir << "\n";
        // Follows the shell's convention for a process ended by a signal: SIGINT (2) gives 130 and
        // SIGTERM (15) gives 143.
        return 128 + e.signal();
    } catch (const std::exception& e) {
        // ImportError says file and line; anything else (memory, the file
        // system) is a failure of the same kind for the user.
        if (drew)
            err << "\n";
        err << "granoscope-import: " << e.what() << "\n";
        return importexit::FileError;
    }
}

// The whole command apart from the process itself: parses the arguments, answers help, version and
// usage errors directly, and hands a valid request to runImport. Requested text goes to `out` with
// status 0, while a usage error goes to `err` with status 2.
int importCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool progressLine)
{
    const ImportArgs parsed = parseImportArgs(args);
    switch (parsed.action) {
    case ImportArgs::Action::Help:
        out << importUsage();
        return importexit::Success;
    case ImportArgs::Action::Version:
        out << versionLine("granoscope-import");
        return importexit::Success;
    case ImportArgs::Action::UsageError:
        err << "granoscope-import: " << parsed.error << "\n"
            << "Try 'granoscope-import --help'.\n";
        return importexit::UsageError;
    case ImportArgs::Action::Run:
        break;
    }
    return runImport(parsed, out, err, progressLine);
}

} // namespace granoscope
