// SPDX-License-Identifier: MIT
#pragma once
// A Host that asks nobody and shows nothing: the open dialog and the prompts are
// cancelled, there is no printer, and beeps, progress and the clipboard go
// nowhere. Benchmarks and fuzz targets drive the viewer through it and override
// only the answers they need.

#include "viewer/host.h"

namespace granoscope {

class NullHost : public Host {
  public:
    std::optional<std::string> chooseOpenFile(const FileDialogRequest&) override
    {
        return std::nullopt;
    }
    std::string askText(const std::string&) override { return {}; }
    void beep() override {}
    void processEvents() override {}
    void showProgress() override {}
    void updateProgress(long long, double) override {}
    void closeProgress() override {}
    PrintResult printImage(const QImage&) override { return PrintResult::NoPrinter; }
    void copyImage(const QImage&) override {}
    void exitProgram() override {}
};

} // namespace granoscope
