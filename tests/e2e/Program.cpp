#include "e2e/Program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Tarnivo::Testing {

namespace {

// In a sanitized build the program's exit code alone could hide a report: a test that expects a
// failing exit code would take the sanitizer's for its own. The report's own lines are certain
// (undefined behaviour that stops the program prints no summary, only its "runtime error").
void ExpectNoSanitizerReport(const std::string& err) {
    for (const char* mark :
         {"SUMMARY: AddressSanitizer", "SUMMARY: LeakSanitizer",
          "SUMMARY: UndefinedBehaviorSanitizer", "SUMMARY: ThreadSanitizer", ": runtime error: "}) {
        if (err.find(mark) != std::string::npos) {
            ADD_FAILURE() << "tarnivo reported a fault (\"" << mark << "\"):\n" << err;
            return;
        }
    }
}

}  // namespace

std::string TarnivoPath() {
    const char* other = getenv("TARNIVO_E2E_EXE");
    return other && *other ? other : TARNIVO_EXE;
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnivo-e2e-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
}

std::string ScratchDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

BackgroundTarnivo::BackgroundTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                                     const std::vector<std::string>& env)
    : dir_(dir) {
    std::vector<std::string> argv{TarnivoPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.env = {"HOME=" + dir.path(), "XDG_DATA_HOME=" + dir.path() + "/data",
                 "SDL_AUDIODRIVER=dummy",
                 // No run of the tests rides a real adapter this machine may have: BlueZ is looked
                 // for on a bus that is not there, so `auto` means the virtual trainer everywhere.
                 "TARNIVO_BLUEZ_BUS=unix:path=/nonexistent/tarnivo-test-bus",
                 // The same on a desktop as in CI: no display unless a test asks for the offscreen
                 // one.
                 "DISPLAY", "WAYLAND_DISPLAY"};
    setup.env.insert(setup.env.end(), env.begin(), env.end());
    setup.dir = dir.path();
    setup.stdoutPath = dir.File(".stdout");
    setup.stderrPath = dir.File(".stderr");
    if (!child_.Start(argv, setup)) throw std::runtime_error("tarnivo did not start");
}

BackgroundTarnivo::~BackgroundTarnivo() {
    child_.Stop(SIGKILL);
}

ProgramResult BackgroundTarnivo::Wait(double seconds) {
    ProgramResult result;
    result.exitCode = child_.Wait(seconds);
    result.out = dir_.Read(".stdout");
    result.err = dir_.Read(".stderr");
    ExpectNoSanitizerReport(result.err);
    return result;
}

ProgramResult RunTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                         int timeoutSeconds, const std::vector<std::string>& env) {
    return BackgroundTarnivo(args, dir, env).Wait(timeoutSeconds);
}

std::string HelpEntry(const std::string& option) {
    ScratchDir dir;
    const ProgramResult help = RunTarnivo({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    const std::size_t at = help.out.find(option);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the help names no " << option << ":\n" << help.out;
        return {};
    }
    return help.out.substr(at, help.out.find("\n  -", at) - at);
}

void ExpectRefusedBeforeRunning(const ProgramResult& r, const ScratchDir& dir,
                                const std::string& message) {
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "expected: " << message << "\n" << r.err;
    EXPECT_EQ(r.out.find("Headless run"), std::string::npos) << r.out;
    EXPECT_EQ(dir.Read("trace.jsonl"), "") << "a run began";
}

}  // namespace Tarnivo::Testing
