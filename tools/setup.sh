#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, and does
# nothing when all of it is there. As root it installs; anyone else is told
# the exact commands to run. `setup.sh coverage` adds gcovr.
set -euo pipefail

# libclang-rt-14-dev brings FuzzedDataProvider.h, which the fuzz targets'
# replay programs read in every build, and libFuzzer. clang and llvm
# (llvm-link, opt, llvm-objdump) compile and check the Mac OS X bundle, which
# the project's own writer then writes; clang also builds the fuzzers.
# libedit-dev gives `zkt-host repl` line editing and history; libmd-dev the
# MD5 that names the bundle's LC_UUID. qemu-user's qemu-i386 runs the tests
# on processor models that stop at each vector level the kernels have.
# python3 runs make coverage's report (tools/coverage_report.py), which the
# tests check in every build. clang-format-14 holds the sources to
# .clang-format (tools/check_format.sh).
packages=(g++-multilib cmake ninja-build make binutils googletest libffi-dev:i386 libbenchmark-dev:i386 libmd-dev:i386
          libclang-rt-14-dev clang llvm libedit-dev:i386 qemu-user python3
          clang-format-14)
case "${1:-}" in
  coverage) packages+=(gcovr) ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

add_arch=""
dpkg --print-foreign-architectures | grep -qx i386 || add_arch="dpkg --add-architecture i386 && "
install="${add_arch}apt-get update && apt-get install -y ${missing[*]}"

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  $install" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
[ -z "$add_arch" ] || dpkg --add-architecture i386
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
