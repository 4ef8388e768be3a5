// What a screen reader hears on Windows, for the Wine window tests:
//
//   accessible_names.exe WINDOW_TITLE
//
// Finds the top-level window titled WINDOW_TITLE and prints, in UTF-8, the
// accessible name of each control inside it, one per line, as a screen
// reader asks for it (the control's client object through Active
// Accessibility). Status 1 when there is no such window.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

// IAccessible's interface id, spelled out: the import library's symbol for it
// is not data in every toolchain.
constexpr IID accessible_id = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::string utf8(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

BOOL CALLBACK print_name(HWND control, LPARAM) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), accessible_id,
                                          reinterpret_cast<void**>(&accessible))))
        return TRUE;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr) {
        const std::string line = utf8(name, static_cast<int>(SysStringLen(name))) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        SysFreeString(name);
    }
    accessible->Release();
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) return 1;
    CoInitialize(nullptr);
    EnumChildWindows(window, print_name, 0);
    CoUninitialize();
    return 0;
}
