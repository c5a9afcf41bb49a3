// `help`, and `host`: what the host is, and a fresh host with another
// version or without some services, into which the plugin is loaded again.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "session/errors.h"
#include "session/manual_entry.h"
#include "session/render.h"
#include "session/session.h"

namespace session {

namespace {

using standin::EqualsIgnoringCase;
using standin::Value;

// The separator goes before a part once the text has something in it, so there is none at either
// end and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "(1 property, 38 methods)"
std::string Contents(const standin::ClassEntry& entry) {
  return "(" + Counted(entry.properties.size(), "property", "properties") + ", " +
         Counted(entry.methods.size(), "method", "methods") + ")";
}

// The line starts with the two-space indent of the full listing. Help cuts one of them so that a
// single space follows its colon.
std::string MemberLine(const Member& member) {
  std::string line = "  " + member.declaration;
  if (member.isProperty) line += "  (property, read-only)";
  if (member.assignable) line += "  (assignable)";
  return line;
}

}  // namespace

void Session::Help(const std::vector<std::string>& words) const {
  if (words.empty()) {
    HelpOnEverything();
    return;
  }
  const std::string& word = words.front();
  if (const std::vector<const Member*> members = vocabulary_->NamedAnywhere(word);
      !members.empty()) {
    for (const Member* member : members) {
      Say((member->className.empty() ? std::string("global method") : member->className) + ":" +
          MemberLine(*member).substr(1));
    }
    const std::vector<std::string> entry = ManualEntry(members.front()->Name());
    if (!entry.empty()) Say("");
    Say(entry);
    return;
  }
  if (const Builtin* builtin = BuiltinNamed(word)) {
    Say(std::string(builtin->usage) + ": " + builtin->meaning);
    return;
  }
  for (const Command& command : Commands()) {
    if (EqualsIgnoringCase(command.name, word)) {
      Say(std::string(command.usage) + ": " + std::string(command.meaning));
      return;
    }
  }
  const Member* nearest = nullptr;
  for (const Member& member : vocabulary_->All()) {
    if (IsNearMiss(word, member.Name()) &&
        (nearest == nullptr ||
         EditDistance(member.Name(), word) < EditDistance(nearest->Name(), word))) {
      nearest = &member;
    }
  }
  throw SessionError(
      "no member or word is named " + word +
      (nearest != nullptr ? "; nearest: " + nearest->declaration : "; help lists them all"));
}

void Session::HelpOnEverything() const {
  for (const std::string& className : vocabulary_->ClassNames()) {
    Say(vocabulary_->IsExtension(className)
            ? className + " members, called on a block, as b.LeftZKT(2):"
            : className + " members, called on an instance made with New " + className + ":");
    for (const Member* member : vocabulary_->MembersOf(className)) Say(MemberLine(*member));
  }
  const std::vector<const Member*> globals = vocabulary_->MembersOf("");
  if (!globals.empty()) Say("Global methods:");
  for (const Member* member : globals) Say(MemberLine(*member));
  if (vocabulary_->All().empty()) Say("The plugin registered nothing in this host.");
  Say("Values: 5, -5, &hFF, &b101, 1.5, 1e30, NaN, Infinity, True, False, Nil, \"text\" (UTF-8),");
  Say("  [01 02 \"AB\" 2E*16] (a sized block of those bytes), and:");
  for (const Builtin& builtin : Builtins())
    Say("  " + std::string(builtin.usage) + ": " + builtin.meaning);
  Say("Statements: name = value, b.Member(arguments), b.Member(arguments) = value; from ' or // "
      "on,");
  Say("  a line is a comment. Commands:");
  for (const Command& command : Commands()) {
    Say("  " + std::string(command.usage) + ": " + std::string(command.meaning));
  }
}

void Session::HostCommand(const std::vector<std::string>& words) {
  if (words.empty()) {
    DescribeHost();
    return;
  }
  standin::HostOptions options = options_;
  const std::vector<std::string_view> services = standin::ServiceNames();
  for (size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    if (EqualsIgnoringCase(word, "version") && i + 1 < words.size()) {
      const std::string& version = words[i + 1];
      char* end = nullptr;
      const double number = strtod(version.c_str(), &end);
      if (EqualsIgnoringCase(version, "none")) {
        options.version.reset();
      } else if (end == version.c_str() || *end != '\0') {
        throw SessionError("a host version is a number, as 5.8, or none; not " + version);
      } else {
        options.version = number;
      }
      i += 2;
    } else if (EqualsIgnoringCase(word, "missing") && i + 1 < words.size()) {
      options.missingServices.clear();
      for (++i; i < words.size() && !EqualsIgnoringCase(words[i], "version"); ++i) {
        if (EqualsIgnoringCase(words[i], "none")) continue;
        auto service = std::find_if(services.begin(), services.end(), [&](std::string_view name) {
          return EqualsIgnoringCase(name, words[i]);
        });
        if (service == services.end()) {
          auto nearest = std::min_element(services.begin(), services.end(), [&](auto a, auto b) {
            return EditDistance(a, words[i]) < EditDistance(b, words[i]);
          });
          throw SessionError("the host has no service " + words[i] +
                             "; nearest: " + std::string(*nearest));
        }
        options.missingServices.insert(std::string(*service));
      }
    } else {
      throw SessionError("host takes version V|none and missing NAME...|none; not " + word);
    }
  }
  Reload(std::move(options));
  DescribeHost();
}

void Session::DescribeHost() const {
  std::string line = "host: ";
  line += options_.version ? "version " + FormatDouble(*options_.version) : "no REALGetRBVersion";
  if (host_->ReadsLegacyMethodTables())
    line += " (older than 5.9: it reads 12-byte method records)";
  std::vector<std::string> missing(options_.missingServices.begin(),
                                   options_.missingServices.end());
  line += missing.empty() ? ", every service present" : ", missing " + Joined(missing, ", ");
  Say(line);

  std::vector<std::string> registered;
  for (const standin::ClassEntry& entry : host_->Extensions()) {
    registered.push_back(entry.name + " extension " + Contents(entry));
  }
  for (const standin::ClassEntry& entry : host_->Classes()) {
    registered.push_back("class " + entry.name + " " + Contents(entry));
  }
  for (const Member* global : vocabulary_->MembersOf(""))
    registered.push_back("global " + global->Name());
  Say("registered: " + (registered.empty() ? std::string("nothing") : Joined(registered, ", ")));
}

// Values are kept as bytes and made again in the new host; what lived only
// in the old one (instances, blocks over its memory, addresses) is dropped.
void Session::Reload(standin::HostOptions options) {
  struct Recipe {
    std::string name;
    std::function<Held()> make;
  };
  std::vector<Recipe> recipes;
  std::vector<std::string> dropped;
  for (const Binding& binding : bindings_) {
    const Held& held = binding.held;
    const auto keep = [&](std::function<Held()> make) {
      recipes.push_back({binding.name, std::move(make)});
    };
    const auto drop = [&](const std::string& why) { dropped.push_back(binding.name + ": " + why); };
    switch (KindOf(held)) {
      case Kind::Integer:
        if (!held.plainNumber &&
            !AddressPhrase(static_cast<uint32_t>(held.value.AsInteger())).empty()) {
          drop("it held an address in the old host");
          break;
        }
        [[fallthrough]];
      case Kind::Double:
      case Kind::Boolean:
      case Kind::Nil:
        keep([held] { return held; });
        break;
      case Kind::String: {
        const standin::ObjectRef string = held.value.AsObject();
        keep([this, text = host_->TextOf(string), code = host_->EncodingOf(string)] {
          return Held{Value(host_->NewString(text, code)), ""};
        });
        break;
      }
      case Kind::FolderItem:
        keep([this, item = host_->SpecOf(held.value.AsObject())] {
          return Held{Value(host_->NewFolderItem(item)), ""};
        });
        break;
      case Kind::Block: {
        const standin::ObjectRef block = held.value.AsObject();
        const int32_t size = host_->SizeOf(block);
        const uint8_t* data = host_->DataOf(block);
        const auto owned = ownedLengths_.find(block);
        if (size > 0 && data != nullptr) {
          keep([this, bytes = host_->BytesOf(block)] {
            return Held{Value(host_->NewBlock(bytes)), ""};
          });
        } else if (data == nullptr) {
          keep([this, size] { return Held{Value(host_->NewBlockOver(nullptr, size)), ""}; });
        } else if (owned != ownedLengths_.end()) {
          keep([this, size, bytes = std::vector<uint8_t>(data, data + owned->second)] {
            const standin::ObjectRef remade = host_->NewOpenEndedBlock(bytes, size);
            ownedLengths_[remade] = bytes.size();
            return Held{Value(remade), ""};
          });
        } else {
          drop("a block over memory of the old host");
        }
        break;
      }
      case Kind::Instance:
        drop("an instance lives in the host that made it");
        break;
      case Kind::Released:
        drop("the plugin had released it");
        break;
    }
  }

  // The host owns every object; destroying it releases them all.
  bindings_.clear();
  ownedLengths_.clear();
  handles_.clear();
  staleBlocks_.clear();
  vocabulary_.reset();
  host_.reset();
  if (void* stillLoaded = dlopen(pluginPath_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(stillLoaded);
    throw FatalError(
        "the plugin stayed loaded with its start-up state, so a new host cannot load it afresh");
  }
  options_ = std::move(options);
  host_ = std::make_unique<standin::Host>(options_);
  misuseSeen_ = 0;
  try {
    host_->Load(pluginPath_);
  } catch (const std::exception& error) {
    throw FatalError(error.what());
  }
  vocabulary_ = std::make_unique<Vocabulary>(*host_);

  std::vector<std::string> rebuilt;
  for (const Recipe& recipe : recipes) {
    bindings_.push_back({recipe.name, recipe.make()});
    rebuilt.push_back(recipe.name);
  }
  if (!rebuilt.empty()) Say("rebuilt " + Joined(rebuilt, ", "));
  for (const std::string& line : dropped) Say("dropped " + line);
}

std::vector<std::string> Session::Words() const {
  std::vector<std::string> words = {"True", "False", "Nil", "NaN", "Infinity", "MemoryBlock"};
  for (const Builtin& builtin : Builtins()) words.emplace_back(builtin.name);
  for (const Command& command : Commands()) words.emplace_back(command.name);
  for (const std::string& className : vocabulary_->ClassNames()) words.push_back(className);
  for (const Member& member : vocabulary_->All()) words.push_back(member.Name());
  for (const Binding& binding : bindings_) words.push_back(binding.name);
  // unique removes only neighbours that are equal, so the sort must come first. A member that
  // several classes share is then offered once; names that differ in case both stay.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

}  // namespace session
