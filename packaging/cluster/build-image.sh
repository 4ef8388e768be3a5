#!/usr/bin/env bash
# An OCI image of zvukovid-batch built from Debian packages alone, with no
# registry base image: a minimal Debian 12 root file system from the Debian
# archive (mmdebstrap --variant=minbase), the project's own .deb installed in
# it, imported into rootful podman with zvukovid-batch as its entry point.
#
#   packaging/cluster/build-image.sh ZVUKOVID_DEB [TAG]
#
# ZVUKOVID_DEB is the package scripts/package-deb.sh makes; TAG defaults to
# localhost/zvukovid:<the package's version>. Needs root, mmdebstrap, podman
# and runc. Run the image with the settings this script writes beside it:
#
#   CONTAINERS_CONF=packaging/cluster/containers.conf \
#     podman run --rm --network=none -v /books:/books:ro -v /out:/out TAG -o /out /books
#
# (runc in place of crun, which fails on a hybrid cgroup layout, and default
# limits of open files and processes that such hosts accept.)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "${1:?the zvukovid .deb to install}")
version=$(dpkg-deb -f "$deb" Version)
tag=${2:-localhost/zvukovid:$version}
for tool in mmdebstrap podman runc dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
export CONTAINERS_CONF=$here/containers.conf

work=$(mktemp -d "${TMPDIR:-/tmp}/zvukovid_image_XXXXXX")
trap 'rm -rf "$work"' EXIT

# The package, what it depends on and ffmpeg, which it recommends for its
# probes, come from the archive in one install; mmdebstrap removes the
# package lists and caches before it packs the file system.
mmdebstrap --variant=minbase --mode=root --format=tar \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" apt-get install -y /tmp/$(basename "$deb")" \
  --customize-hook='rm -f "$1"/tmp/*.deb' \
  --customize-hook='chroot "$1" useradd --create-home --uid 1000 reader' \
  bookworm "$work/rootfs.tar"

podman import \
  --change 'ENTRYPOINT ["/usr/bin/zvukovid-batch"]' \
  --change 'CMD ["--help"]' \
  --change 'ENV LANG=C.UTF-8 HOME=/home/reader' \
  --change 'WORKDIR /home/reader' \
  "$work/rootfs.tar" "$tag" >/dev/null
echo "$tag"
