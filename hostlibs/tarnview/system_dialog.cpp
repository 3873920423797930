/*
 * Lets the user pick one existing file in the Windows open dialog and returns its path as UTF-16
 * units. Filters are joined into one NUL-separated string and the title is converted from UTF-8
 * before the call; on other platforms the function reports that nothing was chosen.
 */
#include "hostlibs/tarnview/system_dialog.h"

#include "hostlibs/common/utf.h"

#if defined(_WIN32)
#include <windows.h>
#include <commdlg.h>
#endif

namespace tarnview::detail {

#if defined(_WIN32)

bool ShowSystemOpenDialog(const std::string& title, const std::vector<dialogs::FileDialogFilterInfo>& filters,
                          HostUtf16String& chosen) {
    // Filter pairs "description\0patterns\0", closed by one more NUL.
    std::wstring filter;
    for (const auto& f : filters) {
        if (f.description.empty() && f.patterns.empty()) continue;
        filter.append(f.description.begin(), f.description.end());
        filter.push_back(L'\0');
        filter.append(f.patterns.begin(), f.patterns.end());
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    const std::u16string title16 = hostlibs_detail::Utf8ToUtf16<std::u16string>(title);
    const std::wstring caption(title16.begin(), title16.end());

    // GetOpenFileNameW reads this buffer as the initial file name, so it must start with a NUL.
    wchar_t path[32768] = {0};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // Without a usable filter the string is just the closing NUL, size 1, and null is passed
    // instead.
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = DWORD(sizeof path / sizeof path[0]);
    ofn.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    // Cancelling and a failing dialog both end here, with chosen left untouched.
    if (!GetOpenFileNameW(&ofn)) return false;
    chosen.clear();
    for (const wchar_t* p = path; *p != 0; ++p) chosen.push_back(static_cast<unsigned short>(*p));
    return true;
}

#else

bool ShowSystemOpenDialog(const std::string&, const std::vector<dialogs::FileDialogFilterInfo>&,
                          HostUtf16String&) {
    return false;
}

#endif

}  // namespace tarnview::detail
