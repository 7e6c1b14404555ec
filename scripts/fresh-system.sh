#!/usr/bin/env bash
# Runs `bash scripts/setup.sh MODE` (test by default) in a new minimal Debian 12
# system instead of on this machine, so that a package this machine happens to
# have and setup.sh does not install fails here as it fails for a new user.
#
#   sudo bash scripts/fresh-system.sh [test|build]
#
# The system is a root made by `debootstrap --variant=minbase bookworm` from
# the mirror apt-get uses here. It holds a clean clone of the checkout's
# committed HEAD (uncommitted changes are not in it), and setup.sh runs there
# through chroot, inside a mount namespace of its own, so every mount it makes
# ends with it. Kept between runs, outside the clone, in $ORDALIN_FRESH_CACHE
# (default /var/cache/ordalin-fresh-system): the base root as a tarball and
# the downloaded packages. A run therefore costs the packages' installation,
# the build and the tests; what was installed is thrown away with the root.
#
# Needs root (debootstrap, chroot, mount) and the Debian mirror. A root that
# cannot be made is a failure, never a fall-back to this machine.
set -euo pipefail

mode=${1:-test}
case "$mode" in test|build) ;; *) echo "usage: $0 [test|build]" >&2; exit 2 ;; esac

fail() { echo "fresh-system: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap, chroot, mount) and there is no sudo"
  exec sudo --preserve-env=ORDALIN_FRESH_CACHE bash "$0" "$@"
fi

src=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$src" rev-parse HEAD) || fail "$src is not a git checkout"
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] \
  || echo "fresh-system: uncommitted changes are not tried; the commit $commit is" >&2

cache=${ORDALIN_FRESH_CACHE:-/var/cache/ordalin-fresh-system}
mkdir -p "$cache/archives/partial" "$cache/lists/partial"

# The mirror apt-get uses here (deb822 sources first, then the one-line form).
mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
  | tr ' ' '\n' | grep -m1 '/debian/\?$' || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list 2>/dev/null | grep -m1 '/debian/\?$' || true)
fi
[ -n "$mirror" ] || fail "no Debian mirror is named in this machine's apt sources"

if ! command -v debootstrap >/dev/null; then
  echo "fresh-system: installing debootstrap"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null \
    || fail "debootstrap cannot be installed"
fi

# The base root, made once.
if [ ! -s "$cache/base.tar" ]; then
  echo "fresh-system: making a minimal Debian 12 root from $mirror (once; kept in $cache)"
  rm -rf --one-file-system "$cache/base"
  debootstrap --variant=minbase bookworm "$cache/base" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || fail "debootstrap from $mirror failed; its log is $cache/debootstrap.log"
  tar -C "$cache/base" -cf "$cache/base.tar.part" . && mv "$cache/base.tar.part" "$cache/base.tar"
  rm -rf --one-file-system "$cache/base"
fi

root=$(mktemp -d "$cache/run.XXXXXX")
cleanup() {
  # The mounts belong to the namespace, which has ended; refuse to delete
  # through one that is somehow still there.
  if grep -q " $root[/ ]" /proc/self/mounts; then
    echo "fresh-system: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
tar -C "$root" -xf "$cache/base.tar"

# Apt inside uses the same sources as this machine.
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# A clean clone of the commit.
git init -q "$root/root/ordalin"
git -C "$root/root/ordalin" fetch -q "$src" "$commit"
git -C "$root/root/ordalin" checkout -q --detach FETCH_HEAD

echo "fresh-system: commit ${commit:0:12} in a new Debian 12 root: bash scripts/setup.sh $mode"
start=$(date +%s)
status=0
unshare --mount --propagation private /bin/bash -s "$root" "$cache" "$mode" <<'INSIDE' || status=$?
set -euo pipefail
root=$1 cache=$2 mode=$3
# The root is a mount point of its own, as a machine's root is.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
mount --bind "$cache/lists" "$root/var/lib/apt/lists"
exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb /bin/bash -c "cd /root/ordalin && bash scripts/setup.sh $mode"
INSIDE
echo "fresh-system: setup.sh $mode ended with status $status after $(( $(date +%s) - start )) s"
exit "$status"
