#include "plugin_file.h"

#include <ctype.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "macho/format.h"
#include "standin/macho_bundle.h"

namespace {

// The smallest header of a file the host loads: a 32-bit Mach-O header is
// 28 bytes, an ELF one 52.
constexpr off_t kSmallestHeader = 28;
// Far more than the few keys of a plugin's Info.plist.
constexpr size_t kLargestInfoPlist = 1 << 20;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

// A file descriptor, closed on every path.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) Refuse(path, std::string("cannot read it: ") + strerror(errno));
  }
  ~OpenFile() { close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Whether the file holds `size` bytes at `offset`, read into `into`.
  bool ReadAt(void* into, size_t size, off_t offset) const {
    return pread(fd_, into, size, offset) == static_cast<ssize_t>(size);
  }
  // Up to `size` bytes at `offset`: how many were read, 0 at the end, -1 on an error.
  ssize_t ReadSome(void* into, size_t size, off_t offset) const {
    return pread(fd_, into, size, offset);
  }

 private:
  int fd_;
};

// Where a table of `count` entries of `entrySize` bytes at `offset` ends.
uint64_t TableEnd(uint32_t offset, uint32_t count, uint32_t entrySize) {
  return uint64_t{offset} + uint64_t{count} * entrySize;
}

void CheckEnd(const std::string& path, off_t fileSize, uint64_t end, const std::string& what) {
  if (end > static_cast<uint64_t>(fileSize)) {
    Refuse(path, "cut short: it ends at byte " + std::to_string(fileSize) + ", and " + what +
                     " runs to byte " + std::to_string(end));
  }
}

// What every refusal of a file's kind ends with.
constexpr const char* kWhatAPluginIs =
    "a plugin is a 32-bit x86 ELF shared object or an i386 Mach-O bundle";

[[noreturn]] void RefuseKind(const std::string& path, const std::string& kind) {
  Refuse(path, kind + "; " + kWhatAPluginIs);
}

// What an ELF file's type makes it, for one that is not a shared object.
std::string ElfTypeName(uint16_t type) {
  switch (type) {
    case ET_REL:
      return "relocatable object (a compiler's .o, for the linker)";
    case ET_EXEC:
      return "executable";
    case ET_CORE:
      return "core dump";
    default:
      return "file of type " + std::to_string(type);
  }
}

// A position-independent executable is a shared object by its ELF type; its
// dynamic section's DF_1_PIE flag tells it apart, as the loader does when it
// refuses to load one. A section cut short is left to the check of the
// loadable segments, which hold it.
void CheckNotPositionIndependentExecutable(const std::string& path, const OpenFile& file,
                                           off_t fileSize, const Elf32_Phdr& dynamic) {
  for (uint32_t at = 0; at + sizeof(Elf32_Dyn) <= dynamic.p_filesz; at += sizeof(Elf32_Dyn)) {
    const uint64_t offset = uint64_t{dynamic.p_offset} + at;
    Elf32_Dyn entry;
    if (offset + sizeof entry > static_cast<uint64_t>(fileSize) ||
        !file.ReadAt(&entry, sizeof entry, static_cast<off_t>(offset)) || entry.d_tag == DT_NULL) {
      return;
    }
    if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0) {
      RefuseKind(path, "a 32-bit x86 ELF executable (position-independent), not a shared object");
    }
  }
}

// A 32-bit x86 ELF shared object must hold its header, its program headers,
// every segment the loader maps and its section headers.
void CheckElf(const std::string& path, const OpenFile& file, off_t fileSize) {
  Elf32_Ehdr header;
  if (!file.ReadAt(&header, sizeof header, 0)) {
    Refuse(path, "cut short: it ends at byte " + std::to_string(fileSize) + ", inside its " +
                     std::to_string(sizeof header) + "-byte ELF header");
  }
  const unsigned char elfClass = header.e_ident[EI_CLASS];
  if (elfClass == ELFCLASS64) RefuseKind(path, "a 64-bit ELF file");
  if (elfClass != ELFCLASS32) {
    RefuseKind(path, "an ELF file of no known class (byte 4 is " + std::to_string(elfClass) + ")");
  }
  if (header.e_ident[EI_DATA] != ELFDATA2LSB)
    RefuseKind(path, "a 32-bit ELF file that is not little-endian");
  if (header.e_machine != EM_386) {
    RefuseKind(path, "a 32-bit ELF file for another processor (machine " +
                         std::to_string(header.e_machine) + ", where x86 is " +
                         std::to_string(EM_386) + ")");
  }
  if (header.e_type != ET_DYN) {
    RefuseKind(path, "a 32-bit x86 ELF " + ElfTypeName(header.e_type) + ", not a shared object");
  }
  CheckEnd(path, fileSize, TableEnd(header.e_phoff, header.e_phnum, header.e_phentsize),
           "its program header table");
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr segment;
    if (!file.ReadAt(&segment, sizeof segment,
                     static_cast<off_t>(header.e_phoff + i * header.e_phentsize))) {
      Refuse(path, "cut short inside its program header " + std::to_string(i));
    }
    if (segment.p_type == PT_DYNAMIC)
      CheckNotPositionIndependentExecutable(path, file, fileSize, segment);
    if (segment.p_type != PT_LOAD) continue;
    CheckEnd(path, fileSize, uint64_t{segment.p_offset} + segment.p_filesz,
             "its loadable segment " + std::to_string(i));
  }
  if (header.e_shoff != 0) {
    CheckEnd(path, fileSize, TableEnd(header.e_shoff, header.e_shnum, header.e_shentsize),
             "its section header table");
  }
}

// What a Mach-O file's type makes it, for one that is not a bundle.
std::string MachOTypeName(uint32_t fileType) {
  switch (fileType) {
    case macho::kFileTypeObject:
      return "object file (a compiler's .o, for the linker)";
    case 2:  // MH_EXECUTE
      return "executable";
    case 4:  // MH_CORE
      return "core dump";
    case 6:  // MH_DYLIB
      return "dynamic library";
    case 7:  // MH_DYLINKER
      return "dynamic linker";
    case 10:  // MH_DSYM
      return "file of debugging symbols";
    default:
      return "file of type " + std::to_string(fileType);
  }
}

// The Mach-O loader judges the load commands of a 32-bit little-endian
// Mach-O bundle for x86; other kinds of Mach-O file are refused here, by the
// magic number they begin with and the processor and file type they name.
void CheckMachOKind(const std::string& path, const unsigned char* header) {
  uint32_t magic, cpuType, fileType;
  memcpy(&magic, header, sizeof magic);
  memcpy(&cpuType, header + 4, sizeof cpuType);
  memcpy(&fileType, header + 12, sizeof fileType);
  if (magic == macho::kMagic64) RefuseKind(path, "a 64-bit Mach-O file");
  if (magic == macho::kMagic32OtherOrder || magic == macho::kMagic64OtherOrder)
    RefuseKind(path, "a big-endian Mach-O file");
  if (magic == macho::kMagicUniversal) {
    RefuseKind(
        path,
        "a universal Mach-O file, which holds one file for each processor; pass the i386 one");
  }
  if (magic != macho::kMagic32) return;
  if (cpuType != macho::kCpuTypeI386) {
    RefuseKind(path, "a 32-bit Mach-O file for another processor (cpu type " +
                         std::to_string(cpuType) + ", where i386 is " +
                         std::to_string(macho::kCpuTypeI386) + ")");
  }
  if (fileType != macho::kFileTypeBundle)
    RefuseKind(path, "an i386 Mach-O " + MachOTypeName(fileType) + ", not a bundle");
}

// Text: tabs, line ends and printable characters, UTF-8 included.
bool LooksLikeText(const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    if (byte == 0x7F || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')) return false;
  }
  return true;
}

[[noreturn]] void RefuseUnknown(const std::string& path, const unsigned char* start, size_t size) {
  // An ar archive begins "!<arch>\n" ("!<thin>\n" when it only names its
  // members' files), which would pass for text.
  if (memcmp(start, "!<arch>\n", 8) == 0 || memcmp(start, "!<thin>\n", 8) == 0) {
    RefuseKind(path, "an ar archive (a static library, for the linker), not a shared object");
  }
  if (LooksLikeText(start, size)) RefuseKind(path, "a text file");
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < 4; ++i) {
    hex += std::string(i == 0 ? "" : " ") + kDigits[start[i] >> 4] + kDigits[start[i] & 0xF];
  }
  RefuseKind(path, "neither an ELF nor a Mach-O file (it begins with " + hex + ")");
}

std::string ReadSmallFile(const std::string& path) {
  const OpenFile file(path);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;; at += static_cast<off_t>(sizeof buffer)) {
    const ssize_t got = file.ReadSome(buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kLargestInfoPlist) Refuse(path, "larger than an Info.plist ever is");
  }
  return text;
}

// A bundle directory holds its executable at Contents/MacOS/, under the
// name its Info.plist gives as CFBundleExecutable.
std::string BundleExecutable(const std::string& directory) {
  const std::string infoPath = directory + "/Contents/Info.plist";
  struct stat status;
  if (stat(infoPath.c_str(), &status) != 0) {
    Refuse(directory, "a directory, and no bundle: it has no Contents/Info.plist");
  }
  const std::string info = ReadSmallFile(infoPath);
  if (info.rfind("bplist", 0) == 0)
    Refuse(infoPath, "a binary property list; the stand-in reads the XML form");
  const std::string key = "<key>CFBundleExecutable</key>";
  size_t at = info.find(key);
  if (at == std::string::npos) Refuse(infoPath, "names no CFBundleExecutable");
  at += key.size();
  while (at < info.size() && isspace(static_cast<unsigned char>(info[at]))) ++at;
  const std::string open = "<string>";
  const size_t end = info.find("</string>", at);
  if (info.compare(at, open.size(), open) != 0 || end == std::string::npos) {
    Refuse(infoPath, "gives CFBundleExecutable no <string>");
  }
  const std::string name = info.substr(at + open.size(), end - at - open.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    Refuse(infoPath, "gives CFBundleExecutable \"" + name + "\", which is no file name");
  }
  return directory + "/Contents/MacOS/" + name;
}

}  // namespace

std::string CheckedPluginPath(const std::string& path) {
  if (path.empty()) throw std::runtime_error("--plugin names no file");
  std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  struct stat status;
  if (stat(resolved.c_str(), &status) != 0) Refuse(resolved, strerror(errno));
  if (S_ISDIR(status.st_mode)) {
    resolved = BundleExecutable(resolved);
    if (stat(resolved.c_str(), &status) != 0) {
      Refuse(resolved, std::string("the bundle's executable: ") + strerror(errno));
    }
  }
  if (!S_ISREG(status.st_mode)) Refuse(resolved, "not a regular file");
  const OpenFile file(resolved);
  unsigned char start[kSmallestHeader];
  if (status.st_size < kSmallestHeader || !file.ReadAt(start, sizeof start, 0)) {
    Refuse(resolved, std::to_string(status.st_size) + " bytes, too short to be a plugin");
  }
  uint32_t magic;
  memcpy(&magic, start, sizeof magic);
  if (memcmp(start, ELFMAG, SELFMAG) == 0) {
    CheckElf(resolved, file, status.st_size);
  } else if (standin::IsMachOMagic(magic)) {
    CheckMachOKind(resolved, start);
  } else {
    RefuseUnknown(resolved, start, sizeof start);
  }
  return resolved;
}
