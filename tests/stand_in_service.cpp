// Stands in for the hotkey service in tests. It writes what it was started with to
// "<its own path>.record" (its arguments, working directory, process ids, and the config.json
// it found in that directory), then stays alive for a few seconds.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <cstdio>
#include <limits.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    char cwd[PATH_MAX] = {};
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return 2;

    std::ostringstream record;
    record << "argc=" << argc << '\n';
    for (int i = 0; i < argc; ++i)
        record << "argv=" << argv[i] << '\n';
    record << "cwd=" << cwd << '\n';
    record << "pid=" << getpid() << '\n';
    record << "ppid=" << getppid() << '\n';
    record << "sid=" << getsid(0) << '\n';
    std::ifstream config(std::string(cwd) + "/config.json", std::ios::binary);
    if (config) {
        std::ostringstream content;
        content << config.rdbuf();
        record << "config-bytes=" << content.str().size() << '\n';
        std::ofstream(std::string(self) + ".config", std::ios::binary) << content.str();
    }

    // Publish the record whole: write it aside, then rename it into place.
    const std::string path = std::string(self) + ".record";
    std::ofstream(path + ".tmp") << record.str();
    std::rename((path + ".tmp").c_str(), path.c_str());

    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 0;
}
