// A private home for programs the tests start: its folders (a runtime folder of this user
// alone, a documents folder) and the environment that leads the program there.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace kestrava::test {

// Makes the folders of a private home below home and returns the environment of a program run
// there: this process's environment without what leads to the user's own home, session or
// display, the home's folders, and the Qt platform given.
inline std::vector<std::string> PrivateHomeEnvironment(const std::filesystem::path& home, const std::string& platform) {
  std::filesystem::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  std::filesystem::create_directories(home / "Documents");
  static constexpr const char* kReplaced[] = {"HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                              "XDG_CACHE_HOME=",  "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=",
                                              "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY=",
                                              "XAUTHORITY="};
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(std::begin(kReplaced), std::end(kReplaced),
                                      [&](const char* name) { return entry.starts_with(name); });
    if (!replaced) environment.push_back(entry);
  }
  const std::string folder = home.string();
  environment.push_back("HOME=" + folder);
  environment.push_back("XDG_CONFIG_HOME=" + folder + "/config");
  environment.push_back("XDG_DATA_HOME=" + folder + "/data");
  environment.push_back("XDG_CACHE_HOME=" + folder + "/cache");
  environment.push_back("XDG_RUNTIME_DIR=" + folder + "/run");
  environment.push_back("QT_QPA_PLATFORM=" + platform);
  return environment;
}

}  // namespace kestrava::test
