#include "plugin_file.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// The smallest header of a file the host loads: a 32-bit Mach-O header is
// 28 bytes, an ELF one 52.
constexpr off_t kSmallestHeader = 28;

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

// A 32-bit ELF file must hold its header, its program headers, every
// segment the loader maps and its section headers. Files of other classes
// and formats are the loader's to judge.
void CheckElf(const std::string& path, const OpenFile& file, off_t fileSize) {
  Elf32_Ehdr header;
  if (!file.ReadAt(&header, sizeof header, 0)) {
    Refuse(path, "cut short: it ends at byte " + std::to_string(fileSize) + ", inside its " +
                     std::to_string(sizeof header) + "-byte ELF header");
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS32) return;
  CheckEnd(path, fileSize, TableEnd(header.e_phoff, header.e_phnum, header.e_phentsize),
           "its program header table");
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr segment;
    if (!file.ReadAt(&segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * header.e_phentsize))) {
      Refuse(path, "cut short inside its program header " + std::to_string(i));
    }
    if (segment.p_type != PT_LOAD) continue;
    CheckEnd(path, fileSize, uint64_t{segment.p_offset} + segment.p_filesz,
             "its loadable segment " + std::to_string(i));
  }
  if (header.e_shoff != 0) {
    CheckEnd(path, fileSize, TableEnd(header.e_shoff, header.e_shnum, header.e_shentsize),
             "its section header table");
  }
}

}  // namespace

std::string CheckedPluginPath(const std::string& path) {
  if (path.empty()) throw std::runtime_error("--plugin names no file");
  const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  struct stat status;
  if (stat(resolved.c_str(), &status) != 0) Refuse(resolved, strerror(errno));
  if (S_ISDIR(status.st_mode)) Refuse(resolved, "a directory, not a plugin file");
  if (!S_ISREG(status.st_mode)) Refuse(resolved, "not a regular file");
  const OpenFile file(resolved);
  unsigned char magic[SELFMAG];
  if (status.st_size < kSmallestHeader || !file.ReadAt(magic, sizeof magic, 0)) {
    Refuse(resolved, std::to_string(status.st_size) + " bytes, too short to be a plugin");
  }
  if (memcmp(magic, ELFMAG, SELFMAG) == 0) CheckElf(resolved, file, status.st_size);
  return resolved;
}
