// A child process for the tests that run real programs (a D-Bus daemon, BlueZ's stand-in, the
// game itself): started with posix_spawn, so it is safe while the test runs threads of its own;
// its environment is the test's with changes, its standard streams go to files, a descriptor or
// /dev/null, and it is ended when this goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Tarnivo::Testing {

// How a child starts, beyond its arguments.
struct ChildSetup {
    // Changes to the test's environment: "NAME=value" sets NAME, a bare "NAME" removes it.
    std::vector<std::string> env;
    std::string dir;         // the working folder; empty: the test's
    int stdoutFd = -1;       // where stdout goes when not -1 ...
    std::string stdoutPath;  // ... else to this file (made or emptied) when not empty ...
    std::string stderrPath;  // (stderr likewise) ... else to /dev/null. stdin reads /dev/null.
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    // The test's environment with `changes` made (see ChildSetup::env), as "NAME=value" entries.
    static std::vector<std::string> Environment(const std::vector<std::string>& changes) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(env, [&](const std::string& e) {
                return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                       e[name.size()] == '=';
            });
            if (change.size() > name.size()) env.push_back(change);
        }
        return env;
    }

    // Starts argv[0] (a path) with argv; false when it cannot start.
    bool Start(const std::vector<std::string>& argv, const ChildSetup& setup = {}) {
        Stop();
        exitCode_ = -1;
        const std::vector<std::string> env = Environment(setup.env);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!setup.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (setup.stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, setup.stdoutFd, 1);
        } else {
            AddOutput(actions, 1, setup.stdoutPath);
        }
        AddOutput(actions, 2, setup.stderrPath);
        const int r = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) pid_ = -1;
        return pid_ > 0;
    }

    bool Running() const { return pid_ > 0; }
    // Its process id while it runs, -1 before and after.
    pid_t pid() const { return pid_; }
    // Whether it has ended (true when it never started); its exit code is then kept.
    bool Ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        Take(status);
        return true;
    }
    // Waits at most `seconds` for its end, then kills it. Its exit code (128 + the signal when a
    // signal ended it), or -1 when it did not end in time or never started.
    int Wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!Ended()) {
            if (std::chrono::steady_clock::now() > end) {
                Stop(SIGKILL);
                exitCode_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exitCode_;
    }
    // Sends the signal if it still runs, without waiting.
    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // Sends the signal if it still runs and waits for its end.
    void Stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        Take(status);
    }
    // The exit code of an ended child; -1 until then.
    int ExitCode() const { return exitCode_; }

  private:
    static void AddOutput(posix_spawn_file_actions_t& actions, int fd, const std::string& path) {
        if (path.empty()) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    }
    void Take(int status) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace Tarnivo::Testing
