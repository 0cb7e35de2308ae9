// The program as a subprocess: started with its arguments in a folder, its standard error to a file,
// HOME and XDG_DATA_HOME under a home folder of the test's; waited for to a deadline (a program that
// hangs is killed and fails the test instead of the whole suite).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace programtest {

inline pid_t StartProgram(const char* program, const std::vector<std::string>& args, const std::string& folder,
                          const std::string& home, const std::string& errPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    unsetenv("DURNVALE_USER_DIR");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(121);
  }
  return pid;
}

// The exit code (128 + signal for a killed program); -1 when it had to be killed at the deadline.
// step() runs between the looks (a test that serves the program keeps its side going).
template <class Step>
int WaitProgram(pid_t pid, int deadlineSeconds, Step step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end within " << deadlineSeconds << " s";
      return -1;
    }
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
inline int WaitProgram(pid_t pid, int deadlineSeconds) {
  return WaitProgram(pid, deadlineSeconds, [] {});
}

}  // namespace programtest
