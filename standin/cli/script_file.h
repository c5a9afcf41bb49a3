// The file `zkt-host run` names, checked before a line of it is echoed: a
// directory reads as an empty script, and a program echoed line by line
// fills the terminal with its bytes.
#pragma once

#include <stdio.h>

#include <string>

// Why the open file `script` is no script, in a few words, or empty when it
// may be one: a directory, or a regular file whose first 4 KiB hold a zero
// byte or what is not UTF-8. What is not a regular file, such as a pipe, is
// taken as it comes.
std::string WhyNoScript(FILE* script);
