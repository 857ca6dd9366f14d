#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from the build and checks it as a user's apt would meet it: it
# holds the program and the guides the man pages point to, depends on Qt's libraries and on
# its X11 and Wayland platform plugins, recommends what reads the shell completion, and
# lintian finds no error.
#   check_package.sh BUILD_DIR OUT_DIR
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
deb=$(ls "$out"/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in qt6-qpa-plugins qt6-wayland libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
    case ", $depends," in
    *", $needed"[\ ,]*) ;;
    *) echo "the package does not depend on $needed" >&2; exit 1 ;;
    esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
case ", $recommends," in
*", bash-completion"[\ ,]*) ;;
*) echo "the package does not recommend bash-completion" >&2; exit 1 ;;
esac
dpkg-deb -c "$deb" >"$out/contents.txt"
for held in usr/bin/ravelin usr/share/doc/ravelin/safety.md \
    usr/share/doc/ravelin/checking-a-set.md usr/share/doc/ravelin/removable-disks.md; do
    grep " \./$held\$" "$out/contents.txt" >/dev/null || {
        echo "the package holds no /$held" >&2
        exit 1
    }
done
# Root runs lintian too; its own warning about that is no finding on the package.
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
cat "$out/lintian.log"
if grep -q '^E: ' "$out/lintian.log"; then
    echo "lintian found errors" >&2
    exit 1
fi
