#!/usr/bin/env bash
# Checks what the Mac OS X bundle shows the host: a 32-bit x86 MH_BUNDLE for
# the dynamic linker in the two-level namespace, with the Info.plist the host
# reads; _REALPluginMain as its only export; imports from libSystem (the C
# functions src/platform/libc.h lists, and dyld_stub_binder) and from
# CoreServices (NewPtr) alone; every absolute address in its stubs and stub
# helper covered by a rebase entry; no initializers or terminators; and its
# static tables in rebased data, with as many pointers to code as the ELF
# plugin's data holds.
#
# LLVM's Mach-O tools read the header, exports, binds and instructions. The
# rebase opcodes are read here: llvm-objdump places a rebase in __TEXT
# relative to the segment's first section instead of the segment, and so
# refuses every one of them.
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

exports=$("$objdump" --macho --exports-trie "$executable" | awk 'listing {print $2} /^Exports trie:/ {listing = 1}')
[ "$exports" = _REALPluginMain ] || { fail "exports other than _REALPluginMain:"; echo "$exports"; }

libraries=$("$objdump" --macho --dylibs-used "$executable" | awk -F'\t' 'NR > 1 {sub(/ \(.*/, "", $2); print $2}')
expected_libraries=$'/usr/lib/libSystem.B.dylib\n/System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices'
[ "$libraries" = "$expected_libraries" ] || { fail "loads libraries other than libSystem and CoreServices:"; echo "$libraries"; }

# "library symbol" for every bind; a special lookup shows as a library name
# of its own (this-image, flat-namespace), which no list allows.
imports=$( { "$objdump" --macho --bind "$executable" | awk '$1 ~ /^__/ {print $6, $7}'
             "$objdump" --macho --lazy-bind "$executable" | awk '$1 ~ /^__/ {print $4, $5}'
             "$objdump" --macho --weak-bind "$executable" | awk '$1 ~ /^__/ {print "weak", $6}'; } | sort -u)
allowed=$( { sed -n 's|^// Imports: ||p' "$libc_header" | tr ' ' '\n' | sed 's/^/libSystem _/'
             echo "libSystem dyld_stub_binder"; echo "CoreServices _NewPtr"; } | sort -u)
unlisted=$(comm -23 <(echo "$imports") <(echo "$allowed"))
[ -z "$unlisted" ] || { fail "imports that libc.h does not list, or from elsewhere:"; echo "$unlisted"; }
echo "$imports" | grep -qx "CoreServices _NewPtr" || fail "NewPtr should come from CoreServices"

sections=$("$objdump" --macho --section-headers "$executable")
if echo "$sections" | grep -E '__mod_(init|term)_func'; then fail "has code that runs at load or unload"; fi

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
"$objdump" -d --section=__stubs --section=__stub_helper "$executable" |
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
function uleb(   value, scale, b) { value = 0; scale = 1
  do { b = byte[position++]; value += (b % 128) * scale; scale *= 128 } while (b >= 128)
  return value }
function inSection(value,   s) { for (s = 1; s <= sections; s++) if (value >= sectionAddress[s] && value < sectionAddress[s] + sectionSize[s]) return s
  return 0 }
function rebase() { rebased[segmentAddress[segment] + offset] = type; rebaseSegment[segmentAddress[segment] + offset] = segment; offset += 4 }
function fail(message) { print message; failed = 1 }

# The load commands: each segment's name, address and file offset, in order; the rebase stream.
FILENAME ~ /headers$/ {
  if ($0 ~ /cmd LC_SEGMENT$/) inSegment = 1
  else if (inSegment && $1 == "segname") segmentName[segments] = $2
  else if (inSegment && $1 == "vmaddr") segmentAddress[segments] = hex($2)
  else if (inSegment && $1 == "fileoff") { segmentFileOffset[segments++] = $2; inSegment = 0 }
  else if ($1 == "rebase_off") rebaseOffset = $2
  else if ($1 == "rebase_size") rebaseSize = $2
  next }
FILENAME ~ /sections$/ { sectionName[++sections] = $1; sectionSize[sections] = hex($2); sectionAddress[sections] = hex($3); next }
FILENAME ~ /bytes$/ { for (i = 1; i <= NF; i++) byte[fileSize++] = $i; next }
# Each instruction of the stubs and the stub helper: an absolute operand that
# is an address in the bundle must be rebased, as an instruction word.
{
  if (!decoded) { decodeRebases(); decoded = 1 }
  label = substr($0, 1, index($0, ":") - 1); gsub(/ /, "", label)
  address = hex(label); split(substr($0, index($0, ":") + 1), code, " ")
  if (code[1] == "ff" && code[2] == "25") operand = 2
  else if (code[1] == "68") operand = 1
  else if (code[1] == "e9" || code[1] == "90") next
  else { fail(sprintf("unexpected instruction at 0x%x in the stubs: %s", address, $0)); next }
  value = hex(code[operand + 4] code[operand + 3] code[operand + 2] code[operand + 1])
  if (!inSection(value)) next
  absolutes++
  if (rebased[address + operand] != 2) fail(sprintf("the address 0x%x in the instruction at 0x%x is not rebased", value, address))
}
function decodeRebases() {
  position = rebaseOffset
  while (position < rebaseOffset + rebaseSize) {
    b = byte[position++]; opcode = int(b / 16) * 16; immediate = b % 16
    if (opcode == 0) break
    else if (opcode == 16) type = immediate
    else if (opcode == 32) { segment = immediate; offset = uleb() }
    else if (opcode == 48) offset += uleb()
    else if (opcode == 64) offset += immediate * 4
    else if (opcode == 80) { for (k = 0; k < immediate; k++) rebase() }
    else if (opcode == 96) { count = uleb(); for (k = 0; k < count; k++) rebase() }
    else if (opcode == 112) { rebase(); offset += uleb() }
    else if (opcode == 128) { count = uleb(); skip = uleb(); for (k = 0; k < count; k++) { rebase(); offset += skip } }
    else { fail(sprintf("unknown rebase opcode 0x%x", b)); return }
  }
}
END {
  if (absolutes == 0) fail("found no absolute address in the stubs: the check did not see them")
  # Every rebased word of the data points into the bundle; those that point
  # at code are the static tables' functions.
  for (at in rebased) {
    if (segmentName[rebaseSegment[at]] == "__TEXT") continue
    value = word(segmentFileOffset[rebaseSegment[at]] + at - segmentAddress[rebaseSegment[at]])
    s = inSection(value)
    if (!s) fail(sprintf("the rebased word at 0x%x holds 0x%x, outside the bundle", at, value))
    else if (sectionName[s] == "__text") textPointers++
  }
  if (textPointers != elfTextPointers) {
    fail(sprintf("%d rebased words of data point at code, where the ELF plugin's data has %d", textPointers, elfTextPointers))
  }
  exit failed
}
AWK

[ "$status" -eq 0 ] && echo "bundle is what the host loads: $bundle"
exit "$status"
