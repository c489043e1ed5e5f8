// The program's own main window, with its resources, against the test
// driver, for the Wine test of the fonts its controls draw with: a font of
// another process cannot be read, so this one reads its own. Once the window
// shows, it prints each button's and group box's font as the system made it,
// one JSON object a line ({"text", "face", "character_height",
// "cell_height"}), and closes the window as its close box does; exit 0.
#include "Mainf.h"
#include "program_data.h"

// After the GUI classes, which name constants that <windows.h> makes macros of.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

BOOL CALLBACK PrintFont(HWND control, LPARAM) {
    char window_class[16] = {};
    GetClassNameA(control, window_class, sizeof window_class);
    if (lstrcmpiA(window_class, "Button") != 0) {
        return TRUE;
    }
    char text[64] = {};
    GetWindowTextA(control, text, sizeof text);
    auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    // A control without a font of its own draws with the system font: said
    // as no face at all.
    std::printf("{\"text\":\"%s\",\"face\":\"%s\",\"character_height\":%ld,\"cell_height\":%ld}\n",
                text, font != nullptr ? face : "",
                static_cast<long>(metrics.tmHeight - metrics.tmInternalLeading),
                static_cast<long>(metrics.tmHeight));
    return TRUE;
}

// The first tick of the event loop: the window and its controls exist.
void CALLBACK Inspect(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND form = FindWindowA("TavroForm", layout::kCaption);
    if (form == nullptr) {
        std::puts("{\"error\":\"no main window\"}");
    } else {
        EnumChildWindows(form, &PrintFont, 0);
    }
    std::fflush(stdout);
    if (form != nullptr) {
        PostMessageA(form, WM_CLOSE, 0, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using gui::Application;
    try {
        Application->Initialize(argc, argv, ProgramIdentity());
        Application->SetTitle(layout::kCaption);
        Application->SetIcon(ProgramIcon());
        Application->CreateForm(Form1);
        SetTimer(nullptr, 0, 0, &Inspect);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    Application->Shutdown();
    return 0;
}
