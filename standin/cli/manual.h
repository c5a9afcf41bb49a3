#pragma once

#include <span>

// The manual's pages (docs/*.md), built into the program so that help can
// show a member's entry.
struct ManualPage {
  const char* path;  // as in the source tree: "docs/slicing.md"
  const char* text;
};
std::span<const ManualPage> ManualPages();
