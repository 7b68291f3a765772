#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Idempotent: only missing packages are installed, and apt-get update runs only then.
set -euo pipefail

packages=(
  # build tools
  cmake g++ make pkg-config
  # libraries
  qt6-base-dev libqcustomplot-dev libhidapi-dev libjpeg-dev libsimpleini-dev libmosquitto-dev
  libsystemd-dev
  # the MQTT broker and clients the publishing tests run on 127.0.0.1; openssl makes their
  # certificates; the system's certificate store for mqtts://
  mosquitto mosquitto-clients openssl ca-certificates
  # the InfluxDB 1.x that the line protocol test starts on 127.0.0.1 and writes to
  influxdb
  # the private session bus the desktop notification tests run their service on
  dbus-daemon
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real-window tests and screenshots
  xvfb xauth imagemagick xdotool
  # fonts, so offscreen and Xvfb rendering has glyphs
  fonts-dejavu-core
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # the Debian package: CPack's dependency scan (dpkg-shlibdeps, file), its checks
  dpkg-dev file lintian desktop-file-utils appstream
  # systemd-analyze verify on the packaged service
  systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# The tests start an InfluxDB of their own on 127.0.0.1. The package's service would listen on
# every address of this machine: it is stopped and kept from starting at boot.
if [[ " ${missing[*]} " == *" influxdb "* ]]; then
  if [ -d /run/systemd/system ]; then
    "${sudo[@]}" systemctl disable --now influxdb >/dev/null 2>&1 || true
  else
    "${sudo[@]}" service influxdb stop >/dev/null 2>&1 || true
    "${sudo[@]}" update-rc.d influxdb disable >/dev/null 2>&1 || true
  fi
fi
