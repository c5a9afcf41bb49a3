#!/usr/bin/env bash
# Checks what the Mac OS X bundle shows the host: a 32-bit x86 MH_BUNDLE for
# the dynamic linker in the two-level namespace, with the Info.plist the host
# reads, in the classic form that every loader from Mac OS X 10.4 on reads:
#   - its load commands, each one that 10.4's loader reads and that the
#     platform's tools of 10.4 to 10.6, which refuse a command they do not
#     know, know (none carries LC_REQ_DYLD), with LC_SYMTAB, LC_DYSYMTAB and
#     LC_UUID among them;
#   - its zero-fill sections last in their segment, with no file bytes;
#   - _REALPluginMain as its only defined external symbol, in __text;
#   - imports, each bound through a non-lazy pointer, from libSystem (the C
#     functions src/platform/libc.h lists, each in 10.4's libSystem) and from
#     CoreServices (NewPtr) alone, each library at a compatibility version no
#     higher than the real one's (1.0.0);
#   - every absolute address in its stubs covered by a local relocation, and
#     the stubs' section marked S_ATTR_LOC_RELOC; no
#     initializers or terminators; its static tables in relocated data, with
#     as many pointers to code as the ELF plugin's data holds;
#   - an executable file (0755).
#
# LLVM's Mach-O tools read the header, symbols and instructions; the load
# commands and the relocations are read here from the file's bytes.
set -euo pipefail
bundle=$1
libc_header=$2
elf_plugin=$3
objdump=$4
executable=$bundle/Contents/MacOS/MemoryBlockZKT
status=0
fail() { echo "$@"; status=1; }

plist=$bundle/Contents/Info.plist
plist_value() { sed -n "/<key>$1<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}" "$plist"; }
for key in CFBundleExecutable CFBundleIdentifier CFBundleName CFBundlePackageType CFBundleVersion \
           CFBundleShortVersionString; do
  [ -n "$(plist_value $key)" ] || fail "Info.plist gives no $key"
done
[ "$(plist_value CFBundleExecutable)" = "$(basename "$executable")" ] || fail "CFBundleExecutable is not the executable"
[ "$(plist_value CFBundlePackageType)" = BNDL ] || fail "CFBundlePackageType is not BNDL"

"$objdump" --macho --private-header "$executable" |
  awk '$1 == "MH_MAGIC" && $2 == "I386" && $5 == "BUNDLE" && / DYLDLINK/ && / TWOLEVEL/ {found = 1}
       END {exit !found}' || fail "not a 32-bit x86 MH_BUNDLE for the dynamic linker in the two-level namespace"

[ "$(stat -c %a "$executable")" = 755 ] || fail "the executable's mode is $(stat -c %a "$executable"), not 755"

nm=$(dirname "$objdump")/llvm-nm
symbols=$("$nm" -m "$executable" | grep -v ' non-external ')
exports=$(echo "$symbols" | grep -v '(undefined)' | awk '{print $2, $4}')
[ "$exports" = "(__TEXT,__text) _REALPluginMain" ] || { fail "defines external symbols other than _REALPluginMain in __text:"; echo "$exports"; }

# The loader refuses a library whose compatibility version is below the one
# the bundle records: libSystem's and CoreServices' are 1.0.0 on every Mac OS X.
libraries=$("$objdump" --macho --dylibs-used "$executable" | awk -F'\t' 'NR > 1 {print $2}')
names=$(echo "$libraries" | sed 's/ (.*//')
expected_libraries=$'/usr/lib/libSystem.B.dylib\n/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices'
[ "$names" = "$expected_libraries" ] || { fail "loads libraries other than libSystem and CoreServices:"; echo "$names"; }
echo "$libraries" | awk '{match($0, /compatibility version [0-9.]+/); split(substr($0, RSTART + 22, RLENGTH - 22), v, ".")
                          if (v[1] * 65536 + v[2] * 256 + v[3] > 65536) {print; bad = 1}} END {exit bad}' ||
  fail "records a library's compatibility version above 1.0.0"

# "library symbol" for every import; a flat or dynamic lookup shows no
# library, which no list allows. The C functions are those of libc.h's
# Imports line, each of which 10.4's libSystem exports (the C standard's
# memory functions and allocator, there since 10.0). dyld_stub_binder, which
# came with 10.6, is on no list.
imports=$(echo "$symbols" | grep '(undefined)' | sed -n 's/.* external \([^ ]*\) (from \([^)]*\)).*/\2 \1/p; t; s/.* external \([^ ]*\).*/none \1/p' | sort -u)
libsystem_10_4="memcpy memmove memset memcmp memchr calloc malloc realloc free"
listed=$(sed -n 's|^// Imports: ||p' "$libc_header")
for function in $listed; do
  [[ " $libsystem_10_4 " == *" $function "* ]] || fail "libc.h imports $function, which is not among 10.4's libSystem functions here"
done
allowed=$( { echo "$listed" | tr ' ' '\n' | sed 's/^/libSystem _/'; echo "CoreServices _NewPtr"; } | sort -u)
unlisted=$(comm -23 <(echo "$imports") <(echo "$allowed"))
[ -z "$unlisted" ] || { fail "imports that libc.h does not list, or from elsewhere:"; echo "$unlisted"; }
echo "$imports" | grep -qx "CoreServices _NewPtr" || fail "NewPtr should come from CoreServices"

sections=$("$objdump" --macho --section-headers "$executable")
if echo "$sections" | grep -E '__mod_(init|term)_func'; then fail "has code that runs at load or unload"; fi
# 10.4's loader binds a lazy pointer only through a helper of its own.
if "$objdump" --macho --private-headers "$executable" | grep -q 'type S_LAZY_SYMBOL_POINTERS'; then
  fail "has lazy symbol pointers"
fi

# Zero-fill sections come last in their segment and take no file bytes, so
# that the segment's file size ends where its last section with bytes does.
"$objdump" --macho --private-headers "$executable" | awk '
  $1 == "sectname" { name = $2 } $1 == "segname" && name != "" { segment = $2 } $1 == "offset" { offset = $2 }
  $1 == "type" && name != "" {
    if (segment == last && zerofill && $2 != "S_ZEROFILL") { print "section " segment "," name " follows a zero-fill section"; bad = 1 }
    zerofill = $2 == "S_ZEROFILL"; last = segment
    if (zerofill && offset != 0) { print "zero-fill section " segment "," name " has file offset " offset; bad = 1 }
    name = "" }
  END { exit bad }' || fail "places a zero-fill section otherwise than the platform's linker does"
if ! "$objdump" --macho --private-headers "$executable" |
     awk '$1 == "sectname" {name = $2} name == "__symbol_stub" && $1 == "attributes" {found = / LOC_RELOC/} END {exit !found}'; then
  fail "the stubs' section is not marked S_ATTR_LOC_RELOC"
fi

# What the awk programs below read, one table per file, and the functions they share.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/common.awk" <<'AWK'
function hex(text,   value, i) { text = tolower(text); sub(/^0x/, "", text); value = 0
  for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
  return value }
function word(at) { return byte[at] + 256 * (byte[at + 1] + 256 * (byte[at + 2] + 256 * byte[at + 3])) }
AWK
od -An -v -tu1 "$executable" > "$work/bytes"
"$objdump" --macho --private-headers "$executable" > "$work/headers"
echo "$sections" | awk '$1 ~ /^[0-9]+$/ {print $2, $3, $4}' > "$work/sections"  # name size address (hex)
"$objdump" -d --section=__symbol_stub "$executable" |
  awk -F'\t' '$1 ~ /^ *[0-9a-f]+: / {print $1}' > "$work/stub_instructions"  # address: bytes

awk -v elfTextPointers="$(
  # The ELF plugin's words in .data* that the dynamic linker relocates to an address in .text.
  readelf -S -W "$elf_plugin" | sed 's/^ *\[ *[0-9]*\]//' | awk '$1 ~ /^\./ {print $1, $3, $4, $5}' > "$work/elf_sections"
  od -An -v -tu1 "$elf_plugin" > "$work/elf_bytes"
  readelf -r -W "$elf_plugin" | awk '$3 == "R_386_RELATIVE" {print $1}' > "$work/elf_relocations"
  awk -f "$work/common.awk" -f - "$work/elf_sections" "$work/elf_bytes" "$work/elf_relocations" <<'AWK'
FILENAME ~ /elf_sections$/ { name[++count] = $1; address[count] = hex($2); offset[count] = hex($3); size[count] = hex($4); next }
FILENAME ~ /elf_bytes$/ { for (i = 1; i <= NF; i++) byte[n++] = $i; next }
{ at = hex($1)
  for (s = 1; s <= count; s++) if (at >= address[s] && at < address[s] + size[s]) break
  if (s > count || name[s] !~ /^\.data/) next
  f = offset[s] + at - address[s]
  value = word(f)
  for (t = 1; t <= count; t++) if (name[t] == ".text" && value >= address[t] && value < address[t] + size[t]) pointers++ }
END { print pointers + 0 }
AWK
)" -f "$work/common.awk" -f - "$work/headers" "$work/sections" "$work/bytes" "$work/stub_instructions" <<'AWK' || status=1
function inSection(value,   s) { for (s = 1; s <= sections; s++) if (value >= sectionAddress[s] && value < sectionAddress[s] + sectionSize[s]) return s
  return 0 }
function fail(message) { print message; failed = 1 }

# The load commands: each segment's name, address, size and file offset, in
# order (numbered from 0: a number, not the empty string, as the first key);
# the local relocations.
BEGIN { segments = 0 }
FILENAME ~ /headers$/ {
  if ($0 ~ /cmd LC_SEGMENT$/) inSegment = 1
  else if (inSegment && $1 == "segname") segmentName[segments] = $2
  else if (inSegment && $1 == "vmaddr") segmentAddress[segments] = hex($2)
  else if (inSegment && $1 == "vmsize") segmentSize[segments] = hex($2)
  else if (inSegment && $1 == "fileoff") { segmentFileOffset[segments++] = $2; inSegment = 0 }
  else if ($1 == "locreloff") relocationOffset = $2
  else if ($1 == "nlocrel") relocationCount = $2
  next }
FILENAME ~ /sections$/ { sectionName[++sections] = $1; sectionSize[sections] = hex($2); sectionAddress[sections] = hex($3); next }
FILENAME ~ /bytes$/ { for (i = 1; i <= NF; i++) byte[fileSize++] = $i; next }
# Each instruction of the stubs, jmp *pointer: an absolute operand that is
# an address in the bundle must be relocated.
{
  if (!decoded) { readLoadCommands(); decodeRelocations(); decoded = 1 }
  label = substr($0, 1, index($0, ":") - 1); gsub(/ /, "", label)
  address = hex(label); split(substr($0, index($0, ":") + 1), code, " ")
  if (code[1] == "ff" && code[2] == "25") operand = 2
  else { fail(sprintf("unexpected instruction at 0x%x in the stubs: %s", address, $0)); next }
  value = hex(code[operand + 4] code[operand + 3] code[operand + 2] code[operand + 1])
  if (!inSection(value)) next
  absolutes++
  if (!(address + operand in relocated)) fail(sprintf("the address 0x%x in the instruction at 0x%x is not relocated", value, address))
}
# Each command must be one that 10.4's loader reads (none carries
# LC_REQ_DYLD, which would make it refuse the file) and that the tools of
# 10.4 to 10.6 know: they refuse LC_VERSION_MIN_MACOSX, LC_FUNCTION_STARTS,
# LC_DATA_IN_CODE and LC_SOURCE_VERSION, which came later.
function readLoadCommands(   known, position, i, command) {
  split("1 2 11 12 27", known, " ")  # SEGMENT SYMTAB DYSYMTAB LOAD_DYLIB UUID
  for (i in known) isKnown[known[i]] = 1
  position = 28
  for (i = 0; i < word(16); i++) {
    command = word(position)
    if (command >= 2147483648) fail(sprintf("load command 0x%x carries LC_REQ_DYLD", command))
    else if (!(command in isKnown)) fail(sprintf("load command 0x%x is not one the tools of 10.4 to 10.6 know", command))
    seen[command] = 1
    position += word(position + 4)
  }
  if (!(2 in seen) || !(11 in seen) || !(27 in seen)) fail("lacks one of LC_SYMTAB, LC_DYSYMTAB and LC_UUID")
}
# Local relocations: 4-byte GENERIC_RELOC_VANILLA, not scattered, pc-relative
# or external, at an address counted from the first segment's.
function decodeRelocations(   k, at, address, info, target, s) {
  for (k = 0; k < relocationCount; k++) {
    at = relocationOffset + 8 * k; address = word(at); info = word(at + 4)
    if (address >= 2147483648 || int(info / 268435456) != 0 || int(info / 33554432) % 4 != 2 ||
        int(info / 16777216) % 2 != 0 || int(info / 134217728) % 2 != 0) {
      fail(sprintf("local relocation %d is not a plain 4-byte GENERIC_RELOC_VANILLA", k)); continue }
    target = address + segmentAddress[0]
    for (s = 0; s < segments; s++) if (target >= segmentAddress[s] && target + 4 <= segmentAddress[s] + segmentSize[s]) break
    if (s == segments) { fail(sprintf("local relocation %d lies outside the bundle", k)); continue }
    relocated[target] = s
  }
}
END {
  if (absolutes == 0) fail("found no absolute address in the stubs: the check did not see them")
  # Every relocated word of the data points into the bundle; those that point
  # at code are the static tables' functions.
  for (at in relocated) {
    if (segmentName[relocated[at]] == "__TEXT") continue
    value = word(segmentFileOffset[relocated[at]] + at - segmentAddress[relocated[at]])
    s = inSection(value)
    if (!s) fail(sprintf("the relocated word at 0x%x holds 0x%x, outside the bundle", at, value))
    else if (sectionName[s] == "__text") textPointers++
  }
  if (textPointers != elfTextPointers) {
    fail(sprintf("%d relocated words of data point at code, where the ELF plugin's data has %d", textPointers, elfTextPointers))
  }
  exit failed
}
AWK

[ "$status" -eq 0 ] && echo "bundle is what the host loads: $bundle"
exit "$status"
