// The words a session can call: every member the plugin registered, read
// from its records through the stand-in host, with their declarations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/host.h"

namespace session {

struct Member {
  std::string className;  // "MemoryBlock" for the extension; empty for a global method
  bool isProperty = false;
  std::string declaration;  // as registered; for a property "Name as Type"
  standin::Declaration parsed;
  bool assignable = false;  // a method with a setter
  bool readByHost = false;  // a property the host reads from the instance's data

  const std::string& Name() const { return parsed.name; }
};

class Vocabulary {
 public:
  explicit Vocabulary(const standin::Host& host);

  // The classes in the order they were registered, extensions first.
  const std::vector<std::string>& ClassNames() const { return classNames_; }
  bool IsExtension(std::string_view className) const;

  // Every member of `className` ("" for the global methods), in registration order.
  std::vector<const Member*> MembersOf(std::string_view className) const;
  // The members of `className` called `name`, in any case: overloads, or one property.
  std::vector<const Member*> Named(std::string_view className, std::string_view name) const;
  // Members of any class called `name`.
  std::vector<const Member*> NamedAnywhere(std::string_view name) const;
  // The member of `className` whose name begins with `name`, else the one
  // whose name is nearest it; null when none is near enough to be what was
  // meant (IsNearMiss).
  const Member* Nearest(std::string_view className, std::string_view name) const;
  const std::vector<Member>& All() const { return members_; }

 private:
  std::vector<std::string> classNames_;
  std::vector<std::string> extensions_;
  std::vector<Member> members_;
};

// How many single-letter edits, in any case, turn one word into the other.
size_t EditDistance(std::string_view a, std::string_view b);
// Whether `candidate` is near enough to what was `typed` to be the word
// meant: one letter wrong in a short word, one in four in a longer one.
bool IsNearMiss(std::string_view typed, std::string_view candidate);

}  // namespace session
