#!/usr/bin/env bash
# Checks what the plugin file shows a loader: REALPluginMain as its only
# export, libc as its only needed library, imports from it that
# src/platform/libc.h lists, and no code that runs at load time.
set -euo pipefail
plugin=$1
libc_header=$2
status=0

exports=$(nm -D --defined-only "$plugin" | awk '{print $3}')
if [ "$exports" != "REALPluginMain" ]; then
  echo "exports other than REALPluginMain:"; echo "$exports"; status=1
fi

needed=$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
  echo "needs more than libc.so.6:"; echo "$needed"; status=1
fi

if readelf -S -W "$plugin" | grep -E '\.(init_array|ctors|init)\b'; then
  echo "has a section that runs code at load time"; status=1
fi

undefined=$(nm -D --undefined-only "$plugin" | awk '{print $2}' | sed 's/@.*//' | sort -u)
echo "$undefined" | grep -qx NewPtr || { echo "NewPtr should be left to the loading process"; status=1; }

# The Mac OS X bundle has no compiler runtime to link, so 64-bit division,
# which i386 code calls a helper for, must not be reached.
if nm "$plugin" | grep -E ' [Tt] __(u?)(div|mod)di3$'; then
  echo "reaches a 64-bit division helper, which the bundle cannot link"; status=1
fi

allowed=$( (sed -n 's|^// Imports: ||p' "$libc_header" | tr ' ' '\n'; echo NewPtr) | sort -u)
unlisted=$(comm -23 <(echo "$undefined") <(echo "$allowed"))
if [ -n "$unlisted" ]; then
  echo "imports that $libc_header does not list:"; echo "$unlisted"; status=1
fi

[ "$status" -eq 0 ] && echo "plugin file is self-contained: $plugin"
exit "$status"
