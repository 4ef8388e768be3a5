// A child for the process tests on Windows: prints each argument as the C
// runtime split the command line, in UTF-8, each followed by "|"; with the
// first argument "--exit" it ends with the status given after it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"--exit") == 0) return std::wcstol(argv[2], nullptr, 10);
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
        out += arg + "|";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
