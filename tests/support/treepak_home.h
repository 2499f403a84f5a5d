// A home folder for treepak runs as a process: it is the working directory,
// $HOME and drive C:, lies in a temporary directory and holds an empty
// "games" folder.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace testsupport {

class TreepakHome {
  public:
    explicit TreepakHome(std::string program) : program_(std::move(program)) {
        std::filesystem::create_directories(home() / "games");
        options = inHome(home());
    }

    std::filesystem::path home() const { return tmp.path() / "home"; }

    /// TREEPAK.CFG: the usual first six setting lines, then lines 7 to 9.
    void writeSettings(char seventh, char eighth, char ninth) const {
        writeText(home() / "TREEPAK.CFG",
                  std::string("*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\n") + seventh + "\r\n" +
                      eighth + "\r\n" + ninth + "\r\n");
    }

    RunResult treepak(const std::vector<std::string>& args) const {
        return run(program_, args, options);
    }

    TempDir tmp;
    RunOptions options;

  private:
    std::string program_;
};

}  // namespace testsupport
