#!/usr/bin/env bash
# Makes the committed corpora of the Mach-O readers' fuzz targets from a
# build: fuzz/corpus/macho_object/ from the bundle's object, MemoryBlockZKT.o,
# and fuzz/corpus/macho_image/ from the bundle's executable. Each holds the
# real file and copies of it damaged where a reader must refuse them, so that
# the fuzzer starts from every refusal as well as from a file it reads to the
# end. Run it again, and commit what it writes, whenever the bundle's build
# changes what it writes.
#   tools/make_macho_corpus.sh [BUILD_DIR]     (default: build/default)
set -euo pipefail

build=${1:-build/default}
object=$build/bundle/MemoryBlockZKT.o
bundle=$build/bundle/MemoryBlockZKT.bundle/Contents/MacOS/MemoryBlockZKT
for file in "$object" "$bundle"; do
  [ -f "$file" ] || { echo "make_macho_corpus: no $file; build the default preset first" >&2; exit 1; }
done

# The little-endian word at OFFSET of FILE (this machine is little-endian too).
word() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' \n'; }

# Writes VALUE as the little-endian word at OFFSET of FILE.
set_word() {
  local file=$1 offset=$2 value=$(($3))
  # shellcheck disable=SC2059  # the format is the four bytes, as escapes
  printf "$(printf '\\x%02x' $((value & 255)) $((value >> 8 & 255)) $((value >> 16 & 255)) $((value >> 24 & 255)))" |
    dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The offset of FILE's first load command of type COMMAND, or, for a segment,
# of the one named NAME.
command_offset() {
  local file=$1 command=$2 name=${3:-} offset=28 i
  for ((i = 0; i < $(word "$file" 16); ++i)); do
    if [ "$(word "$file" "$offset")" = "$command" ] &&
       { [ -z "$name" ] || [ "$(dd if="$file" bs=1 skip=$((offset + 8)) count=16 status=none | tr -d '\0')" = "$name" ]; }; then
      echo "$offset"
      return
    fi
    offset=$((offset + $(word "$file" $((offset + 4)))))
  done
  echo "make_macho_corpus: $file has no load command $command $name" >&2
  exit 1
}

# A fresh copy of SOURCE as CORPUS/NAME, not executable; prints its path.
copy() {
  install -m 644 "$1" "$2/$3"
  echo "$2/$3"
}

# The relocation entry at OFFSET of FILE made of type 15, which no reader handles.
set_relocation_type_unhandled() {
  local file=$1 offset=$2 address
  address=$(word "$file" "$offset")
  if ((address & 0x80000000)); then  # scattered: the type is in the first word
    set_word "$file" "$offset" "($address & ~0x0F000000) | 0x0F000000"
  else
    set_word "$file" $((offset + 4)) "($(word "$file" $((offset + 4))) & 0x0FFFFFFF) | 0xF0000000"
  fi
}

# The index among the COUNT relocation entries at OFFSET of FILE of the first
# that is plain (not scattered) and names a symbol, and that symbol's number.
first_external_relocation() {
  od -An -tu4 -v -j "$2" -N $(($3 * 8)) "$1" | tr -s ' ' '\n' | grep -v '^$' |
    awk '{ word[NR % 2] = $1 }
         NR % 2 == 0 && word[1] < 2147483648 && int(word[0] / 134217728) % 2 == 1 {
           print NR / 2 - 1, word[0] % 16777216; exit
         }'
}

# 2^32 / 12 + 1 entries of 12 bytes, and 2^30 + 1 of 4: counts whose sizes
# wrap to a few bytes in 32 bits.
readonly kSymbolCountWrapping=0x15555556 kWordCountWrapping=0x40000001

make_object_corpus() {
  local corpus=fuzz/corpus/macho_object file
  rm -rf "$corpus" && mkdir -p "$corpus"
  local size segment text symtab relocations
  size=$(stat -c %s "$object")
  segment=$(command_offset "$object" 1)     # LC_SEGMENT, its one
  text=$((segment + 56))                    # its first section header, __text's
  symtab=$(command_offset "$object" 2)      # LC_SYMTAB
  relocations=$(word "$object" $((text + 48)))

  copy "$object" "$corpus" object >/dev/null
  head -c $((symtab + 12)) "$object" > "$corpus/object-truncated-in-a-load-command"
  file=$(copy "$object" "$corpus" object-section-past-the-end)
  set_word "$file" $((text + 40)) $((size - 16))
  file=$(copy "$object" "$corpus" object-relocation-of-an-unhandled-type)
  set_relocation_type_unhandled "$file" "$relocations"
  file=$(copy "$object" "$corpus" object-relocation-past-its-section)
  set_word "$file" "$relocations" "($(word "$object" "$relocations") & 0xFF000000) | ($(word "$object" $((text + 36))) - 2)"
  file=$(copy "$object" "$corpus" object-relocation-naming-a-symbol-of-no-section)
  local symbol
  read -r _ symbol < <(first_external_relocation "$object" "$relocations" "$(word "$object" $((text + 52)))")
  # The symbol's type byte and section: defined, external, in section 255 of 9.
  printf '\x0f\xff' | dd of="$file" bs=1 seek=$(($(word "$object" $((symtab + 8))) + symbol * 12 + 4)) conv=notrunc status=none
  file=$(copy "$object" "$corpus" object-symbol-count-huge)
  set_word "$file" $((symtab + 12)) $kSymbolCountWrapping
  file=$(copy "$object" "$corpus" object-string-index-past-the-table)
  set_word "$file" "$(word "$object" $((symtab + 8)))" "$(word "$object" $((symtab + 20)))"
}

make_image_corpus() {
  local corpus=fuzz/corpus/macho_image file
  rm -rf "$corpus" && mkdir -p "$corpus"
  local text linkedit symtab dysymtab
  text=$(command_offset "$bundle" 1 __TEXT)
  linkedit=$(command_offset "$bundle" 1 __LINKEDIT)
  symtab=$(command_offset "$bundle" 2)      # LC_SYMTAB
  dysymtab=$(command_offset "$bundle" 11)   # LC_DYSYMTAB

  copy "$bundle" "$corpus" bundle >/dev/null
  # LC_UUID's command number made LC_DYLD_INFO_ONLY's: the compressed form,
  # which the reader refuses by its number.
  file=$(copy "$bundle" "$corpus" bundle-compressed-form)
  set_word "$file" "$(command_offset "$bundle" 27)" 0x80000022
  head -c $((dysymtab + 40)) "$bundle" > "$corpus/bundle-truncated-in-a-load-command"
  file=$(copy "$bundle" "$corpus" bundle-segment-past-the-file)
  set_word "$file" $((linkedit + 36)) $(($(word "$bundle" $((linkedit + 36))) + 1))
  file=$(copy "$bundle" "$corpus" bundle-section-outside-its-segment)
  set_word "$file" $((text + 56 + 36)) "$(word "$bundle" $((text + 28)))"
  file=$(copy "$bundle" "$corpus" bundle-symbol-count-huge)
  set_word "$file" $((symtab + 12)) $kSymbolCountWrapping
  file=$(copy "$bundle" "$corpus" bundle-string-index-past-the-table)
  set_word "$file" "$(word "$bundle" $((symtab + 8)))" "$(word "$bundle" $((symtab + 20)))"
  file=$(copy "$bundle" "$corpus" bundle-indirect-symbol-count-huge)
  set_word "$file" $((dysymtab + 60)) $kWordCountWrapping
  file=$(copy "$bundle" "$corpus" bundle-indirect-symbol-naming-no-symbol)
  set_word "$file" "$(word "$bundle" $((dysymtab + 56)))" "$(word "$bundle" $((symtab + 12)))"
  file=$(copy "$bundle" "$corpus" bundle-local-relocation-of-an-unhandled-type)
  set_relocation_type_unhandled "$file" "$(word "$bundle" $((dysymtab + 72)))"
}

make_object_corpus
make_image_corpus
du -sh fuzz/corpus/macho_object fuzz/corpus/macho_image
