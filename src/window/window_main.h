#pragma once
// The window program: the application object, Form1 and its message loop.

// Runs until the window is closed; returns the loop's exit code. The
// arguments after the program's name are files or a folder to open.
int RunWindow(int argc, char** argv);
