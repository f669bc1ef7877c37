#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kv {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

inline bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The current environment with `overrides` ("NAME=value") put in place of their names.
class Environment {
  public:
    explicit Environment(const std::vector<std::string>& overrides) : strings_(overrides) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& o : overrides)
                if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
            if (!replaced) strings_.push_back(entry);
        }
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Starts `program` with `args` in `dir`, its output going to `outPath` and `errPath`. No shell
// is involved, so no argument is ever read as a command. Returns the pid, or -1.
inline pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& outPath,
                          const std::string& errPath, char** env = environ) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The exit status, or -1 when it did not exit normally.
inline int waitProcess(pid_t pid) {
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

// Runs `program` to its end, its output caught in files under `scratch`.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& dir, const std::string& scratch,
                                char** env = environ) {
    const std::string outPath = scratch + "/stdout.txt";
    const std::string errPath = scratch + "/stderr.txt";
    ProcessResult result;
    result.status = waitProcess(startProcess(program, args, dir, outPath, errPath, env));
    result.out = readWhole(outPath);
    result.err = readWhole(errPath);
    return result;
}

}  // namespace kv
