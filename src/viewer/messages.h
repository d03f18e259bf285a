// SPDX-License-Identifier: MIT
#pragma once
// Every text the viewer logs or puts on a caption, in one place: a constant
// for a fixed text, a small function for one with values in it. Tests build
// the texts they expect with the same names, so a text changes here alone.
// The readers' own texts stand beside them (model/model_readers.h,
// contacts/contact_reader.h): the viewer's layers below may not include this.

#include <cstddef>
#include <string>
#include <string_view>

namespace granoscope::msg {

inline constexpr std::string_view StartUp =
    "Select any Input.dat or Output.dat from File tub -> Open. ";
inline constexpr std::string_view SelectInput = "Select 'input.dat' file";
inline constexpr std::string_view SelectOutput = "Select 'output.dat' file";
inline constexpr std::string_view DrawingComplete = "Drawing process is complete.";
inline constexpr std::string_view InitialDrawComplete = "Initial draw process is complete.";
inline constexpr std::string_view ReadingError =
    "Reading error. Check if you chose an appropriate file.";
inline constexpr std::string_view RewindReadingError =
    "Reading Error. Check if the selected file is appropriate.";
inline constexpr std::string_view ZoomIn = "Zoom-in";
inline constexpr std::string_view ZoomOut = "Zoom-out";
inline constexpr std::string_view OriginalSize = "Now you have an original image size.";
inline constexpr std::string_view Up = "Up";
inline constexpr std::string_view Down = "Down";
inline constexpr std::string_view Left = "Left";
inline constexpr std::string_view Right = "Right";
inline constexpr std::string_view DoingAnimation = "Doing animation...";
inline constexpr std::string_view AnimationStopped = "Animation is stoped";
inline constexpr std::string_view AnimationFinished =
    "Animation is finished. Press 'Return' button.";
inline constexpr std::string_view Copied = "Image was copied into crip-board.";
inline constexpr std::string_view ExportWaiting =
    "bmpファイルへの変換を行なっています。しばらくお待ち下さい。";
inline constexpr std::string_view ExceptionPrompt =
    "Input grain number for exception. If finished, push CANCEL";
inline constexpr std::string_view WidpbxPrompt = "Input periodic length in x direction, widpbx";
inline constexpr std::string_view WidpbyPrompt = "Input periodic length in y direction, widpby";
inline constexpr std::string_view RatioPrompt =
    "Input the threshold ratio for the average value. ex) 1.0, 2.0,...";

inline constexpr std::string_view InputFilter =
    "all files (*.*)|*.*|in? files (in*.dat)|*in*.dat|dat files (*.dat)|*.dat";
inline constexpr std::string_view OutputFilter =
    "all files (*.*)|*.*|out? files (out*.dat)|out*.dat|dat files (*.dat)|*.dat";

// Texts for a view that cannot be fitted, a missing printer and a tick with no run open.
inline constexpr std::string_view NoExtent =
    "The model has no extent, so the original size cannot be shown.";
inline constexpr std::string_view NoPrinter =
    "No printer is available. The picture was not printed.";
inline constexpr std::string_view PrintFailed =
    "The printer could not print the picture. The picture was not printed.";
inline constexpr std::string_view NoOutputOpen = "No output file is open. Animation is stopped.";
inline std::string contactCannotBeOpened(const std::string& path)
{
    return "Contact file " + path + " cannot be opened. Contact forces are not shown.";
}
inline std::string outputCannotBeOpened(const std::string& path)
{
    return "Output file " + path + " cannot be opened. The run stays at the step shown.";
}
inline constexpr std::string_view NothingOpened = "No file was chosen. Nothing was opened.";

// Navigation through the step index (Animation menu, after the divider).
inline constexpr std::string_view GoToPrompt = "Input the step number to go to.";
inline constexpr std::string_view MovedTo = "Moved to step ";
inline constexpr std::string_view MovedBackTo = "Moved back to step ";
inline constexpr std::string_view MovedToFirst = "Moved to the first step, step ";
inline constexpr std::string_view MovedToLast = "Moved to the last step, step ";
inline constexpr std::string_view AtFirstStep =
    "This is the first step. There is no step before it.";
inline constexpr std::string_view NoStepAtOrBefore = "There is no step at or before step ";
inline constexpr std::string_view NotAStepNumber = " is not a step number.";
inline constexpr std::string_view NoRunToMoveIn =
    "No output file is open. There is no step to go to.";

// The message box: its first line, and each message above it.
inline constexpr std::string_view LogHeading = "---Mssages---\r\n";
inline std::string logLine(long long number, std::string_view text)
{
    return "[" + std::to_string(number) + "]" + std::string(text);
}
inline std::string logEntry(long long number, std::string_view text)
{
    return logLine(number, text) + "\r\n";
}

// Captions of the colour button (Command22): at start-up, then after each press.
inline constexpr std::string_view ColorOffAtStart = "color OFF";
inline constexpr std::string_view ColorOn = "Color ON";
inline constexpr std::string_view ColorOff = "Color OFF";

// A step that could not be read; `file` is the file's name without its folder.
// When no file is known; a phrase too common for scripts/check_messages.sh.
inline constexpr std::string_view TheOutputFile = "the output file"; // unchecked
inline std::string readingErrorAfterStep(std::string_view file, long long step)
{
    return "Reading error in " + std::string(file) + " after step " + std::to_string(step) +
           ". The file ends early or holds an item that is not a number.";
}

// A frame of the export (a bitmap, or the movie they go to) that could not be written.
inline std::string frameFileNotWritten(std::string_view kind, std::string_view path,
                                       std::string_view reason)
{
    return "The " + std::string(kind) + " file " + std::string(path) + " could not be written (" +
           std::string(reason) + "). The export is stopped.";
}
inline std::string bitmapNotWritten(std::string_view path, std::string_view reason)
{
    return frameFileNotWritten("bitmap", path, reason);
}
inline std::string movieNotWritten(std::string_view path, std::string_view reason)
{
    return frameFileNotWritten("movie", path, reason);
}

// Animation > "Save movie...": the save dialog, and what became of the movie.
inline constexpr std::string_view SaveMovieTitle = "Save the movie as";
inline constexpr std::string_view MovieFilter =
    "MP4 movie (*.mp4)|*.mp4|WebM movie (*.webm)|*.webm";
inline std::string movieNotStarted(std::string_view path, std::string_view reason)
{
    return "The movie " + std::string(path) + " was not made (" + std::string(reason) +
           "). Nothing was written.";
}
inline std::string movieWritten(std::string_view path, long long frames)
{
    return "The movie " + std::string(path) + " was written: " + std::to_string(frames) +
           (frames == 1 ? " frame." : " frames.");
}
inline constexpr std::string_view MovieHasNoFrame =
    "The run has no frame before its last step. No movie was written.";

// File > "Save picture as...": the save dialog, the size prompt, and what
// became of the picture.
inline constexpr std::string_view SavePictureTitle = "Save the picture as";
inline constexpr std::string_view PictureFilter =
    "PNG picture (*.png)|*.png|Windows bitmap (*.bmp)|*.bmp|SVG drawing (*.svg)|*.svg|"
    "PDF document (*.pdf)|*.pdf";
inline std::string pictureSizePrompt(int least, int most)
{
    return "Input the picture's size in pixels, from " + std::to_string(least) + " to " +
           std::to_string(most) + ". The window's picture is 533.";
}
inline std::string pictureSizeRefused(std::string_view answer, int least, int most)
{
    return "\"" + std::string(answer) + "\" is not a picture size. A size is a whole number of " +
           "pixels from " + std::to_string(least) + " to " + std::to_string(most) + ".";
}
inline constexpr std::string_view UnknownPictureType = "a picture is .png, .bmp, .svg or .pdf";
inline std::string pictureNotWritten(std::string_view path, std::string_view reason)
{
    return "The picture " + std::string(path) + " was not written (" + std::string(reason) + ").";
}
inline std::string pictureWritten(std::string_view path, int size)
{
    return "The picture " + std::string(path) + " was written, " + std::to_string(size) + " x " +
           std::to_string(size) + " pixels.";
}

// The force key (View menu, after the divider): the step shown, and the
// normal forces that the force lines' widths and colours stand for.
inline std::string keyStep(long long step)
{
    return "step " + std::to_string(step);
}
inline constexpr std::string_view KeyHeading = "normal force fn";
inline std::string keyAtLeast(std::string_view force)
{
    return ">= " + std::string(force);
}
inline std::string keyAbove(std::string_view force)
{
    return "> " + std::string(force);
}
inline std::string keyAtMost(std::string_view force)
{
    return "<= " + std::string(force);
}
inline std::string keyChains(int chains)
{
    return "force chains: " + std::to_string(chains);
}
inline std::string keyChainParameters(std::string_view ks, std::string_view alpha, int m)
{
    return "k_s=" + std::string(ks) + " alpha=" + std::string(alpha) + " m=" + std::to_string(m);
}
inline constexpr std::string_view KeyCompressive = "compressive";
inline constexpr std::string_view KeyTensile = "tensile"; // unchecked

// The exception list: a grain added as entry `count`, or no room for it.
inline std::string exceptionAdded(std::size_t count, long long grain)
{
    return "ngexc=" + std::to_string(count) + ",  " + std::to_string(grain);
}
inline std::string exceptionListFull(int capacity, long long grain)
{
    return "The exception list is full (" + std::to_string(capacity) + " grains). Grain " +
           std::to_string(grain) + " was not added.";
}

// File > "Save log...": the save dialog and what became of the file.
inline constexpr std::string_view SaveLogTitle = "Save the log as";
inline constexpr std::string_view LogFilter = "Text file (*.txt)|*.txt|All files (*.*)|*.*";
inline std::string logWritten(std::string_view path)
{
    return "The log " + std::string(path) + " was written.";
}
inline std::string logNotWritten(std::string_view path, std::string_view reason)
{
    return "The log " + std::string(path) + " was not written (" + std::string(reason) + ").";
}

// Help > "Granoscope documentation" when no documentation folder is installed.
inline constexpr std::string_view NoDocumentation =
    "The documentation was not found. It is installed in /usr/share/doc/granoscope.";
// A file dropped onto the window that is no run's file.
inline std::string droppedFileNotOpened(std::string_view path)
{
    return "The dropped file " + std::string(path) +
           " is not an input, output or importable file. Nothing was opened.";
}

// Animation > "Export frames...": how many frames went where.
inline std::string framesExported(long long frames, std::string_view folder)
{
    return std::to_string(frames) + (frames == 1 ? " frame was" : " frames were") +
           " exported to " + std::string(folder) + ".";
}

// "ratio" with an answer of 0 or below, or above the largest ratio.
inline std::string ratioRefused(std::string_view kept, int most)
{
    return "A ratio is a number greater than 0 and at most " + std::to_string(most) +
           ". The ratio stays " + std::string(kept) + ".";
}

// The periodic lengths as entered, in the digits the log shows them with.
// The parameters of the measures of the force network, once.
inline std::string measureParameters(std::string_view described)
{
    return "measures use " + std::string(described);
}

inline constexpr std::string_view RattlerPrompt =
    "Rattlers: particles with fewer than k contacts. k (0 to 1000)";
inline constexpr std::string_view ChainStressPrompt =
    "Chains: |s_g| above k_s times the mean. k_s (0 to 1000000)";
inline constexpr std::string_view ChainAnglePrompt =
    "Chains: link angle below alpha degrees. alpha (above 0, at most 90)";
inline constexpr std::string_view ChainMinPrompt = "Chains: at least m particles. m (2 to 50000)";
inline std::string measureParameterRefused(std::string_view answer, std::string_view reason)
{
    return "measure parameter " + std::string(answer) + " refused: " + std::string(reason);
}

inline std::string widpbxEntered(std::string_view value)
{
    return "widpbx=" + std::string(value);
}
inline std::string widpbyEntered(std::string_view value)
{
    return "widpby=" + std::string(value);
}

// File > "Capacity...": the prompt, the capacity chosen and an answer refused.
inline std::string capacityPrompt(long long leastElements, long long leastContacts,
                                  long long mostElements, long long mostContacts)
{
    return "Input the capacity as ELEMENTS,CONTACTS (the most elements, and the most contacts "
           "in a step), from " +
           std::to_string(leastElements) + "," + std::to_string(leastContacts) + " to " +
           std::to_string(mostElements) + "," + std::to_string(mostContacts) +
           ". It applies from the next file opened.";
}
inline std::string capacityChosen(long long elements, long long contacts)
{
    return "The capacity is " + std::to_string(elements) + " elements and " +
           std::to_string(contacts) + " contacts a step from the next file opened.";
}
inline std::string capacityRefused(std::string_view answer)
{
    return "\"" + std::string(answer) + "\" is not a capacity. The capacity stays as it was.";
}

} // namespace granoscope::msg
