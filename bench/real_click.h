// A click as a user's travels, for the benchmarks: an XTest press and release
// on a button's centre, through the X server and Qt's input path to the
// button, its repaints and its handler's two requests. Shared by the
// program's side and the plain Qt floor, so both are timed alike.
#pragma once

class QAbstractButton;

namespace realclick {

// Called by the side under test at the start of its click handler and once
// the WriteMemory reply is in (the handler's end).
void HandlerBegins();
void HandlerEnds();

// Shows the button's window, puts the pointer on the button, then clicks it
// `count` times, one click every `spacing_ms` at most. Each click is timed
// from just before the press to the WriteMemory reply, to the button's first
// paint with its new checked look, and over the handler alone (the device
// part). Prints the three medians in microseconds on one line, in that
// order, and returns 0; on a click that does not arrive, says so on stderr
// and returns 1.
//
// Before each click the process calls access() on "/tavro-real-click" and
// after the last on "/tavro-real-clicks-done": marks by which a system-call
// trace is cut into clicks.
int Run(QAbstractButton* button, long count, int spacing_ms);

}  // namespace realclick
