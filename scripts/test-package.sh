#!/usr/bin/env bash
# Checks a built molvik package: every file it must hold, dependencies computed, lintian
# without errors, the desktop entry, the AppStream metainfo and the systemd unit valid.
set -euo pipefail
deb=${1:?usage: test-package.sh molvik_VERSION_ARCH.deb}
fail() { echo "test-package: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  ./usr/bin/molvik
  ./usr/bin/molvik-demo
  ./usr/bin/molvik-cli
  ./usr/lib/udev/rules.d/70-molvik.rules
  ./usr/lib/systemd/system/molvik-record@.service
  ./usr/lib/sysusers.d/molvik.conf
  ./usr/share/applications/molvik.desktop
  ./usr/share/icons/hicolor/scalable/apps/molvik.svg
  ./usr/share/metainfo/org.molvik.molvik.metainfo.xml
  ./usr/share/man/man1/molvik.1.gz
  ./usr/share/man/man1/molvik-demo.1.gz
  ./usr/share/man/man1/molvik-cli.1.gz
  ./usr/share/doc/molvik/README.md
  ./usr/share/doc/molvik/copyright
  ./usr/share/doc/molvik/changelog.gz
)
for path in "${expected[@]}"; do
  grep -qE " ${path//./\\.}( |$)" <<<"$contents" || fail "$deb lacks $path"
done
echo "test-package: all ${#expected[@]} files present"
# molvik-cli is one program: nothing of it lives in a library folder of its own.
if grep -qE " \./usr/lib/$multiarch/molvik/" <<<"$contents"; then
  fail "$deb holds /usr/lib/$multiarch/molvik/, which no program loads"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libhidapi-hidraw0 libqcustomplot libjpeg libmosquitto libsystemd0; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -e "$deb" "${TMPDIR:-/tmp}/molvik-control.$$"
trap 'rm -rf "${TMPDIR:-/tmp}/molvik-control.$$" "${TMPDIR:-/tmp}/molvik-files.$$"' EXIT
[ -x "${TMPDIR:-/tmp}/molvik-control.$$/postinst" ] || fail "no executable postinst"

# Errors and warnings fail (there are none on Debian 12); the informational tags are shown.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb"

files="${TMPDIR:-/tmp}/molvik-files.$$"
dpkg-deb -x "$deb" "$files"
desktop-file-validate "$files/usr/share/applications/molvik.desktop"
appstreamcli validate --no-net "$files/usr/share/metainfo/org.molvik.molvik.metainfo.xml"

# The unit as packaged, with its ExecStart pointed at the packaged program (verify wants the
# command there) and man finding the packaged page for Documentation=. verify exits 0 on
# unknown keys and bad values, which it only prints: any output fails.
unit=molvik-record@.service
mkdir "$files/verify"
sed "s|/usr/bin/molvik-cli|$files/usr/bin/molvik-cli|" "$files/usr/lib/systemd/system/$unit" \
  >"$files/verify/$unit"
grep -q "^ExecStart=$files/usr/bin/molvik-cli record " "$files/verify/$unit" ||
  fail "$unit does not start /usr/bin/molvik-cli record"
verify=$(MANPATH="$files/usr/share/man" systemd-analyze verify "$files/verify/$unit" 2>&1) ||
  fail "systemd-analyze verify $unit: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
echo "test-package: $unit verified"

# The service's user, made from the packaged sysusers file in an empty root, is the one the
# unit runs as, and its group the one the udev rule gives the Molvik to.
sysroot="$files/sysroot"
mkdir -p "$sysroot/etc"
systemd-sysusers --root="$sysroot" "$files/usr/lib/sysusers.d/molvik.conf" >/dev/null
user=$(sed -n 's/^User=//p' "$files/usr/lib/systemd/system/$unit")
group=$(sed -n 's/^Group=//p' "$files/usr/lib/systemd/system/$unit")
grep -q "^$user:x:[0-9]*:[0-9]*:[^:]*:/var/lib/molvik:/usr/sbin/nologin\$" "$sysroot/etc/passwd" ||
  fail "molvik.conf makes no user $user: $(cat "$sysroot/etc/passwd")"
grep -q "^$group:" "$sysroot/etc/group" || fail "molvik.conf makes no group $group"
rule="$files/usr/lib/udev/rules.d/70-molvik.rules"
grep -q "GROUP=\"$group\", MODE=\"0660\"" "$rule" || fail "the udev rule does not give $group the Molvik"
grep -q 'TAG+="uaccess"' "$rule" || fail "the udev rule no longer gives the seat the Molvik"
echo "test-package: user $user, group $group as the unit and the udev rule have them"
echo "test-package: $deb passes"
