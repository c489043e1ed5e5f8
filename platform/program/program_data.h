// What the program hands the GUI classes as its build carries it: how it
// answers on its command line (Application->Initialize), its icon
// (Application->SetIcon) and the board's photograph (its TImage). On Windows
// these are the .exe's own resources and the JPEG, which the system decodes;
// on Linux the text of --help and --version, the PNG sizes built into the
// program with its desktop entry's id, and the photograph's pixels as the
// build decoded them.
#pragma once

#include "gui/forms.h"

gui::TProgramIdentity ProgramIdentity();
gui::TIcon ProgramIcon();
gui::TPicture BoardPhoto();
