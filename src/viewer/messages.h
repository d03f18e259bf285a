#pragma once
// Every text the viewer logs, in one place.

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

} // namespace granoscope::msg
