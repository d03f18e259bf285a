// SPDX-License-Identifier: MIT
#include "cli/render_options.h"

#include "export/movie_writer.h"
#include "export/picture_writer.h"
#include "io/processors.h"
#include "io/option_parser.h"

#include "anim/playback_state.h"
#include "model/number_stream.h"
#include "model/particle_model.h"
#include "render/view_math.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <charconv>
#include <thread>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>

namespace granoscope {

namespace {

// The upper end of --fps. setFps both tests against it and prints it in its message, so changing
// it here keeps the two in step; the lower end, 1, is written out in setFps.
constexpr int MaxFps = 240;

using Setter = std::function<std::string(RenderOptions&, const std::string&)>;

// One row of the option table. The setter gets the options and the text of the value and returns
// an empty string when it took the value, or else the whole error message, option name included.
// Rows with takesValue false have setters that ignore the text. The name is only a view, so it has
// to point at text that outlives the row, as the string literals in optionTable do.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    Setter set;
};

// Puts a value between double quotes for a message, so that an empty value or one with blanks can
// be seen. Nothing is escaped: a quote inside the value is copied as it is.
std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// Cuts the text at every comma and keeps empty pieces, so the result has one part more than there
// are commas and never is empty: "" gives one empty part and "5," gives "5" and "". setPeriodic
// relies on this when it reads parts[0] without a test, and the callers see an empty piece as a
// bad number instead of losing it.
std::vector<std::string> splitCommas(const std::string& s)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = s.find(',', start);
        // With "3,7" the first round has start 0 and comma 1 and takes one character, "3"; the
        // second has start 2 and no comma, so the length is npos and the rest, "7", is taken.
        parts.push_back(
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        // Steps over the comma itself. After a comma at the very end start equals the length of
        // the text, which substr still accepts and answers with an empty part.
        start = comma + 1;
    }
}

// Why a prompt answer is no single-precision number the viewer would take;
// empty when it is one.
std::string singleNumberError(const std::string& option, const std::string& s)
{
    // A text that is no number is told apart from a number that is too large, so each gets its own
    // message. The value is used for the checks only; callers store the text as it was typed.
    const auto v = parseDecimal(s);
    if (!v)
        return option + ": expected a number, got " + quoted(s);
    // The test is on the converted value, since a number can be finite as a double and not as a
    // single: 1e39 is fine for the former but lies above the largest float, about 3.4e38.
    if (!std::isfinite(toSingle(*v)))
        return option + ": out of range (single precision), got " + quoted(s);
    return {};
}

// Looks for an exact, case-sensitive match among the words and stores the value that goes with it.
// The target is written on a match only, so a refused word leaves an earlier choice in place. The
// words passed over are collected on the way, so when none fits the message lists all of them in
// the order given, for --view "normal|combined".
template <typename Enum>
std::string pickWord(const std::string& option, const std::string& value,
                     std::initializer_list<std::pair<std::string_view, Enum>> words,
                     std::optional<Enum>& target)
{
    std::string allowed;
    for (const auto& [word, e] : words) {
        if (value == word) {
            target = e;
            return {};
        }
        // The separator goes before every word but the first, so there is no bar at either end.
        // The string is built up even when a later word matches, and is then simply dropped.
        allowed += (allowed.empty() ? "" : "|") + std::string(word);
    }
    return option + ": expected " + allowed + ", got " + quoted(value);
}

// Takes a stride of 0 up to PlaybackState::MaxSkip. The text is checked in two steps, first its
// characters and then its size, so that "abc" and a number that is too large get different
// messages.
std::string setNskip(RenderOptions& o, const std::string& v)
{
    // One leading plus is cut off because from_chars does not accept it. The view still points
    // into v, which outlives it. A lone "+" leaves no digits and is refused by the next test.
    const std::string_view digits = !v.empty() && v[0] == '+' ? std::string_view(v).substr(1) : v;
    const bool allDigits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    // Without this test from_chars would read "12x" as 12 and stop at the letter. It also turns
    // away "-1", since the minus is no digit, so n cannot be negative further down.
    if (!allDigits)
        return "--nskip: expected a whole number of 0 or more, got " + quoted(v);
    long long n = 0;
    // The end pointer needs no test, because only digits are left. The error code does: when the
    // number does not fit a long long, from_chars leaves n at 0, which would pass for a valid
    // stride if only n were compared with the maximum.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The window's button stops at the maximum; a script asking for more wants
    // another stride than it would get, so it is told.
    if (ec == std::errc::result_out_of_range || n > PlaybackState::MaxSkip)
        return "--nskip: at most " + std::to_string(PlaybackState::MaxSkip) + ", got " + quoted(v);
    o.nskip = static_cast<int>(n);
    return {};
}

// The exception prompt stops at an answer that is no number, that rounds
// outside the grain numbers, or that is 0 or less (stored, then the list is
// closed). Answers the viewer would never read are refused here instead of
// being dropped without a word.
// A repeated --exception adds to the list.
std::string setExceptions(RenderOptions& o, const std::string& v)
{
    // Works on a copy of the list with the new numbers added, so a refused value leaves the stored
    // list as it was. The whole list is checked again and not only the new part, because what
    // comes later can make an earlier entry wrong: --exception 0 alone is accepted, but a
    // following --exception 5 gives 0,5, where the 5 comes after the end of the list.
    std::vector<std::string> list = o.exceptions;
    for (std::string& p : splitCommas(v))
        list.push_back(std::move(p));
    const std::vector<std::string>& parts = list;
    // The limit counts the numbers of all --exception options so far, not those of this one alone.
    if (static_cast<int>(parts.size()) > Viewer::MaxExceptions)
        return "--exception: at most " + std::to_string(Viewer::MaxExceptions) +
               " grain numbers, got " + std::to_string(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto value = parseDecimal(parts[i]);
        if (!value)
            return "--exception: expected a grain number, got " + quoted(parts[i]);
        // The number goes through single precision before it is rounded, and the rounded value is
        // what the tests use. In the default rounding mode halves go to the even neighbour: 2.5
        // becomes 2 and 0.5 becomes 0, so "0.5,3" is refused as a list that ends before its 3.
        const double rounded = std::nearbyint(static_cast<double>(toSingle(*value)));
        // Written as the negation of "in range" so that a NaN, for which every comparison is
        // false, is refused as well. The upper bound here is a fixed one; the capacity of this run
        // may be set by a later option, so parseRenderArgs compares with it once all options are
        // read.
        if (!(rounded >= -32768 && rounded <= Capacity::MostElements))
            return "--exception: grain number out of range: " + quoted(parts[i]);
        // As the last entry a number of 0 or less is allowed, since nothing after it gets lost.
        // The message names the first number that would be skipped.
        if (rounded <= 0 && i + 1 < parts.size())
            return "--exception: a grain number of 0 or less ends the list, so " +
                   quoted(parts[i + 1]) + " would never be read";
    }
    // Stored as text, not as numbers; parseRenderArgs parses the entries again and counts on each
    // of them having passed parseDecimal here.
    o.exceptions = list;
    return {};
}

// Takes one or two lengths. Both are checked before either is stored, so a bad WY does not leave a
// new WX beside an old WY.
std::string setPeriodic(RenderOptions& o, const std::string& v)
{
    const auto parts = splitCommas(v);
    if (parts.size() > 2)
        return "--periodic: expected WX or WX,WY, got " + quoted(v);
    for (const std::string& p : parts)
        if (std::string error = singleNumberError("--periodic", p); !error.empty())
            return error;
    // parts[0] exists even for an empty value, because splitCommas returns at least one part. A
    // missing WY is set to "0" explicitly, so "10,20" followed by a second --periodic 30 gives 30
    // and 0, not 30 and 20.
    o.periodicX = parts[0];
    o.periodicY = parts.size() == 2 ? parts[1] : "0";
    return {};
}

// "FIRST:LAST" with whole numbers; either may be left out, not both the colon.
std::string setRange(std::optional<NumberRange>& target, const char* option, const std::string& v,
                     std::int64_t least)
{
    // Exactly one colon is required: a second one, as in "1:5:9", is refused here with the general
    // message and does not end up in the text of LAST.
    const auto colon = v.find(':');
    const std::string expected = std::string(option) + ": expected FIRST:LAST";
    if (colon == std::string::npos || v.find(':', colon + 1) != std::string::npos)
        return expected + ", got " + quoted(v);
    NumberRange range;
    const std::string parts[] = {v.substr(0, colon), v.substr(colon + 1)};
    // Pairs each half of the text with the end of the range it fills, so one loop body serves
    // both. An empty half is skipped and its end stays unset, which means open on that side: "5:"
    // gives first = 5 and no last.
    std::optional<std::int64_t>* ends[] = {&range.first, &range.last};
    for (int k = 0; k < 2; ++k) {
        const std::string& p = parts[k];
        if (p.empty())
            continue;
        std::int64_t n = 0;
        // from_chars takes a minus but no plus, so a plus is stepped over by hand. The empty half
        // was skipped above, which is why p[0] can be read here.
        const char* begin = p.data() + (p[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, p.data() + p.size(), n);
        // The whole half must be used up: "3x:9" parses as 3 but stops at the x. A number too
        // large for 64 bits comes back as an error code and gets the same message.
        if (ec != std::errc() || end != p.data() + p.size())
            return expected + " with whole numbers, got " + quoted(v);
        // The lower limit depends on the option: 1 for --frames, so "0:4" is refused there, and
        // the smallest 32-bit integer for --steps, so negative step numbers pass.
        if (n < least)
            return std::string(option) + ": numbers start at " + std::to_string(least) + ", got " +
                   quoted(v);
        *ends[k] = n;
    }
    // Compared only when both ends are given. Equal ends are allowed and select one number, as in
    // "7:7".
    if (range.first && range.last && *range.first > *range.last)
        return std::string(option) + ": FIRST is greater than LAST in " + quoted(v);
    // Reached only after every check, so a refused range leaves the target unset or at its earlier
    // value. A repeated option replaces the whole range; an end left out the second time does not
    // keep its old value.
    target = range;
    return {};
}

// "K/N" with 0 <= K < N <= MaxParts, as SLURM's array task id and count give them.
std::string setPart(RenderOptions& o, const std::string& v)
{
    // The cut is at the first slash. A second one stays in the text of N, where from_chars stops
    // at it, so "1/2/3" fails the test for unread characters below.
    const auto slash = v.find('/');
    const std::string expected =
        "--part: expected K/N with 0 <= K < N <= " + std::to_string(MaxParts) + ", got " +
        quoted(v);
    if (slash == std::string::npos)
        return expected;
    // Both start values lie outside the accepted range, and from_chars leaves them alone when it
    // fails.
    std::int64_t k = -1, n = 0;
    const std::string ks = v.substr(0, slash), ns = v.substr(slash + 1);
    const auto a = std::from_chars(ks.data(), ks.data() + ks.size(), k);
    const auto b = std::from_chars(ns.data(), ns.data() + ns.size(), n);
    // Each half must be there, be a number and be used up to its last character, and a plus sign
    // is not accepted. K counts from 0, so with N = 4 the parts are 0/4 to 3/4 and 4/4 is refused.
    // N of at least 1 is tested too, so code that divides by it does not meet a zero.
    if (ks.empty() || ns.empty() || a.ec != std::errc() || a.ptr != ks.data() + ks.size() ||
        b.ec != std::errc() || b.ptr != ns.data() + ns.size() || k < 0 || n < 1 || k >= n ||
        n > MaxParts)
        return expected;
    o.part = PartChoice{k, n};
    return {};
}

// A folder that does not exist yet is created when the run starts.
std::string setOutDir(RenderOptions& o, const std::string& v)
{
    o.outDir = v;
    return {};
}

std::string setVideo(RenderOptions& o, const std::string& v)
{
    // Only whether a movie format is found matters here. The file name is what gets stored, not
    // the format.
    if (!movieFormatFor(v))
        return "--video: expected a .mp4 or .webm file, got " + quoted(v);
    o.video = v;
    return {};
}

std::string setFps(RenderOptions& o, const std::string& v)
{
    // The comparison of the end pointer with the end of the text refuses trailing characters:
    // from_chars reads "25.5" as 25 and stops at the point. An empty text gives an error code.
    // setSize and setJobs check their numbers in the same way.
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > MaxFps)
        return "--fps: expected a whole number from 1 to " + std::to_string(MaxFps) + ", got " +
               quoted(v);
    o.fps = n;
    return {};
}

// --size: the side of every frame in pixels.
std::string setSize(RenderOptions& o, const std::string& v)
{
    // Both limits are included and appear in the message through the same constants as in the
    // test. A size outside them is refused, not moved to the nearest limit.
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < MinPictureSize || n > MaxPictureSize)
        return "--size: expected a whole number of pixels from " + std::to_string(MinPictureSize) +
               " to " + std::to_string(MaxPictureSize) + ", got " + quoted(v);
    o.size = n;
    return {};
}

// --line-scale: line widths as S times the window's, whatever the size.
std::string setLineScale(RenderOptions& o, const std::string& v)
{
    // from_chars for a double also reads the words "inf" and "nan". Infinity fails against the
    // maximum, and the form !(s > 0) catches NaN, which s <= 0 would let through. Like the whole
    // numbers it must use up the text, so "2x" is refused.
    double s = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
    if (ec != std::errc() || end != v.data() + v.size() || !(s > 0) || s > Viewer::MaxLineScale)
        return "--line-scale: expected a number greater than 0 and at most " +
               std::to_string(static_cast<int>(Viewer::MaxLineScale)) + ", got " + quoted(v);
    // Only the factor is kept, with no reference to the size, so --size and --line-scale may come
    // in either order.
    o.lineScale = s;
    return {};
}

// --jobs: a number, or "auto" for as many jobs as the process may use processors.
std::string setJobs(RenderOptions& o, const std::string& v)
{
    // The automatic count is clamped, so it is at least 1 and a machine with more processors than
    // MaxJobs still runs with MaxJobs. A number the user typed is refused when it is too large,
    // not lowered.
    if (v == "auto") {
        // The processors this process may use (a taskset, a SLURM
        // allocation, a container's quota), not the machine's.
        o.jobs = std::clamp(usableProcessors(), 1, MaxJobs);
        return {};
    }
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > MaxJobs)
        return "--jobs: expected a whole number from 1 to " + std::to_string(MaxJobs) +
               " or auto, got " + quoted(v);
    o.jobs = n;
    return {};
}

// A parameter of the measures: a whole number (or, with `real`, any decimal
// number) that the measures' own range check accepts.
Setter measureParameter(const char* option, bool real, void (*set)(MeasureParameters&, double))
{
    // The returned setter holds the option's name as a pointer, so the name must be a string
    // literal or live as long as the table. The function pointer writes the one field the option
    // stands for, which leaves parsing and checking the same for all four parameters.
    return [option, real, set](RenderOptions& o, const std::string& v) -> std::string {
        const auto value = parseDecimal(v);
        // The order matters: the value is read only after the test that there is one. For whole
        // numbers the bound of 1e9 keeps the value within an int, whose largest value is
        // 2147483647 where it has 32 bits, because the setters in the table cast it to one. A
        // fraction such as 2.5 is refused here and not cut to 2 by that cast.
        if (!value || !std::isfinite(*value) ||
            (!real && (*value != std::floor(*value) || std::abs(*value) > 1e9)))
            return std::string(option) + ": expected " + (real ? "a number" : "a whole number") +
                   ", got " + quoted(v);
        // The new value is tried on a copy, and the check sees it together with the other
        // parameters as they are at this point. When it fails, o.measures keeps its old values.
        MeasureParameters p = o.measures;
        set(p, *value);
        if (const std::string error = checkMeasureParameters(p); !error.empty())
            return std::string(option) + ": " + error;
        o.measures = p;
        return {};
    };
}

// Makes the setter of an option without a value. It can only switch the member on, so giving the
// option twice is the same as giving it once and no option switches it off again.
Setter flag(bool RenderOptions::*member)
{
    return [member](RenderOptions& o, const std::string&) {
        o.*member = true;
        return std::string();
    };
}

// Makes the setter of an option whose text is taken unchecked. The last one given wins. A "-" is
// stored like any other name; parseRenderArgs decides later where it is allowed.
Setter text(std::optional<std::string> RenderOptions::*member)
{
    return [member](RenderOptions& o, const std::string& v) {
        o.*member = v;
        return std::string();
    };
}

// Every option with its setter, apart from --help, -h and --version, which parseRenderArgs adds
// itself because they change the action and not the options. A new option needs a row here, a line
// in renderUsage and, if it conflicts with others, a rule in parseRenderArgs.
const std::vector<OptionSpec>& optionTable()
{
    // Built once, on the first call, and kept until the program ends. parseRenderArgs stores
    // references to the rows, so the table must not become a local copy.
    static const std::vector<OptionSpec> table = {
        {"--input", true, text(&RenderOptions::input)},
        {"--contacts", true,
         [](RenderOptions& o, const std::string& v) {
             return pickWord<ContactChoice>("--contacts", v,
                                            {{"no", ContactChoice::No},
                                             {"lines", ContactChoice::Lines},
                                             {"select", ContactChoice::Select}},
                                            o.contacts);
         }},
        {"--ratio", true,
         [](RenderOptions& o, const std::string& v) {
             // The threshold is checked as a number but stored as typed, like the answer to a
             // prompt.
             if (std::string error = singleNumberError("--ratio", v); !error.empty())
                 return error;
             o.ratio = v;
             return std::string();
         }},
        {"--nskip", true, setNskip},
        {"--view", true,
         [](RenderOptions& o, const std::string& v) {
             return pickWord<ViewChoice>(
                 "--view", v, {{"normal", ViewChoice::Normal}, {"combined", ViewChoice::Combined}},
                 o.view);
         }},
        {"--exception", true, setExceptions},
        {"--periodic", true, setPeriodic},
        {"--numbers", true,
         [](RenderOptions& o, const std::string& v) {
             return pickWord<NumbersChoice>("--numbers", v,
                                            {{"off", NumbersChoice::Off},
                                             {"element", NumbersChoice::Element},
                                             {"grain", NumbersChoice::Grain}},
                                            o.numbers);
         }},
        {"--bars", false, flag(&RenderOptions::bars)},
        {"--no-color", false, flag(&RenderOptions::noColor)},
        {"--legend", false, flag(&RenderOptions::legend)},
        {"--force-chains", false, flag(&RenderOptions::forceChains)},
        {"--first", false, flag(&RenderOptions::first)},
        {"--steps", true,
         [](RenderOptions& o, const std::string& v) {
             // The lowest 32-bit integer as the limit means that in practice no step number is too
             // small; step numbers are taken from the output file and need not start at 1.
             return setRange(o.steps, "--steps", v, std::numeric_limits<std::int32_t>::min());
         }},
        {"--frames", true,
         [](RenderOptions& o, const std::string& v) {
             // Frames are counted from 1: "1:3" stands for temp1001 to temp1003.
             return setRange(o.frames, "--frames", v, 1);
         }},
        {"--part", true, setPart},
        {"--count", false, flag(&RenderOptions::count)},
        {"--out", true, setOutDir},
        {"--format", true,
         [](RenderOptions& o, const std::string& v) {
             // o.format always has a value and is no optional, so the word is first picked into a
             // local one. It is copied on a match only, which keeps the former format when the
             // word is unknown.
             std::optional<FrameFormat> f;
             auto error = pickWord<FrameFormat>("--format", v,
                                                {{"bmp", FrameFormat::Bmp},
                                                 {"png", FrameFormat::Png},
                                                 {"svg", FrameFormat::Svg},
                                                 {"pdf", FrameFormat::Pdf}},
                                                f);
             if (f)
                 o.format = *f;
             return error;
         }},
        {"--log", true, text(&RenderOptions::logFile)},
        {"--import", true,
         [](RenderOptions& o, const std::string& v) {
             // The enum type need not be spelled out here: it is deduced from the last argument,
             // since the nested braces alone would not give it.
             return pickWord("--import", v,
                             {{"lammps", ImportFormat::Lammps},
                              {"mercury", ImportFormat::Mercury},
                              {"vtk", ImportFormat::Vtk}},
                             o.importFormat);
         }},
        {"--stats", true, text(&RenderOptions::statsFile)},
        // The measures of the force network.
        {"--measures", true, text(&RenderOptions::measuresFile)},
        {"--chains", true, text(&RenderOptions::chainsFile)},
        {"--grains", true, text(&RenderOptions::grainsFile)},
        {"--rattler-contacts", true,
         measureParameter("--rattler-contacts", false,
                          [](MeasureParameters& p, double v) { p.k = static_cast<int>(v); })},
        {"--chain-stress", true,
         measureParameter("--chain-stress", true,
                          [](MeasureParameters& p, double v) { p.ks = v; })},
        {"--chain-angle", true,
         measureParameter("--chain-angle", true,
                          [](MeasureParameters& p, double v) { p.alpha = v; })},
        {"--chain-min", true,
         measureParameter("--chain-min", false,
                          [](MeasureParameters& p, double v) { p.m = static_cast<int>(v); })},
        {"--quiet", false, flag(&RenderOptions::quiet)},
        {"--video", true, setVideo},
        {"--fps", true, setFps},
        // Pictures for figures.
        {"--size", true, setSize},
        {"--antialias", false, flag(&RenderOptions::antialias)},
        {"--line-scale", true, setLineScale},
        {"--jobs", true, setJobs},
        {"--capacity", true,
         [](RenderOptions& o, const std::string& v) {
             // parseCapacity returns no value when it refuses the text and explains why in reason,
             // to which only the option's name is added. The new capacity replaces the old one as
             // a whole.
             std::string reason;
             const auto c = parseCapacity(v, reason);
             if (!c)
                 return "--capacity: " + reason;
             o.capacity = *c;
             return std::string();
         }},
    };
    return table;
}

// Builds a fresh result, so the options read up to the error are not handed on: the caller gets
// the action, the reason and default options.
ParseResult usageError(std::string reason)
{
    ParseResult r;
    r.action = ParseResult::Action::UsageError;
    r.error = std::move(reason);
    return r;
}

const OptionSyntax& renderSyntax()
{
    // What parseOptions needs to know about this program: how its messages are worded and how it
    // treats values that begin with dashes or are empty. It is static because a reference to it is
    // returned.
    static const OptionSyntax syntax = {
        .unknown = [](const std::string& name) { return "unknown option " + name; },
        .needsValue = [](const std::string& name) { return "option " + name + " needs a value"; },
        .takesNoValue =
            [](const std::string& name) { return "option " + name + " takes no value"; },
        .valueMayStartWithDashes = false,
        .emptyValueIsMissing = true,
    };
    return syntax;
}

} // namespace

// Works in two stages. First parseOptions runs the setters, which judge each value by itself; then
// the rules between options are tested, which is possible only when all of them are known, as they
// may come in any order. The rules run from top to bottom and the first one broken gives the
// error, so their order decides which message a command line with several mistakes gets.
ParseResult parseRenderArgs(const std::vector<std::string>& args)
{
    ParseResult result;
    RenderOptions& o = result.options;
    // Makes a setter that records what to do instead of rendering. It refers to the local result,
    // so it must not be used after this function returns.
    const auto ends = [&result](ParseResult::Action action) {
        return [&result, action](const std::string&) {
            result.action = action;
            return std::string();
        };
    };
    std::vector<CommandOption> options = {
        {"--help", false, ends(ParseResult::Action::Help), true},
        {"-h", false, ends(ParseResult::Action::Help), true},
        {"--version", false, ends(ParseResult::Action::Version), true},
    };
    // Wraps each row so that its setter works on this call's options. The references are good for
    // as long as they are needed: o lives in result and the rows in the static table.
    for (const OptionSpec& entry : optionTable())
        options.push_back({entry.name, entry.takesValue,
                           [&o, &entry](const std::string& v) { return entry.set(o, v); }});
    // Every file name goes into importFiles at first, because --import may come after the names.
    // Which role they have is settled below.
    const auto operand = [&o](const std::string& arg) {
        o.importFiles.push_back(arg);
        return std::string();
    };
    // An empty string means that everything was accepted, the same convention as for the setters.
    if (std::string error = parseOptions(args, options, operand, renderSyntax()); !error.empty())
        return usageError(error);
    // Help and version leave before the rules between options, so --help works on its own although
    // it names nothing to render.
    if (result.action != ParseResult::Action::Run)
        return result;
    // The grain numbers of the exception list lie within the capacity.
    for (const std::string& e : o.exceptions) {
        // The optional is read without a test because setExceptions has already refused entries
        // that are no numbers. The number is rounded in the same way as there, so both checks
        // judge the same grain number. Doing it here lets --capacity stand after --exception: with
        // --capacity 100000 grain 60000 is accepted wherever the two options stand.
        const double rounded = std::nearbyint(static_cast<double>(toSingle(*parseDecimal(e))));
        if (rounded > o.capacity.elements)
            return usageError("--exception: grain number out of range: " + quoted(e));
    }
    // With --import the names stay in importFiles and output stays empty. That is why the rules
    // below that ask for an output file test for both: an imported run counts as one.
    if (o.importFormat) {
        // A VTK run is a list or .pvd series of files.
        if (o.importFiles.empty() ||
            (o.importFiles.size() > 2 && *o.importFormat != ImportFormat::Vtk))
            return usageError("--import: expected one or two files to import");
        if (o.input)
            return usageError("--import and --input: the imported run has its own input file");
    } else {
        // Without --import at most one name is allowed, and it becomes the output file.
        if (o.importFiles.size() > 1)
            return usageError("more than one output file: " + o.importFiles[0] + " and " +
                              o.importFiles[1]);
        if (!o.importFiles.empty())
            o.output = o.importFiles[0];
        // The name has moved to output, so from here on importFiles has entries only when there is
        // a format to import.
        o.importFiles.clear();
    }
    // The run's files are read by name: the contact files are found beside the
    // output file and the steps again by seeking, which a pipe cannot do.
    const auto isStdin = [](const std::optional<std::string>& f) { return f && *f == "-"; };
    // Covers all three places where a name of a file to read can be. The files written are not
    // included: for the log, the statistics and the measures "-" is allowed.
    if (isStdin(o.input) || isStdin(o.output) ||
        std::find(o.importFiles.begin(), o.importFiles.end(), "-") != o.importFiles.end())
        return usageError("standard input (\"-\") cannot be read as a run's file: give the "
                          "file's name");
    if (!o.input && !o.output && !o.importFormat)
        return usageError("nothing to render: give an output file, --input FILE, or both");
    // --contacts no passes without an output file, since it asks for nothing that would have to be
    // read.
    if (!o.output && !o.importFormat && o.contacts && *o.contacts != ContactChoice::No)
        return usageError("--contacts needs an output file");
    if (o.steps && o.frames)
        return usageError("--steps and --frames cannot be given together");
    // --part picks its own frames, so it excludes every other choice of frames, and the movie as
    // well. The message names just one conflict, the first in the order --steps, --frames,
    // --first, --video; the last branch needs no test because one of the four is known to be set.
    if (o.part && (o.steps || o.frames || o.first || o.video))
        return usageError(std::string("--part and ") +
                          (o.steps    ? "--steps"
                           : o.frames ? "--frames"
                           : o.first  ? "--first"
                                      : "--video") +
                          " cannot be given together");
    // When both are given the message names --part.
    if ((o.part || o.count) && !o.output && !o.importFormat)
        return usageError(std::string(o.part ? "--part" : "--count") + " needs an output file");
    if ((o.steps || o.frames) && o.first)
        return usageError(std::string(o.steps ? "--steps" : "--frames") +
                          " and --first cannot be given together");
    // --steps and --frames are known not to be set together here, so the choice between the two
    // names is unambiguous.
    if ((o.steps || o.frames) && !o.output && !o.importFormat)
        return usageError(std::string(o.steps ? "--steps" : "--frames") + " needs an output file");
    if (o.logFile && o.statsFile && *o.logFile == "-" && *o.statsFile == "-")
        return usageError("--log - and --stats - cannot both write to standard output");
    {
        // Every output that may go to standard output, held as pointers so that the names are not
        // copied. A new option that accepts "-" for its file belongs in this list, or its rows
        // could be mixed with those of another.
        const std::pair<const char*, const std::optional<std::string>*> streams[] = {
            {"--log", &o.logFile},
            {"--stats", &o.statsFile},
            {"--measures", &o.measuresFile},
            {"--chains", &o.chainsFile},
            {"--grains", &o.grainsFile}};
        const char* first = nullptr;
        for (const auto& [name, file] : streams) {
            // Two levels of indirection: *file is the optional, empty when the option was not
            // given, and **file is its text.
            if (!*file || **file != "-")
                continue;
            // With --measures - and --grains - the first becomes "--measures", --chains is passed
            // over and the error comes at --grains. One stream alone goes through without a
            // message.
            if (first)
                return usageError(std::string(first) + " - and " + name +
                                  " - cannot both write to standard output");
            first = name;
        }
    }
    // An imported run is enough here too; with --input alone there are no steps to measure.
    if ((o.measuresFile || o.chainsFile || o.grainsFile) && !o.output && !o.importFormat)
        return usageError("--measures, --chains and --grains need an output file");
    return result;
}

// Returns the help text as one raw string. It begins right after the opening parenthesis, so there
// is no blank line at the top, and it ends at the first closing parenthesis followed by a double
// quote, a pair that therefore must not occur in the text. Limits and defaults such as 64 to 8192
// for --size are typed in by hand here, while the error messages take theirs from the constants,
// so a changed constant has to be changed in this text as well.
std::string renderUsage()
{
    return R"(Usage: granoscope-render [OPTIONS] [OUTPUT_FILE]

Draws a simulation run without a window, exactly as the viewer's window
draws it, and writes its frames as "Animation > Successive bmps" does:
temp1001.bmp, temp1002.bmp, ... one per shown frame, starting at the first
step and advancing nskip + 1 steps per frame; the frame on screen when the
output file ends is not written.

With --input only, the picture of the packing is written as temp1001.bmp.

Options:

Files and folders:
  OUTPUT_FILE           output file, opened as "File > Open Output.dat"
  --input FILE          input file, opened first as "File > Open Input.dat"
  --out DIR             folder of the frames (default: the folder of the
                        output file, or of the input file without one);
                        created with its parents when missing
  --format bmp|png|svg|pdf  frame format (default bmp); the names stay
                        tempNNNN; svg and pdf are vector files whose
                        outlines, lines and fills are paths and numbers text
  --size N              draw every frame (and the movie) at N x N pixels,
                        64 to 8192 (default 533, the window's picture): line
                        widths and the number font scale by N/533; for svg
                        and pdf the page is N pixels (points)
  --antialias           smooth edges; the grains are filled as their
                        outline polygons (default off)
  --line-scale S        line widths and the number font S times the window's,
                        whatever the size (0 < S <= 64; default N/533), so a
                        large figure of a dense packing keeps thin lines
  --first               write only the first step's frame (temp1001)
  --steps FIRST:LAST    write only the frames of the steps FIRST to LAST
                        (step numbers as written in the output file; either
                        may be left out), named as the whole run's export
                        names them, so that range jobs writing into one
                        folder leave the files of one whole export
  --frames A:B          the same counted in frames: the k-th frame of the
                        whole run is temp(1000+k)
  --part K/N            write only the K-th (0 to N-1) of N near-equal ranges
                        of the whole export's frames, found through the
                        step index and named as the whole export names
                        them: N array jobs (SLURM_ARRAY_TASK_ID/COUNT) with
                        K = 0..N-1 leave one whole export. A part with no
                        frame writes nothing, says so and exits 0
  --count               print the run's number of steps, the number of
                        frames a whole export writes ("N frames", for the
                        given --nskip), its element count and its largest
                        contact count in a step, one a line, and exit
  --video FILE          write the frames as one movie instead, H.264 for
                        FILE.mp4 or VP9 for FILE.webm (needs FFmpeg's
                        ffmpeg program); a picture of odd width or height
                        gets one white column or row to make it even
  --fps N               frames per second of the movie (default 25)
  --log FILE            write every message of the message log, oldest
                        first, one "[n]text" a line; "-" is standard output.
                        Neither the log, the movie nor a frame may be one of
                        the files read (checked as files, not names)
  --measures FILE       write the measures of the force network as CSV, one
                        row per step read with contacts (rows as --stats
                        keeps them): coordination, fabric, stress, strong
                        network, force tail and chains (docs/analysis.md);
                        "-" is standard output
  --chains FILE         the force chains as CSV, one row per chain per step:
                        step, chain, size, mean_s, theta_chain, grains
  --grains FILE         the particles as CSV, one row per particle per step:
                        step, grain, x, y, contacts, s, theta_d, sxx, syy,
                        sxy, chain (0: in no chain)
  --rattler-contacts K  rattlers have fewer than K contacts (default 2,
                        0 to 1000)
  --chain-stress K_S    chain grains: |s| above K_S times the mean (default
                        1, 0 to 1000000)
  --chain-angle DEG     chain links: angle below DEG degrees (default 45,
                        above 0, at most 90)
  --chain-min M         chains: at least M grains (default 3, 2 to 50000)
  --stats FILE          write the contact statistics as CSV, one row per
                        step read with contacts since the run last started
                        from its first step: step, ncon1, n2, mean normal
                        force, mean relative rotation, number of contacts
                        above ratio x mean, largest force (the means exactly
                        as the log writes them); "-" is standard output

Display (the window's View menu and buttons):
  --view normal|combined     combined circle view (default combined)
  --exception G[,G...]       grain numbers for the exception list (repeated:
                             added to the list)
  --periodic WX[,WY]         periodic grains ON with lengths WX and WY
                             (WY default 0)
  --numbers off|element|grain  grain number display (default off)
  --bars                     angle indication bar ON
  --nskip N                  frame stride: N steps skipped per frame
                             (default 0, at most 32767)
  --ratio R                  threshold ratio for strong contacts (default 1)
  --contacts no|lines|select contact forces: none, force lines, or grains
                             with strong contacts (needs OUTPUT_FILE and its
                             contact files beside it)
  --no-color                 press "color OFF" once: grains are not filled
  --legend                   the force key in the picture's top-left corner:
                             the step number and, with force lines, which
                             line width stands for which normal force and the
                             colours of compressive and tensile forces (as
                             View > "Force key"; off by default)
  --force-chains             the force chains of every step drawn over the
                             picture, one colour a chain (as View > "Force
                             chains"; with --legend the key names their
                             number and parameters; off by default)

Order: the options are applied in this order, whatever their order on the
command line, as a user of the window would apply them:
   1.  --input
   2.  OUTPUT_FILE
   3.  --view
   4.  --exception (after --view, which empties it)
   5.  --periodic
   6.  --numbers
   7.  --bars
   8.  --nskip
   9.  --ratio (before --contacts, so the strong contacts use it)
  10.  --contacts
  11.  --no-color
  12.  the frames: --first, --steps, --frames, or the whole run, or the
       input's picture

The contact choice and the colour button each rewind the run to its first
step, as in the window, and log what the window logs.

Another code's run (see docs/import.md):
  --import lammps|mercury|vtk  the files on the command line are a LAMMPS dump
                             (and dump local), a MercuryDPM .data (and
                             .fstat) or VTK XML files (.pvd series or lists
                             of .vtu/.vtp, the preset guessed from their
                             arrays): they are converted as granoscope-import
                             does into a temporary folder, which is rendered
                             as OUTPUT_FILE and removed at the end; the frames
                             go beside the first file unless --out says

Other:
  --capacity ELEMENTS[,CONTACTS]
                        the most elements (and grains) of a run and contacts
                        of a step (default 50000,40000, up to
                        10000000,40000000; CONTACTS defaults to 4 x
                        ELEMENTS); a run beyond it fails to read as in the
                        window. An imported run gets one that fits it
  --jobs N|auto         draw the frames of an export in N jobs side by side
                        (auto: one per processor this process may use, by
                        its affinity mask and its cgroup's CPU quota, as
                        taskset or SLURM set them; default 1), each a contiguous
                        range of frames; the frames, the log and the
                        statistics are those of one job. A movie or a single
                        picture is drawn by one job
  --quiet               no progress line on standard error
  -h, --help            show this help and exit
  --version             show the version and exit

Every frame file is written whole under a hidden name first and then
renamed, so a file named tempNNNN is always a whole picture.

Exit status: 0 done; 1 a file could not be read or written, the log and the
statistics file included (the file and the reason are printed on standard
error; whole frames written until then stay; a statistics file that cannot
be written leaves the frames as they would be without it), or --steps /
--frames starts beyond the end of the run; 2 wrong usage, or a log, movie or
frame that would replace one of the files read. SIGINT or SIGTERM stops the
run after the frame in progress (the log is complete up to there, a movie
plays up to there); the program then dies by that signal, which a shell
reports as status 130 or 143.
)";
}

} // namespace granoscope
