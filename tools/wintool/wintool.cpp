// tavro-wintool: what a Windows program's top-level window looks like from
// inside Wine, for the end-to-end tests. X shows only the outside of a Wine
// window; this reads the controls, their texts, positions and button states
// through user32, as the system sees them. (Fonts are another process's GDI
// objects and cannot be read from here.)
//
//   tavro-wintool window CLASS TITLE TIMEOUT_MS
//       waits until a visible top-level window of that class and exact title
//       exists, then prints it as one JSON object (see Describe).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string TextOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string Rect(const RECT& r) {
    return "{\"x\":" + std::to_string(r.left) + ",\"y\":" + std::to_string(r.top) +
           ",\"width\":" + std::to_string(r.right - r.left) +
           ",\"height\":" + std::to_string(r.bottom - r.top) + "}";
}

// The keyboard focus of the window's thread, as the system keeps it: the
// screen need not show it (Wine draws no focus rectangle until a key is
// pressed). Null when the thread has none.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

std::string Children(HWND parent, HWND focus);

// One child control, its bounds relative to its parent's client area.
std::string DescribeChild(HWND child, HWND focus) {
    RECT bounds;
    GetWindowRect(child, &bounds);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&bounds), 2);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    std::string cls = ClassOf(child);
    std::string out = "{\"class\":" + Quote(cls) + ",\"text\":" + Quote(TextOf(child)) +
                      ",\"id\":" + std::to_string(GetDlgCtrlID(child)) +
                      ",\"style\":" + std::to_string(static_cast<unsigned long>(style)) +
                      ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
                      ",\"focused\":" + (child == focus ? "true" : "false") +
                      ",\"bounds\":" + Rect(bounds);
    if (lstrcmpiA(cls.c_str(), "Button") == 0) {
        LRESULT check = SendMessageA(child, BM_GETCHECK, 0, 0);
        out += std::string(",\"checked\":") + (check == BST_CHECKED ? "true" : "false");
    }
    if (lstrcmpiA(cls.c_str(), "Static") == 0) {
        bool icon = SendMessageA(child, STM_GETICON, 0, 0) != 0;
        out += std::string(",\"icon\":") + (icon ? "true" : "false");
    }
    return out + ",\"children\":" + Children(child, focus) + "}";
}

std::string Children(HWND parent, HWND focus) {
    std::string out = "[";
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (out.size() > 1) {
            out += ",";
        }
        out += DescribeChild(child, focus);
    }
    return out + "]";
}

// The screen point of the caption's close box, found by asking the window.
std::string CloseBox(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    for (int y = frame.top; y < frame.top + 40 && y < frame.bottom; ++y) {
        for (int x = frame.right - 1; x > frame.right - 80 && x > frame.left; --x) {
            LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                // The middle of the box, from this corner of it.
                int right = x, bottom = y;
                while (bottom < frame.bottom &&
                       SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, bottom + 1)) ==
                           HTCLOSE) {
                    ++bottom;
                }
                int left = x;
                while (left > frame.left &&
                       SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == HTCLOSE) {
                    --left;
                }
                return "{\"x\":" + std::to_string((left + right) / 2) +
                       ",\"y\":" + std::to_string((y + bottom) / 2) + "}";
            }
        }
    }
    return "null";
}

// {"class", "title", "style", "exstyle", "frame": screen rectangle, "client":
//  screen rectangle of the client area, "close_box": screen point or null,
//  "foreground": whether it is the system's foreground window, "focused":
//  whether it has its thread's keyboard focus, "children": [{"class", "text",
//  "id", "style", "visible", "focused", "bounds", "checked" (buttons), "icon"
//  (statics), "children"}]}
std::string Describe(HWND window) {
    const HWND focus = FocusOf(window);
    RECT frame;
    GetWindowRect(window, &frame);
    RECT client;
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return "{\"class\":" + Quote(ClassOf(window)) + ",\"title\":" + Quote(TextOf(window)) +
           ",\"style\":" +
           std::to_string(static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE))) +
           ",\"exstyle\":" +
           std::to_string(static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE))) +
           ",\"frame\":" + Rect(frame) + ",\"client\":" + Rect(client) +
           ",\"close_box\":" + CloseBox(window) +
           ",\"foreground\":" + (GetForegroundWindow() == window ? "true" : "false") +
           ",\"focused\":" + (focus == window ? "true" : "false") +
           ",\"children\":" + Children(window, focus) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "window") {
        std::fputs("usage: tavro-wintool window CLASS TITLE TIMEOUT_MS\n", stderr);
        return 2;
    }
    DWORD timeout = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowA(argv[2], argv[3]);
        if (window != nullptr && IsWindowVisible(window)) {
            std::printf("%s\n", Describe(window).c_str());
            return 0;
        }
        if (GetTickCount() - start > timeout) {
            std::fprintf(stderr, "tavro-wintool: no visible window '%s' of class %s\n", argv[3],
                         argv[2]);
            return 1;
        }
        Sleep(50);
    }
}
