#pragma once

// Runs the whole program: start-up, event loop and ordered shut-down. Returns the exit code.
int RunProgram(int argc, char **argv);
