#include "e2e/Program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

ProgramResult RunTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                         int timeoutSeconds) {
    std::string outPath = dir.File(".stdout"), errPath = dir.File(".stderr");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // No run of the tests rides a real adapter this machine may have: BlueZ is looked for on
        // a bus that is not there, so `auto` means the virtual trainer everywhere.
        setenv("TARNIVO_BLUEZ_BUS", "unix:path=/nonexistent/tarnivo-test-bus", 1);
        // The same on a desktop as in CI: no display unless a test asks for the offscreen one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        std::string exe = TARNIVO_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.out = dir.Read(".stdout");
    result.err = dir.Read(".stderr");
    ExpectNoSanitizerReport(result.err);
    return result;
}

}  // namespace Tarnivo::Testing
