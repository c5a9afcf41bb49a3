/*
 * Flattens the host's class and method records into one list of members with parsed declarations,
 * and looks members up in it without regard to case. The constructor fills the list once, in an
 * order that later searches keep. The lookups return pointers into that list, so they hold only
 * while the Vocabulary lives and its list does not grow. Nearest guesses at a mistyped name, first
 * by its start, then by edit distance.
 */
#include "session/vocabulary.h"

#include <ctype.h>

#include <algorithm>

namespace session {

namespace {

using standin::EqualsIgnoringCase;

// The fewest letters that name a member by its start.
constexpr size_t kShortestStart = 3;

void AddClass(const standin::ClassEntry& entry, std::vector<Member>& members) {
  for (const standin::PropertyEntry& property : entry.properties) {
    Member member;
    member.className = entry.name;
    member.isProperty = true;
    // Built in the form of a declaration, so that properties and methods go through the same
    // parser.
    member.declaration = property.name + " as " + property.type;
    member.parsed = standin::ParseDeclaration(member.declaration);
    member.readByHost = property.getter == standin::kHostReadsField;
    members.push_back(std::move(member));
  }
  for (const standin::MethodEntry& method : entry.methods) {
    Member member;
    member.className = entry.name;
    member.declaration = method.declaration;
    member.parsed = standin::ParseDeclaration(method.declaration);
    member.assignable = method.setter != 0;
    members.push_back(std::move(member));
  }
}

}  // namespace

Vocabulary::Vocabulary(const standin::Host& host) {
  for (const standin::ClassEntry& entry : host.Extensions()) {
    classNames_.push_back(entry.name);
    extensions_.push_back(entry.name);
    AddClass(entry, members_);
  }
  for (const standin::ClassEntry& entry : host.Classes()) {
    classNames_.push_back(entry.name);
    AddClass(entry, members_);
  }
  for (const standin::MethodEntry& method : host.GlobalMethods()) {
    // className stays empty, which is how MembersOf("") finds the global methods.
    Member member;
    member.declaration = method.declaration;
    member.parsed = standin::ParseDeclaration(method.declaration);
    members_.push_back(std::move(member));
  }
}

bool Vocabulary::IsExtension(std::string_view className) const {
  return std::any_of(extensions_.begin(), extensions_.end(),
                     [&](const std::string& name) { return EqualsIgnoringCase(name, className); });
}

std::vector<const Member*> Vocabulary::MembersOf(std::string_view className) const {
  std::vector<const Member*> found;
  for (const Member& member : members_) {
    if (EqualsIgnoringCase(member.className, className)) found.push_back(&member);
  }
  return found;
}

std::vector<const Member*> Vocabulary::Named(std::string_view className,
                                             std::string_view name) const {
  std::vector<const Member*> found;
  for (const Member* member : MembersOf(className)) {
    if (EqualsIgnoringCase(member->Name(), name)) found.push_back(member);
  }
  return found;
}

std::vector<const Member*> Vocabulary::NamedAnywhere(std::string_view name) const {
  std::vector<const Member*> found;
  for (const Member& member : members_) {
    if (EqualsIgnoringCase(member.Name(), name)) found.push_back(&member);
  }
  return found;
}

const Member* Vocabulary::Nearest(std::string_view className, std::string_view name) const {
  // A name typed in part is the start of the one meant.
  for (const Member* member : MembersOf(className)) {
    // The candidate must be strictly longer; a full name falls through to the loop below, where
    // its distance is 0. Of several that share the start, the first registered wins.
    if (name.size() >= kShortestStart && member->Name().size() > name.size() &&
        EqualsIgnoringCase(member->Name().substr(0, name.size()), name)) {
      return member;
    }
  }
  const Member* nearest = nullptr;
  size_t best = 0;
  for (const Member* member : MembersOf(className)) {
    const size_t distance = EditDistance(member->Name(), name);
    // The strict comparison keeps the earlier registered member on a tie.
    if (IsNearMiss(name, member->Name()) && (nearest == nullptr || distance < best)) {
      nearest = member;
      best = distance;
    }
  }
  return nearest;
}

// Keeps two rows of the edit table: previous[j] is the cost of turning the letters of `a` handled
// so far into the first j of `b`. From "cat" to "cart" it is 1, one insertion.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> previous(b.size() + 1);
  std::vector<size_t> current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // tolower is undefined for negative values other than EOF, hence the casts.
      const bool same = tolower(static_cast<unsigned char>(a[i - 1])) ==
                        tolower(static_cast<unsigned char>(b[j - 1]));
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
    }
    std::swap(previous, current);
  }
  // The swap has left the last finished row in `previous`; with `a` empty it is still the first
  // row, giving b.size().
  return previous[b.size()];
}

bool IsNearMiss(std::string_view typed, std::string_view candidate) {
  // The division rounds down: up to 7 typed letters allow one edit, 8 to 11 allow two.
  return EditDistance(typed, candidate) <= std::max<size_t>(1, typed.size() / 4);
}

}  // namespace session
