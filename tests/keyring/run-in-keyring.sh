#!/bin/sh
# Runs a program inside a private session bus that holds a fresh, unlocked gnome-keyring whose
# files live in a throw-away home.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The unlocking daemon forks and takes the secrets name on the bus a moment later. A program that
# asks before then has the bus start a second, locked daemon over the half-written keyring file,
# so wait until the first one owns the name.
dbus-run-session -- sh -c '
  printf %s test-keyring-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 300 ]; then echo "the keyring daemon never took its name on the bus" >&2; exit 1; fi
    sleep 0.1
  done
  exec "$@"' sh "$@"
