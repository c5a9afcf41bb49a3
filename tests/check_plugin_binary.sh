#!/usr/bin/env bash
# Checks what the plugin file shows a loader: REALPluginMain as its only
# export, libc as its only needed library, and no code that runs at load time.
set -euo pipefail
plugin=$1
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

[ "$status" -eq 0 ] && echo "plugin file is self-contained: $plugin"
exit "$status"
