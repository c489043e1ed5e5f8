// The floor for the Windows start-up: the main window's controls in plain
// Win32, made as cheaply as the system allows. The same window classes and
// styles, icon, places, captions and fonts, the same photograph decoded by
// OleLoadPicture and drawn with the labels by the panel; each window created
// once with its final place and caption, each font made once and set once;
// at the close the top window destroyed, its children with it. No device.
//
// Like the program's variant it says "ready" once everything has painted and
// then closes (win_watch.h).
//
//   bench-win-floor           no device
//   bench-win-floor device    the program's device requests too, at the same
//                             points (before the window, and at the close)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ole2.h>
#include <olectl.h>

#include <cstring>
#include <string>

#include "Mainf_layout.h"
#include "board_photo.h"
#include "floor_device.h"
#include "win_watch.h"

namespace {

HINSTANCE instance;
bool device = false;
HFONT label_font;
HFONT box_font;
// Belongs to `picture`, which frees it when released, so it gets no DeleteObject and `picture` has
// to outlive the last paint.
HBITMAP photo;
IPicture* picture;
int photo_width, photo_height;

HFONT MakeFont(const layout::Font& font) {
    // A negative height asks for the height of the characters rather than of the whole cell; width
    // 0 lets the font mapper choose one to match.
    return CreateFontA(-font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, font.name);
}

// Leaves `photo` null when the picture cannot be decoded; the panel then paints without it.
void LoadPhoto() {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, kBoardPhotoJpegSize);
    std::memcpy(GlobalLock(memory), kBoardPhotoJpeg, kBoardPhotoJpegSize);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // The stream needs movable global memory. TRUE hands it over: the last release of the stream
    // frees it, so there is no GlobalFree here.
    CreateStreamOnHGlobal(memory, TRUE, &stream);
    if (FAILED(OleLoadPicture(stream, static_cast<LONG>(kBoardPhotoJpegSize), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture)))) {
        picture = nullptr;
    }
    stream->Release();
    OLE_HANDLE handle = 0;
    BITMAP info;
    if (picture != nullptr && SUCCEEDED(picture->get_Handle(&handle))) {
        photo = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
        GetObjectA(photo, sizeof info, &info);
        photo_width = info.bmWidth;
        photo_height = info.bmHeight;
    }
}

// Erases for both window classes, which have no background brush of their own. Returning 1 tells
// Windows the erasing is done.
LRESULT FillBackground(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
}

// The close runs as a chain: WM_CLOSE makes the device requests, if asked for, and destroys the
// window, WM_DESTROY posts the quit message, and that ends the loop in main.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
            return FillBackground(window, reinterpret_cast<HDC>(wparam));
        case WM_CLOSE:
            if (device) {
                bench::DeviceClose();
            }
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

// The labels and the photo have no windows of their own; each paint draws them anew, the edge
// first, then the labels, then the photo over both.
LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
            return FillBackground(window, reinterpret_cast<HDC>(wparam));
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint validates the update region. Without it WM_PAINT would keep coming, and
            // the watcher, which waits until no paint is due, would not report.
            HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
            HGDIOBJ previous = SelectObject(dc, label_font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            for (const layout::Label& label : layout::kLabels) {
                // The layout keeps widths and heights, a RECT keeps edges: left 10 with width 50
                // gives right 60.
                RECT bounds = {label.bounds.left, label.bounds.top,
                               label.bounds.left + label.bounds.width,
                               label.bounds.top + label.bounds.height};
                DrawTextA(dc, label.caption, -1, &bounds, DT_LEFT | DT_EXPANDTABS);
            }
            SelectObject(dc, previous);
            if (photo != nullptr) {
                // BitBlt needs a device context as its source, so the bitmap is selected into a
                // memory one and copied unscaled. The old bitmap goes back before DeleteDC,
                // leaving `photo` free to be selected at the next paint.
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(source, photo);
                BitBlt(dc, layout::kImage.left, layout::kImage.top, photo_width, photo_height,
                       source, 0, 0, SRCCOPY);
                SelectObject(source, old);
                DeleteDC(source);
            }
            EndPaint(window, &paint);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

HWND Child(const char* window_class, const char* text, DWORD style, const layout::Rect& r,
           HWND parent, int id, HFONT font) {
    HWND window = CreateWindowExA(
        0, window_class, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.width, r.height,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // A standard control draws in the system font until told otherwise; FALSE spares a redraw on
    // the spot.
    if (font != nullptr) {
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return window;
}

// Stays true when no device is asked for. It lives at namespace scope because the watcher takes a
// plain function pointer, and only a lambda without captures converts to one.
bool device_ok = true;

}  // namespace

int main(int argc, char** argv) {
    device = argc == 2 && std::strcmp(argv[1], "device") == 0;
    instance = GetModuleHandleA(nullptr);
    CoInitialize(nullptr);
    bench::WatchFirstPaint([] { return device_ok; });

    WNDCLASSEXA form_class = {};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = &FormProcedure;
    form_class.hInstance = instance;
    form_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    form_class.hIcon = LoadIconA(instance, "MAINICON");  // the program's resources
    form_class.hIconSm = static_cast<HICON>(
        LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    form_class.lpszClassName = "TavroForm";
    RegisterClassExA(&form_class);
    WNDCLASSEXA panel_class = form_class;
    panel_class.lpfnWndProc = &PanelProcedure;
    panel_class.hIcon = nullptr;
    panel_class.hIconSm = nullptr;
    panel_class.lpszClassName = "TavroPanel";
    RegisterClassExA(&panel_class);

    label_font = MakeFont(layout::kLabelFont);
    box_font = MakeFont(layout::kGroupBoxFont);
    HFONT panel_font = MakeFont(layout::kPanelFont);
    LoadPhoto();
    // A failed bring-up does not stop the run; it shows only in what the watcher reports.
    if (device) {
        device_ok = bench::DeviceBringUp();
    }

    const DWORD style = WS_CAPTION | WS_CLIPCHILDREN | WS_SYSMENU;
    RECT frame = {0, 0, layout::kClientWidth, layout::kClientHeight};
    // Grows the client size to the outer size, which moves left and top below zero: a client 600
    // wide with 3-pixel borders becomes -3 to 603, so the width is 606.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HWND form = CreateWindowExA(0, "TavroForm", layout::kCaption, style,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                nullptr, nullptr, instance, nullptr);
    int id = 100;
    HWND panel = Child("TavroPanel", "", WS_CLIPCHILDREN,
                       {0, 0, layout::kClientWidth, layout::kClientHeight}, form, id++, panel_font);
    // The panel has id 100 and each group takes three: D1's box 101, red 102 and green 103, then
    // D2 from 104.
    for (int n = 0; n < layout::kLedCount; ++n) {
        const std::string caption = "LED D" + std::to_string(n + 1);
        HWND box = Child("BUTTON", caption.c_str(), BS_GROUPBOX | WS_CLIPCHILDREN,
                         {layout::kGroupBoxes[n].left, layout::kGroupBoxes[n].top,
                          layout::kGroupBoxWidth, layout::kGroupBoxHeight},
                         panel, id++, box_font);
        Child("BUTTON", layout::kRedCaption, BS_CHECKBOX | BS_PUSHLIKE, layout::kRedButton, box,
              id++, box_font);
        Child("BUTTON", layout::kGreenCaption, BS_CHECKBOX | BS_PUSHLIKE, layout::kGreenButton, box,
              id++, box_font);
    }
    ShowWindow(form, SW_SHOW);
    UpdateWindow(form);

    MSG message;
    // GetMessageA returns 0 for WM_QUIT and -1 for an error, so `> 0` stops on both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // After WM_QUIT the windows are destroyed, so nothing paints with the photo or the fonts any
    // more, and COM is still up for this release.
    if (picture != nullptr) {
        picture->Release();
    }
    DeleteObject(label_font);
    DeleteObject(box_font);
    DeleteObject(panel_font);
    CoUninitialize();
    return 0;
}
