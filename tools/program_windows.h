#pragma once

namespace tools {

// Registers the windows of the layers above the shell with its window
// factories, installs the report layer's file opener and the dataset
// layer's error handler: what the program does before it starts, and what
// a test of the whole program does too.
void RegisterProgramWindows();

}  // namespace tools
