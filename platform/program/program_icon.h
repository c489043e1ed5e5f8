// The program's icon as its build carries it, for the application object
// (Application->SetIcon): on Windows the .exe's own icon resource, on Linux
// the PNG sizes built into the program and its desktop entry's id.
#pragma once

#include "gui/forms.h"

gui::TIcon ProgramIcon();
