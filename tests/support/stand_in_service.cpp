// Stands in for the hotkey service in tests. It writes what it was started with to
// "<its own path>.record" (its arguments, working directory, process ids, and the config.json
// it found in that directory), then stays alive for a few seconds. On Windows the record also
// holds the raw command line and whether the process has a console and a console window: the
// service is started with DETACHED_PROCESS, so it must have neither.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <cstdio>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

DWORD parent_process_id() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    std::ostringstream record;
#ifdef _WIN32
    wchar_t self_buffer[32768] = {};
    if (GetModuleFileNameW(nullptr, self_buffer, 32768) == 0)
        return 2;
    const std::string self = utf8(self_buffer);
    wchar_t cwd_buffer[32768] = {};
    if (GetCurrentDirectoryW(32768, cwd_buffer) == 0)
        return 2;
    const std::string cwd = utf8(cwd_buffer);
    const std::string config_path = cwd + "\\config.json";
#else
    char self_buffer[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self_buffer, sizeof self_buffer - 1);
    if (length <= 0)
        return 2;
    const std::string self = self_buffer;
    char cwd_buffer[PATH_MAX] = {};
    if (getcwd(cwd_buffer, sizeof cwd_buffer) == nullptr)
        return 2;
    const std::string cwd = cwd_buffer;
    const std::string config_path = cwd + "/config.json";
#endif

    record << "argc=" << argc << '\n';
    for (int i = 0; i < argc; ++i)
        record << "argv=" << argv[i] << '\n';
    record << "cwd=" << cwd << '\n';
#ifdef _WIN32
    record << "cmdline=" << utf8(GetCommandLineW()) << '\n';
    record << "pid=" << GetCurrentProcessId() << '\n';
    record << "ppid=" << parent_process_id() << '\n';
    // A console program gets a console unless started with DETACHED_PROCESS; with
    // CREATE_NO_WINDOW (what Qt asks for by default) it has a hidden one, so its window alone
    // does not tell.
    record << "console-window=" << (GetConsoleWindow() != nullptr ? "yes" : "no") << '\n';
    record << "console=" << (GetConsoleCP() != 0 ? "yes" : "no") << '\n';
#else
    record << "pid=" << getpid() << '\n';
    record << "ppid=" << getppid() << '\n';
    record << "sid=" << getsid(0) << '\n';
#endif
    std::ifstream config(config_path, std::ios::binary);
    if (config) {
        std::ostringstream content;
        content << config.rdbuf();
        record << "config-bytes=" << content.str().size() << '\n';
        std::ofstream(self + ".config", std::ios::binary) << content.str();
    }

    // Publish the record whole: write it aside, then rename it into place. Binary, so that the
    // record's lines end in LF on every platform.
    const std::string path = self + ".record";
    std::ofstream(path + ".tmp", std::ios::binary) << record.str();
    std::rename((path + ".tmp").c_str(), path.c_str());

    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 0;
}
