// SPDX-License-Identifier: MIT
// The capacity as a choice: its text, the limits at which the readers fail
// (at the limit and one past), the element counts that are 16-bit fields only
// at the default, and arrays that follow the run rather than the capacity.

#include "contacts/contact_reader.h"
#include "expect_read_error.h"
#include "model/capacity.h"
#include "model/model_readers.h"
#include "viewer/messages.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <string>

namespace granoscope {
namespace {

using testing::expectReadError;

TEST(Capacity, ParsesElementsAndContactsWithinTheirRanges)
{
    struct Case {
        const char* text;
        bool ok;
        std::int32_t elements, contacts;
    } cases[] = {
        {"50000", true, 50000, 200000}, // contacts: 4 x elements
        {"2000000,8000000", true, 2000000, 8000000},
        {"+60000,40000", true, 60000, 40000},
        {"10000000", true, 10000000, 40000000}, // 4 x the most elements is the most contacts
        {"10000000,40000000", true, 10000000, 40000000},
        {"10000001", false, 0, 0}, // one past the most
        {"49999", false, 0, 0},    // below the default
        {"60000,39999", false, 0, 0},
        {"60000,40000001", false, 0, 0},
        {"60000,", false, 0, 0},
        {",40000", false, 0, 0},
        {"6e4", false, 0, 0},
        {"", false, 0, 0},
        {"60000,40000,1", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto got = parseCapacity(c.text, error);
        ASSERT_EQ(got.has_value(), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(got->elements, c.elements);
            EXPECT_EQ(got->contacts, c.contacts);
            EXPECT_EQ(parseCapacity(capacityText(*got), error), got);
        } else {
            EXPECT_EQ(error, "expected ELEMENTS[,CONTACTS], elements from 50000 to 10000000 and "
                             "contacts from 40000 to 40000000, got \"" +
                                 std::string(c.text) + "\"");
        }
    }
}

// An output file of one step: `grains` one-disc grains, or one grain of `grains` discs.
std::string run(int grains, bool oneGrain = false)
{
    std::string text = "0 0 0\n0\n0 100 0 100\n" +
                       (oneGrain ? std::string("1") : std::to_string(grains)) + " 0 0\n1\n";
    if (oneGrain)
        text += "0 0 " + std::to_string(grains) + "\n";
    for (int k = 1; k <= grains; ++k) {
        if (!oneGrain)
            text += "0 0 1\n";
        text += std::to_string(k) + " 0.5 " + std::to_string(k % 100) + " 1 0\n";
    }
    return text;
}

TEST(Capacity, StepRecordsFailOnePastTheElementCapacity)
{
    struct Case {
        const char* name;
        Capacity capacity;
        int grains;
        bool oneGrain;
        const char* expected; // empty: the step is read
        const char* found;
    } cases[] = {
        {"3 elements at 3", {3, 40000}, 3, true, "", ""},
        {"4 elements at 3",
         {3, 40000},
         4,
         true,
         "an element number",
         "4 (beyond the capacity of 3)"},
        {"3 grains at 3", {3, 40000}, 3, false, "", ""},
        {"4 grains at 3", {3, 40000}, 4, false, "a grain count", "4 (beyond the capacity of 3)"},
        // The default capacity's 16-bit element count of a grain...
        {"32768 elements of a grain at the default",
         {},
         32768,
         true,
         "number for nelg",
         "\"32768\" (outside the 16-bit range)"},
        // ...is a 32-bit one at a raised capacity.
        {"40000 elements of a grain raised", {60000, 40000}, 40000, true, "", ""},
        {"50001 grains at the default",
         {},
         50001,
         false,
         "a grain count",
         "50001 (beyond the capacity of 50000)"},
        {"50001 elements raised", {50001, 40000}, 50001, false, "", ""},
        {"50002 elements at 50001",
         {50001, 40000},
         50002,
         false,
         "a grain count",
         "50002 (beyond the capacity of 50001)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        m.capacity = c.capacity;
        auto in = NumberStream::fromText(run(c.grains, c.oneGrain));
        const auto read = [&] {
            readOutputHeader(*in, m);
            readStepRecord(*in, m, StepReadMode::Full);
        };
        if (std::string(c.expected).empty()) {
            ASSERT_NO_THROW(read());
            EXPECT_EQ(m.nelem, c.grains);
            EXPECT_EQ(m.xe[static_cast<std::size_t>(c.grains)], c.grains % 100);
            EXPECT_EQ(m.rad[static_cast<std::size_t>(c.grains)], 0.5);
        } else if (auto e = expectReadError(read)) {
            EXPECT_EQ(e->expected(), c.expected);
            EXPECT_EQ(e->found(), c.found);
        }
    }
}

// A capacity of ten million costs nothing until a run needs it, and a run
// beyond the default grows the arrays to about its own size only.
TEST(Capacity, ArraysFollowTheRunNotTheCapacity)
{
    ParticleModel m;
    m.capacity = Capacity::most();
    auto small = NumberStream::fromText(run(1000));
    readOutputHeader(*small, m);
    readStepRecord(*small, m, StepReadMode::Full);
    EXPECT_EQ(m.elementEntries(), std::size_t{Capacity::DefaultElements} + 1);
    EXPECT_EQ(m.nelg.size(), std::size_t{Capacity::DefaultElements} + 1);

    ParticleModel big;
    big.capacity = Capacity::most();
    auto in = NumberStream::fromText(run(70000));
    readOutputHeader(*in, big);
    readStepRecord(*in, big, StepReadMode::Full);
    EXPECT_GT(big.elementEntries(), std::size_t{70000});
    EXPECT_LE(big.elementEntries(), std::size_t{2 * 50001});
    EXPECT_EQ(big.xe[70000], 0.0); // 70000 % 100
    EXPECT_EQ(big.xe[69999], 99.0);

    ContactState c;
    c.capacity = Capacity::most();
    EXPECT_EQ(c.iec.size(), std::size_t{Capacity::DefaultContacts} + 1);
    EXPECT_EQ(c.isel.size(), std::size_t{Capacity::DefaultElements} + 1);
}

// Contact counts and element numbers at the limit and one past; an element
// number beyond every element read (but within the capacity) turns not at all
// and can be marked.
TEST(Capacity, ContactStepsFailOnePastTheContactCapacity)
{
    const std::string record = " 2.5 1.9 0.0 -4.0 0\n";
    struct Case {
        const char* name;
        Capacity capacity;
        std::string steps, records;
        const char* expected; // empty: the step is read
        const char* found;
    } cases[] = {
        {"2 contacts at 2", {3, 2}, "1 1 1\n", "1 2" + record + "3 0" + record, "", ""},
        {"3 contacts at 2",
         {3, 2},
         "1 2 1\n",
         "",
         "at most 2 contacts in a step",
         "3 (beyond the capacity)"},
        {"ncon1 3 at 2", {3, 2}, "1 3 0\n", "", "ncon1 within 0..2", "3 (beyond the capacity)"},
        {"element 4 at 3",
         {3, 2},
         "1 1 0\n",
         "4 1" + record,
         "an element number within 0..3",
         "4 (beyond the capacity)"},
        {"element -4 at 3",
         {3, 2},
         "1 1 0\n",
         "1 -4" + record,
         "an element number within -3..3",
         "-4 (beyond the capacity)"},
        {"60000 contacts raised", {60000, 60000}, "1 60000 0\n", "", "", ""},
        {"element 70000 raised", {80000, 40000}, "1 1 0\n", "70000 1" + record, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        m.capacity = c.capacity;
        m.nelem = 2;
        m.ang[1] = 0.5;
        ContactState state;
        state.capacity = c.capacity;
        std::string records = c.records;
        if (std::string(c.name) == "60000 contacts raised")
            for (int k = 0; k < 60000; ++k)
                records += "1 2" + record;
        auto steps = NumberStream::fromText(c.steps, "cont2.dat");
        auto recordFile = NumberStream::fromText(records, "cont.dat");
        const auto read = [&] { return readContactStep(*steps, *recordFile, 1, state, m); };
        if (std::string(c.expected).empty()) {
            ASSERT_EQ(read(), ContactStepResult::Read);
            EXPECT_EQ(state.avfn, 4.0);
            const int last = state.ncont;
            EXPECT_EQ(state.fn[static_cast<std::size_t>(last)], 4.0);
            if (state.iec[1][0] == 70000) {
                EXPECT_EQ(state.avrot, 0.5); // element 70000 stands still, element 1 turned
                state.ratio = 0.5f;
                markStrongContacts(state, m.nelem);
                EXPECT_EQ(state.isel[70000], -1);
                EXPECT_EQ(state.isel[1], -1);
                state.clear(2);
                EXPECT_EQ(state.isel[70000], 0);
            }
        } else if (auto e = expectReadError(read)) {
            EXPECT_EQ(e->expected(), c.expected);
            EXPECT_EQ(e->found(), c.found);
        }
    }
}

// File > "Capacity...": the prompt shows the capacity as it stands, a bad
// answer changes nothing, and the capacity applies from the next file opened:
// the run open keeps reading with its own.
TEST(Capacity, TheWindowsCapacityAppliesFromTheNextFileOpened)
{
    testing::ViewerHarness h;
    const std::string big = h.dir.write("out-big.dat", run(50001));

    h.openOutput(big); // beyond the default: the reading error of an opened file
    EXPECT_EQ(h.host.lastMessage(), msg::ReadingError);

    h.host.answer("60000,abc");
    h.viewer.chooseCapacity();
    EXPECT_EQ(h.host.initialTexts.back(), "50000,40000");
    EXPECT_EQ(h.host.lastMessage(), msg::capacityRefused("60000,abc"));
    EXPECT_EQ(h.viewer.capacity(), Capacity{});

    h.host.answer("60000");
    h.viewer.chooseCapacity();
    EXPECT_EQ(h.host.lastMessage(), msg::capacityChosen(60000, 240000));
    EXPECT_EQ(h.viewer.model().capacity, Capacity{}); // not yet: no file was opened since

    h.openOutput(big);
    EXPECT_EQ(h.host.lastMessage(), msg::InitialDrawComplete);
    EXPECT_EQ(h.viewer.model().nelem, 50001);
    EXPECT_EQ(h.viewer.model().capacity.elements, 60000);

    // Lowered again: the open run keeps its capacity through a rewind...
    h.host.answer("50000,40000");
    h.viewer.chooseCapacity();
    h.viewer.reset();
    EXPECT_EQ(h.viewer.model().nelem, 50001);
    // ...and the next opening of it fails again, the picture kept.
    h.openOutput(big);
    EXPECT_EQ(h.host.lastMessage(), msg::ReadingError);
    EXPECT_EQ(h.viewer.model().nelem, 50001);

    h.viewer.chooseCapacity(); // cancelled: nothing logged, nothing changed
    EXPECT_EQ(h.host.lastMessage(), msg::ReadingError);
    EXPECT_EQ(h.viewer.capacity(), Capacity{});
}

// Playback and the export read the next step ahead into a model of their own,
// which must hold as many grains as the run: a run beyond the default plays
// as it does without read-ahead.
TEST(Capacity, ARaisedCapacityPlaysWithReadAhead)
{
    std::string text = run(50001);
    const std::string record = text.substr(text.find("\n1\n") + 1);
    for (int step = 2; step <= 3; ++step)
        text += std::to_string(step) + record.substr(record.find('\n'));
    std::vector<QImage> pictures;
    for (const bool readAhead : {true, false}) {
        testing::ViewerHarness h;
        h.viewer.setCapacity({60000, 40000});
        h.viewer.setReadAhead(readAhead);
        h.openOutput(h.dir.write("out-big.dat", text));
        ASSERT_EQ(h.host.lastMessage(), msg::InitialDrawComplete);
        h.viewer.start();
        for (int k = 0; k < 3; ++k)
            h.viewer.tick();
        EXPECT_EQ(h.viewer.model().istep, 3);
        EXPECT_EQ(h.viewer.model().nelg[50001], 1);
        pictures.push_back(h.viewer.pictureImage());
    }
    EXPECT_TRUE(testing::samePicture(pictures[0], pictures[1]));
}

// A large run's tick takes a step read ahead without an undo copy of the
// model; when the step after cannot be read ahead, the tick reads it itself
// and a reading error there still returns the model to the step on screen,
// as it does without read-ahead.
TEST(Capacity, AReadingErrorInALargeRunsPlaybackLeavesTheStepOnScreen)
{
    constexpr int Grains = 50001;
    // Step k's element e lies at x = (e + 7 k) mod 100; step 4 is damaged at element 30000.
    const auto step = [](int k, int damaged) {
        std::string text = std::to_string(k) + "\n";
        for (int e = 1; e <= Grains; ++e) {
            text += "0 0 1\n" + std::to_string(e) + " 0.5 ";
            text += e == damaged ? std::string("x1") : std::to_string((e + 7 * k) % 100);
            text += " 1 0\n";
        }
        return text;
    };
    const std::string text = "0 0 0\n0\n0 100 0 100\n" + std::to_string(Grains) + " 0 0\n" +
                             step(1, 0) + step(2, 0) + step(3, 0) + step(4, 30000);
    std::vector<QImage> pictures;
    for (const bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "read-ahead" : "no read-ahead");
        testing::ViewerHarness h;
        h.viewer.setCapacity({60000, 40000});
        h.viewer.setReadAhead(readAhead);
        h.openOutput(h.dir.write("out-big.dat", text));
        ASSERT_EQ(h.host.lastMessage(), msg::InitialDrawComplete);
        h.viewer.option1Click(); // no contacts
        h.viewer.start();
        h.viewer.tick(); // step 2, read by the tick
        h.viewer.tick(); // step 3, read ahead while step 2 was drawn
        ASSERT_EQ(h.viewer.model().istep, 3);
        h.viewer.tick(); // step 4 fails
        EXPECT_EQ(h.host.lastMessage(), msg::readingErrorAfterStep("out-big.dat", 3));
        EXPECT_EQ(h.viewer.playback().ianim, 0);
        EXPECT_EQ(h.viewer.model().istep, 3);
        for (const int e : {1, 29999, 30000, 30001, Grains})
            EXPECT_EQ(h.viewer.model().xe[e], (e + 21) % 100) << "element " << e;
        pictures.push_back(h.viewer.pictureImage());
    }
    EXPECT_TRUE(testing::samePicture(pictures[0], pictures[1]));
}

// granoscope-render: a run beyond the default fails to read as in the window,
// and draws with --capacity; a bad capacity is a usage error.
TEST(Capacity, TheRenderersCapacityOption)
{
    testing::TempDir dir;
    const std::string big = dir.write("out-big.dat", run(50001));
    const testing::CommandResult refused =
        testing::run({"--quiet", "--first", "--out", dir.path(), big});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("out-big.dat"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("temp1001.bmp")));

    const testing::CommandResult drawn =
        testing::run({"--quiet", "--first", "--capacity", "50001", "--out", dir.path(), big});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("temp1001.bmp")));

    const testing::CommandResult bad = testing::run({"--capacity", "50000,1", big});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
              "granoscope-render: --capacity: expected ELEMENTS[,CONTACTS], elements from 50000 "
              "to 10000000 and contacts from 40000 to 40000000, got \"50000,1\" (see --help)");
}

} // namespace
} // namespace granoscope
