#pragma once

// Runs the whole program: start-up, event loop and ordered shut-down. Returns the exit code.
int RunProgram(int argc, char **argv);

// UTF-8 text of a locale key in the active language; the key itself when it has none. Any thread.
const char *LocaleText(const char *key);
