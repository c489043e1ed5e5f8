#include "win_watch.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace bench {
namespace {

constexpr UINT kCheck = WM_APP + 0x3A1;
bool (*ok_)() = nullptr;
HHOOK hook_ = nullptr;

void Report(const char* line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(lstrlenA(line)), &written,
              nullptr);
}

BOOL CALLBACK FindShown(HWND window, LPARAM found) {
    if (IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void Check() {
    PostThreadMessageA(GetCurrentThreadId(), kCheck, 0, 0);
}

// Sees each message the thread takes from its queue. A check waits in the
// queue from the start; posted messages come before paints, so a check taken
// while a paint is still due is posted again after that paint (a window may
// also paint at once as it is shown, and then no paint is due at all). Ready
// is a shown window with no paint left to do.
LRESULT CALLBACK Taken(int code, WPARAM wparam, LPARAM lparam) {
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && hook_ != nullptr) {
        if (message->message == WM_PAINT) {
            Check();
        } else if (message->message == kCheck) {
            HWND shown = nullptr;
            EnumThreadWindows(GetCurrentThreadId(), &FindShown, reinterpret_cast<LPARAM>(&shown));
            const bool painting = (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT) != 0;
            if (shown == nullptr) {
                Check();  // not shown yet
            } else if (!painting) {
                UnhookWindowsHookEx(hook_);
                hook_ = nullptr;
                const bool ok = ok_();
                Report(ok ? "ready\n" : "not ready\n");
                PostMessageA(shown, WM_CLOSE, 0, 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void WatchFirstPaint(bool (*ok)()) {
    ok_ = ok;
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, &Taken, nullptr, GetCurrentThreadId());
    Check();
}

}  // namespace bench
