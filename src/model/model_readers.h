// SPDX-License-Identifier: MIT
#pragma once
// The readers of the input file (the initial packing) and of the output file
// (header and step records). They fill a ParticleModel from a NumberStream and
// throw ReadError at the first item they cannot use.

#include "model/number_stream.h"
#include "model/particle_model.h"

#include <functional>
#include <string>
#include <string_view>

namespace granoscope {

namespace msg {
inline constexpr std::string_view RandomGeneration =
    "This in_gm.dat is for random generation. So it cannot be drawn.";
inline constexpr std::string_view OldWithoutMode23 = "This data is old version without mode2&3.";
inline constexpr std::string_view OldWithoutMode3 = "This data is old version without mode3.";
} // namespace msg

enum class InputKind { RandomGeneration, Packing };

using LogSink = std::function<void(const std::string&)>;

// Reads a whole input file into the model. The header messages go to `log` as
// they are met, so a second reading repeats them. A random-generation file
// stops after its first three numbers and leaves the model untouched.
InputKind readInputFile(NumberStream& in, ParticleModel& model, const LogSink& log);

// "mode1=1,mode2=0,mode3=0", each flag in its shortest decimal form.
std::string modeMessage(double mode1, double mode2, double mode3);

// Output file header: container walls, extent and grain counts.
void readOutputHeader(NumberStream& in, ParticleModel& model);

enum class StepReadMode {
    Full,     // a "step by step" or first-step read: also ndiv, ielong, avrad, step-1 bookkeeping
    Positions // a playback or export pass: step number, nelg and the element geometry only
};

// Reads the next step record.
void readStepRecord(NumberStream& in, ParticleModel& model, StepReadMode mode);
// The same in two parts: the step number (model.istep), then the rest.
void readStepNumber(NumberStream& in, ParticleModel& model);
void readStepBody(NumberStream& in, ParticleModel& model, StepReadMode mode);

// The geometry of a step's grains (after its number) read on threads, as
// readStepBody takes it from them when the step has model.parallelFrom
// elements or more: each thread reads whole grains and checks their element
// counts against the model's (the last step's; one a grain when it holds
// none). False, with the stream as it was, when the one-thread reader must
// read them: a count that differs, an item it would refuse, the file's end.
// Only the values and counts are set: the statistics of a full read are the caller's.
bool readGrainsOnThreads(NumberStream& in, ParticleModel& model);

// Shortest decimal text that reads back as the same double ("1", "0.25", "1e+20").
std::string shortestDecimal(double v);

} // namespace granoscope
