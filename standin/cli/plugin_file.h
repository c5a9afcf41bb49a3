// The file --plugin names, checked before the loader sees it. The loader
// maps a plugin's segments where its headers say they lie, and a file cut
// short there kills the process with SIGBUS on first touch, with no word.
#pragma once

#include <string>

// The path to hand the loader: a bare name stands for ./name, as on any
// command line (the loader would search the library path for it), and a
// bundle directory for the executable its Contents/Info.plist names. Throws
// std::runtime_error with one line, naming the file and what is wrong, when
// it cannot be a plugin: it is missing, unreadable, not a regular file, of
// another kind (text, 64-bit, another processor, an executable), or shorter
// than its headers say.
std::string CheckedPluginPath(const std::string& path);
