// SPDX-License-Identifier: MIT
// Every text of src/viewer/messages.h, spelled out letter for letter: the one
// file that scripts/check_messages.sh lets repeat them. A deliberate spelling
// ("stoped", "crip-board", "Mssages") that someone corrects fails here.

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace granoscope {
namespace {

// Compares the viewer's message texts with literal copies of them, in two table-driven tests. A
// row pairs the text taken from msg with the text expected, under a label for the failure report.
// The first test takes the fixed constants, the second calls the functions that put values into a
// sentence. Each test builds its whole table first and then walks it, so a wrong text is reported
// without hiding the rows after it. The tests share only the row type and no state, so either can
// run alone.
struct Spelled {
    // Serves only as the label printed when a row fails: nothing compares it with the text or
    // checks that it is unique. Where one function has two rows, a word is added to tell them
    // apart, as in "movieWritten one" and "movieWritten many".
    std::string_view name;
    // Owns its characters, because the second table fills it from function calls. A view of a
    // string returned by such a call would dangle once the table is built, before the loop reads
    // it.
    std::string actual;
    // A view is enough here, since each row passes a string literal, which lives as long as the
    // program. Keep it to literals: a view of a temporary string would not survive until the loop.
    // Adjacent literals are joined with nothing between them, so a text split over two source
    // lines needs its space inside one of the pieces, as in "holds an item that is " followed by
    // "not a number."
    std::string_view expected;
};

// The rows are listed by hand, so a constant added to the header is checked only once it gets a
// row here. The comparison is exact in case and spacing: "color OFF" and "Color OFF" are separate
// texts, "Moved to step " must keep its last space, and " is not a step number." its first.
TEST(MessagesTable, EveryFixedTextIsSpelledAsTheWindowShowsIt)
{
    // The array takes its size from its rows, so adding one needs no count changed. The conversion
    // to std::string is written out because a std::string_view does not turn into a std::string
    // implicitly. The Japanese text is compared byte by byte, so this file and the header have to
    // stay in the same encoding.
    const Spelled table[] = {
        {"StartUp", std::string(msg::StartUp),
         "Select any Input.dat or Output.dat from File tub -> Open. "},
        {"SelectInput", std::string(msg::SelectInput), "Select 'input.dat' file"},
        {"SelectOutput", std::string(msg::SelectOutput), "Select 'output.dat' file"},
        {"DrawingComplete", std::string(msg::DrawingComplete), "Drawing process is complete."},
        {"InitialDrawComplete", std::string(msg::InitialDrawComplete),
         "Initial draw process is complete."},
        {"ReadingError", std::string(msg::ReadingError),
         "Reading error. Check if you chose an appropriate file."},
        {"RewindReadingError", std::string(msg::RewindReadingError),
         "Reading Error. Check if the selected file is appropriate."},
        {"ZoomIn", std::string(msg::ZoomIn), "Zoom-in"},
        {"ZoomOut", std::string(msg::ZoomOut), "Zoom-out"},
        {"OriginalSize", std::string(msg::OriginalSize), "Now you have an original image size."},
        {"Up", std::string(msg::Up), "Up"},
        {"Down", std::string(msg::Down), "Down"},
        {"Left", std::string(msg::Left), "Left"},
        {"Right", std::string(msg::Right), "Right"},
        {"DoingAnimation", std::string(msg::DoingAnimation), "Doing animation..."},
        {"AnimationStopped", std::string(msg::AnimationStopped), "Animation is stoped"},
        {"AnimationFinished", std::string(msg::AnimationFinished),
         "Animation is finished. Press 'Return' button."},
        {"Copied", std::string(msg::Copied), "Image was copied into crip-board."},
        {"ExportWaiting", std::string(msg::ExportWaiting),
         "bmpファイルへの変換を行なっています。しばらくお待ち下さい。"},
        {"ExceptionPrompt", std::string(msg::ExceptionPrompt),
         "Input grain number for exception. If finished, push CANCEL"},
        {"WidpbxPrompt", std::string(msg::WidpbxPrompt),
         "Input periodic length in x direction, widpbx"},
        {"WidpbyPrompt", std::string(msg::WidpbyPrompt),
         "Input periodic length in y direction, widpby"},
        {"RatioPrompt", std::string(msg::RatioPrompt),
         "Input the threshold ratio for the average value. ex) 1.0, 2.0,..."},
        {"InputFilter", std::string(msg::InputFilter),
         "all files (*.*)|*.*|in? files (in*.dat)|*in*.dat|dat files (*.dat)|*.dat"},
        {"OutputFilter", std::string(msg::OutputFilter),
         "all files (*.*)|*.*|out? files (out*.dat)|out*.dat|dat files (*.dat)|*.dat"},
        {"NoExtent", std::string(msg::NoExtent),
         "The model has no extent, so the original size cannot be shown."},
        {"NoPrinter", std::string(msg::NoPrinter),
         "No printer is available. The picture was not printed."},
        {"PrintFailed", std::string(msg::PrintFailed),
         "The printer could not print the picture. The picture was not printed."},
        {"NoOutputOpen", std::string(msg::NoOutputOpen),
         "No output file is open. Animation is stopped."},
        {"NothingOpened", std::string(msg::NothingOpened),
         "No file was chosen. Nothing was opened."},
        {"GoToPrompt", std::string(msg::GoToPrompt), "Input the step number to go to."},
        {"MovedTo", std::string(msg::MovedTo), "Moved to step "},
        {"MovedBackTo", std::string(msg::MovedBackTo), "Moved back to step "},
        {"MovedToFirst", std::string(msg::MovedToFirst), "Moved to the first step, step "},
        {"MovedToLast", std::string(msg::MovedToLast), "Moved to the last step, step "},
        {"AtFirstStep", std::string(msg::AtFirstStep),
         "This is the first step. There is no step before it."},
        {"NoStepAtOrBefore", std::string(msg::NoStepAtOrBefore),
         "There is no step at or before step "},
        {"NotAStepNumber", std::string(msg::NotAStepNumber), " is not a step number."},
        {"NoRunToMoveIn", std::string(msg::NoRunToMoveIn),
         "No output file is open. There is no step to go to."},
        {"LogHeading", std::string(msg::LogHeading), "---Mssages---\r\n"},
        {"ColorOffAtStart", std::string(msg::ColorOffAtStart), "color OFF"},
        {"ColorOn", std::string(msg::ColorOn), "Color ON"},
        {"ColorOff", std::string(msg::ColorOff), "Color OFF"},
        {"TheOutputFile", std::string(msg::TheOutputFile), "the output file"},
        {"SaveMovieTitle", std::string(msg::SaveMovieTitle), "Save the movie as"},
        {"MovieFilter", std::string(msg::MovieFilter),
         "MP4 movie (*.mp4)|*.mp4|WebM movie (*.webm)|*.webm"},
        {"MovieHasNoFrame", std::string(msg::MovieHasNoFrame),
         "The run has no frame before its last step. No movie was written."},
        {"SavePictureTitle", std::string(msg::SavePictureTitle), "Save the picture as"},
        {"PictureFilter", std::string(msg::PictureFilter),
         "PNG picture (*.png)|*.png|Windows bitmap (*.bmp)|*.bmp|SVG drawing (*.svg)|*.svg|"
         "PDF document (*.pdf)|*.pdf"},
        {"UnknownPictureType", std::string(msg::UnknownPictureType),
         "a picture is .png, .bmp, .svg or .pdf"},
        {"KeyHeading", std::string(msg::KeyHeading), "normal force fn"},
        {"KeyCompressive", std::string(msg::KeyCompressive), "compressive"},
        {"KeyTensile", std::string(msg::KeyTensile), "tensile"},
        {"SaveLogTitle", std::string(msg::SaveLogTitle), "Save the log as"},
        {"LogFilter", std::string(msg::LogFilter), "Text file (*.txt)|*.txt|All files (*.*)|*.*"},
        {"NoDocumentation", std::string(msg::NoDocumentation),
         "The documentation was not found. It is installed in /usr/share/doc/granoscope."},
        {"RattlerPrompt", std::string(msg::RattlerPrompt),
         "Rattlers: particles with fewer than k contacts. k (0 to 1000)"},
        {"ChainStressPrompt", std::string(msg::ChainStressPrompt),
         "Chains: |s_g| above k_s times the mean. k_s (0 to 1000000)"},
        {"ChainAnglePrompt", std::string(msg::ChainAnglePrompt),
         "Chains: link angle below alpha degrees. alpha (above 0, at most 90)"},
        {"ChainMinPrompt", std::string(msg::ChainMinPrompt),
         "Chains: at least m particles. m (2 to 50000)"},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run lists every
    // wrong text. All failures carry the same source line, so the name streamed after the check is
    // what identifies the row.
    for (const Spelled& s : table)
        EXPECT_EQ(s.actual, s.expected) << s.name;
}

// The sample values within a call differ from each other, so arguments put in the wrong places
// change the text: exceptionAdded(2, 17) has to give "ngexc=2,  17", with two spaces after the
// comma, and swapped values would give 17 first. The rows for logLine and logEntry pin the
// difference between them: both put the number in brackets, but only logEntry ends in "\r\n".
TEST(MessagesTable, EveryTextWithValuesIsSpelledAsTheWindowShowsIt)
{
    // Counts of one and of many have separate rows because the wording changes: framesExported
    // gives "1 frame was" for 1 and "12 frames were" for 12. Values such as "2.5" for keyAtLeast
    // are passed as text already, so how a number is turned into digits is not tested by those
    // rows. The size given to pictureWritten appears twice, 1066 becoming "1066 x 1066", while the
    // 533 in the pictureSizePrompt text is no argument of the call.
    const Spelled table[] = {
        {"contactCannotBeOpened", msg::contactCannotBeOpened("/r/cnt-a.dat"),
         "Contact file /r/cnt-a.dat cannot be opened. Contact forces are not shown."},
        {"outputCannotBeOpened", msg::outputCannotBeOpened("/r/out-a.dat"),
         "Output file /r/out-a.dat cannot be opened. The run stays at the step shown."},
        {"logLine", msg::logLine(12, "Zoom-in"), "[12]Zoom-in"},
        {"logEntry", msg::logEntry(3, "Up"), "[3]Up\r\n"},
        {"readingErrorAfterStep", msg::readingErrorAfterStep("out-a.dat", 40),
         "Reading error in out-a.dat after step 40. The file ends early or holds an item that is "
         "not a number."},
        {"bitmapNotWritten", msg::bitmapNotWritten("/f/temp1001.bmp", "No space left on device"),
         "The bitmap file /f/temp1001.bmp could not be written (No space left on device). The "
         "export is stopped."},
        {"movieNotWritten", msg::movieNotWritten("/f/m.mp4", "Broken pipe"),
         "The movie file /f/m.mp4 could not be written (Broken pipe). The export is stopped."},
        {"movieNotStarted", msg::movieNotStarted("/f/m.webm", "no ffmpeg"),
         "The movie /f/m.webm was not made (no ffmpeg). Nothing was written."},
        {"movieWritten one", msg::movieWritten("/f/m.mp4", 1),
         "The movie /f/m.mp4 was written: 1 frame."},
        {"movieWritten many", msg::movieWritten("/f/m.mp4", 25),
         "The movie /f/m.mp4 was written: 25 frames."},
        {"pictureSizePrompt", msg::pictureSizePrompt(64, 8192),
         "Input the picture's size in pixels, from 64 to 8192. The window's picture is 533."},
        {"pictureSizeRefused", msg::pictureSizeRefused("big", 64, 8192),
         "\"big\" is not a picture size. A size is a whole number of pixels from 64 to 8192."},
        {"pictureNotWritten", msg::pictureNotWritten("/p.png", "Permission denied"),
         "The picture /p.png was not written (Permission denied)."},
        {"pictureWritten", msg::pictureWritten("/p.png", 1066),
         "The picture /p.png was written, 1066 x 1066 pixels."},
        {"keyStep", msg::keyStep(250), "step 250"},
        {"keyAtLeast", msg::keyAtLeast("2.5"), ">= 2.5"},
        {"keyAbove", msg::keyAbove("1.5"), "> 1.5"},
        {"keyAtMost", msg::keyAtMost("0.5"), "<= 0.5"},
        {"exceptionAdded", msg::exceptionAdded(2, 17), "ngexc=2,  17"},
        {"exceptionListFull", msg::exceptionListFull(100, 9),
         "The exception list is full (100 grains). Grain 9 was not added."},
        {"logWritten", msg::logWritten("/l.txt"), "The log /l.txt was written."},
        {"logNotWritten", msg::logNotWritten("/l.txt", "Read-only file system"),
         "The log /l.txt was not written (Read-only file system)."},
        {"ratioRefused", msg::ratioRefused("1", 1000),
         "A ratio is a number greater than 0 and at most 1000. The ratio stays 1."},
        {"widpbxEntered", msg::widpbxEntered("7.5"), "widpbx=7.5"},
        {"widpbyEntered", msg::widpbyEntered("0"), "widpby=0"},
        {"capacityPrompt", msg::capacityPrompt(1, 2, 300, 400),
         "Input the capacity as ELEMENTS,CONTACTS (the most elements, and the most contacts in a "
         "step), from 1,2 to 300,400. It applies from the next file opened."},
        {"capacityChosen", msg::capacityChosen(60000, 80000),
         "The capacity is 60000 elements and 80000 contacts a step from the next file opened."},
        {"capacityRefused", msg::capacityRefused("x"),
         "\"x\" is not a capacity. The capacity stays as it was."},
        {"keyChains", msg::keyChains(7), "force chains: 7"},
        {"keyChainParameters", msg::keyChainParameters("2.2", "45", 3), "k_s=2.2 alpha=45 m=3"},
        {"droppedFileNotOpened", msg::droppedFileNotOpened("/d/notes.txt"),
         "The dropped file /d/notes.txt is not an input, output or importable file. Nothing was "
         "opened."},
        {"framesExported one", msg::framesExported(1, "/e"), "1 frame was exported to /e."},
        {"framesExported many", msg::framesExported(12, "/e"), "12 frames were exported to /e."},
        {"measureParameters", msg::measureParameters("k=2"), "measures use k=2"},
        {"measureParameterRefused", msg::measureParameterRefused("-1", "below 0"),
         "measure parameter -1 refused: below 0"},
    };
    // By this point every message function in the table has run, since the calls are made while
    // the array is initialised. An exception from one of them would therefore end the test before
    // any row is compared, whereas a wrong text costs only its own row.
    for (const Spelled& s : table)
        EXPECT_EQ(s.actual, s.expected) << s.name;
}

} // namespace
} // namespace granoscope
