// Whether the hotkey service runs: a look at this user's processes.
#include "platform/hotkey_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#elif defined(Q_OS_WIN)
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <vector>
#endif

namespace hotkeys {
namespace {

#if defined(Q_OS_LINUX)

// Up to `limit` bytes of a file of a process's folder in /proc.
std::string read_proc_file(int process_dir, const char* name, std::size_t limit) {
    std::string content;
    const int fd = ::openat(process_dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    while (content.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (content.size() > limit)
        content.resize(limit);
    return content;
}

std::string read_proc_link(int process_dir, const char* name) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(process_dir, name, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The real user id in a process's status ("Uid:\treal\teffective\t..."); -1 if none is found.
long real_uid(int process_dir) {
    const std::string status = read_proc_file(process_dir, "status", 16384);
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return -1;
    const char* begin = status.c_str() + at + 5;
    char* end = nullptr;
    const long uid = std::strtol(begin, &end, 10);
    return end == begin ? -1 : uid;
}

// The path with its links resolved, or made absolute and clean where it does not exist.
std::string canonical(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    return QFile::encodeName(
               QDir::cleanPath(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath()))
        .toStdString();
}

std::string file_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_process_id(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Whether the process of folder `process_dir` in /proc runs `wanted`: its executable is that
// file, or its first argument names it (a path taken from the process's working directory).
bool runs(int process_dir, const std::string& wanted, const std::string& given_name) {
    const std::string exe = read_proc_link(process_dir, "exe");
    // The kernel marks an executable that was removed or replaced; that is another file.
    if (exe == wanted && !ends_with(exe, " (deleted)"))
        return true;
    std::string first = read_proc_file(process_dir, "cmdline", PATH_MAX);
    first = first.substr(0, first.find('\0'));
    // A bare name was looked up in the process's PATH, which is not known here.
    if (first.find('/') == std::string::npos)
        return false;
    // Only a first argument named like the service may be it (or a link to it): the others
    // need not be resolved.
    const std::string name = file_name(first);
    if (name != given_name && name != file_name(wanted))
        return false;
    if (first[0] != '/') {
        const std::string cwd = read_proc_link(process_dir, "cwd");
        if (cwd.empty() || cwd[0] != '/')
            return false;
        first = cwd + '/' + first;
    }
    return canonical(first) == wanted;
}

#elif defined(Q_OS_WIN)

// The user (SID) a process runs as, in a buffer of TOKEN_USER; empty where it cannot be read.
std::vector<BYTE> token_user(HANDLE process) {
    std::vector<BYTE> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
        user.resize(size);
        if (!GetTokenInformation(token, TokenUser, user.data(), size, &size))
            user.clear();
    }
    CloseHandle(token);
    return user;
}

PSID sid_of(std::vector<BYTE>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

#endif

} // namespace

#if defined(Q_OS_LINUX)

bool service_running(const QString& service_path) {
    if (service_path.isEmpty())
        return false;
    const std::string given = QFile::encodeName(service_path).toStdString();
    const std::string wanted = canonical(given);
    const std::string given_name = file_name(given);
    const long uid = static_cast<long>(::getuid());
    DIR* const proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        if (!is_process_id(entry->d_name))
            continue;
        const int process_dir =
            ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (process_dir < 0)
            continue;
        found = real_uid(process_dir) == uid && runs(process_dir, wanted, given_name);
        ::close(process_dir);
    }
    ::closedir(proc);
    return found;
}

#elif defined(Q_OS_WIN)

bool service_running(const QString& service_path) {
    if (service_path.isEmpty())
        return false;
    const std::wstring wanted =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(service_path).absoluteFilePath()))
            .toStdWString();
    std::vector<BYTE> own_user = token_user(GetCurrentProcess());
    if (own_user.empty())
        return false;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    std::vector<wchar_t> image(32768);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue;
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size) &&
            CompareStringOrdinal(image.data(), static_cast<int>(size), wanted.data(),
                                 static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
            std::vector<BYTE> user = token_user(process);
            found = !user.empty() && EqualSid(sid_of(user), sid_of(own_user));
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

#else

bool service_running(const QString&) {
    return false;
}

#endif

} // namespace hotkeys
