// Stands in, under Wine, for one of the Linux tools the tests use (ffmpeg,
// ffprobe, sox, espeak-ng, lame, python3). Wine starts Linux programs without a
// process handle, so neither their exit status nor their output can be had
// that way; this program asks the bridge the test runner started
// (host_tool_bridge.py) to run the tool instead, and passes on its output and
// exit status. Its own file name says which tool it is.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// A Windows path (C:\… or Z:/…) becomes the Linux path Wine maps it to; any
// other argument passes as it is.
std::string host_argument(std::wstring arg) {
    bool windows_path = arg.size() >= 3 && iswalpha(arg[0]) && arg[1] == L':' && (arg[2] == L'\\' || arg[2] == L'/');
    if (!windows_path) return utf8(arg);
    using UnixName = char*(__cdecl*)(const wchar_t*);
    static auto unix_name =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (unix_name == nullptr) return utf8(arg);
    for (auto& c : arg)
        if (c == L'/') c = L'\\';
    char* name = unix_name(arg.c_str());
    if (name == nullptr) return utf8(arg);
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool send_all(SOCKET s, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_all(SOCKET s, char* into, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        int n = recv(s, into + got, static_cast<int>(size - got), 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_frame(SOCKET s, std::string& into) {
    std::uint32_t size = 0;
    if (!receive_all(s, reinterpret_cast<char*>(&size), sizeof size)) return false;
    into.resize(size);
    return size == 0 || receive_all(s, into.data(), size);
}

void write_handle(DWORD which, const std::string& data) {
    HANDLE h = GetStdHandle(which);
    for (std::size_t done = 0; h != nullptr && h != INVALID_HANDLE_VALUE && done < data.size();) {
        DWORD n = 0;
        if (!WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr) || n == 0) return;
        done += n;
    }
}

int fail(const char* why) {
    std::fprintf(stderr, "host tool: %s\n", why);
    return 127;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const char* port = std::getenv("ZV_HOST_TOOLS_PORT");
    const char* token = std::getenv("ZV_HOST_TOOLS_TOKEN");
    if (port == nullptr || token == nullptr) return fail("no bridge (ZV_HOST_TOOLS_PORT is not set)");

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring tool = self;
    tool = tool.substr(tool.find_last_of(L"\\/") + 1);
    if (auto dot = tool.rfind(L'.'); dot != std::wstring::npos) tool.resize(dot);

    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::string request = std::string(token) + "\n{\"cwd\":" + json_string(host_argument(cwd)) + ",\"argv\":[" +
                          json_string(utf8(tool));
    for (int i = 1; i < argc; ++i) request += "," + json_string(host_argument(argv[i]));
    request += "]}\n";

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("no sockets");
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot reach the bridge");
    if (!send_all(s, request)) return fail("cannot send the request");

    std::int32_t status = 0;
    std::string out, err;
    if (!receive_all(s, reinterpret_cast<char*>(&status), sizeof status) || !receive_frame(s, out) ||
        !receive_frame(s, err))
        return fail("the bridge did not answer");
    closesocket(s);
    write_handle(STD_OUTPUT_HANDLE, out);
    write_handle(STD_ERROR_HANDLE, err);
    return status;
}
