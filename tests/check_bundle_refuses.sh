#!/usr/bin/env bash
# check_bundle.sh refuses copies of the bundle with one fact broken: the
# stubs' section no longer marked S_ATTR_LOC_RELOC, LC_UUID turned into a
# command the tools of 10.4 to 10.6 do not know, __DATA's zero-fill section
# given file bytes. Each copy must fail with the message that names it.
#   check_bundle_refuses.sh CHECK_BUNDLE BUNDLE LIBC_HEADER ELF_PLUGIN OBJDUMP
set -euo pipefail
check=$1 bundle=$2 libc_header=$3 elf_plugin=$4 objdump=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

word() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
put_byte() { printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
put_word() { local i; for i in 0 1 2 3; do put_byte "$1" $(($2 + i)) $((($3 >> (8 * i)) & 255)); done; }

executable=$bundle/Contents/MacOS/MemoryBlockZKT
# Each load command's offset and its command, in the file's order.
commands() {
  local at=28 i
  for ((i = 0; i < $(word "$executable" 16); i++)); do
    echo "$at $(word "$executable" "$at")"
    at=$((at + $(word "$executable" $((at + 4)))))
  done
}
# The file offset of the section header of SEGMENT,SECTION.
section_header() {
  local at command count i
  while read -r at command; do
    [ "$command" = 1 ] || continue
    count=$(word "$executable" $((at + 48)))
    for ((i = 0; i < count; i++)); do
      local header=$((at + 56 + 68 * i))
      if [ "$(dd if="$executable" bs=1 skip=$header count=16 status=none | tr -d '\0')" = "$2" ] &&
         [ "$(dd if="$executable" bs=1 skip=$((header + 16)) count=16 status=none | tr -d '\0')" = "$1" ]; then
        echo "$header"; return
      fi
    done
  done < <(commands)
}
uuid_command=$(commands | awk '$2 == 27 {print $1}')
stubs=$(section_header __TEXT __symbol_stub)
bss=$(section_header __DATA __bss)
data=$(section_header __DATA __data)

refuses() {
  local name=$1 expected=$2 damage=$3
  local copy=$work/$name/MemoryBlockZKT.bundle
  mkdir -p "$work/$name"
  cp -r "$bundle" "$copy"
  $damage "$copy/Contents/MacOS/MemoryBlockZKT"
  local output
  if output=$("$check" "$copy" "$libc_header" "$elf_plugin" "$objdump" 2>&1); then
    echo "$name: check_bundle.sh passed the damaged copy"; status=1
  elif [[ "$output" != *"$expected"* ]]; then
    echo "$name: check_bundle.sh failed, but not saying \"$expected\":"; echo "$output"; status=1
  fi
}
stubs_unmarked() { put_word "$1" $((stubs + 56)) $(( $(word "$1" $((stubs + 56))) & ~0x100 )); }
# LC_DYLD_ENVIRONMENT (10.7 on), its string empty, in LC_UUID's 24 bytes.
unknown_command() { put_word "$1" "$uuid_command" 39; put_word "$1" $((uuid_command + 8)) 12; put_word "$1" $((uuid_command + 12)) 0; }
zero_fill_with_bytes() { put_word "$1" $((bss + 40)) "$(word "$1" $((data + 40)))"; }

refuses stubs_not_marked "not marked S_ATTR_LOC_RELOC" stubs_unmarked
refuses unknown_load_command "is not one the tools of 10.4 to 10.6 know" unknown_command
refuses zero_fill_with_file_bytes "has file offset" zero_fill_with_bytes
[ "$status" -eq 0 ] && echo "check_bundle.sh refuses each damaged copy"
exit "$status"
