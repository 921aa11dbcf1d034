#!/usr/bin/env bash
# Fetches Debian's TeX Live LaTeX and BibTeX packages for the real-document
# check and unpacks them, into a cache outside the repository:
#   $QUORLIX_TEXLIVE_CACHE (default $HOME/.cache/quorlix/texlive)
#     debs/   the downloaded .deb files
#     root/   one unpacked tree per package, which the check walks
# Idempotent: a package already downloaded is not downloaded again, and one
# already unpacked from the same .deb is not unpacked again. Nothing of it
# ever enters the repository.
set -euo pipefail

cache=${QUORLIX_TEXLIVE_CACHE:-$HOME/.cache/quorlix/texlive}
packages=()
for p in texlive-latex-base texlive-latex-recommended texlive-latex-extra \
         texlive-science texlive-pictures texlive-publishers; do
  packages+=("$p" "$p-doc")
done
# The BibTeX styles and databases; Debian 12 ships their documentation in
# the package itself (there is no -doc package).
packages+=(texlive-bibtex-extra)

mkdir -p "$cache/debs" "$cache/root"
cd "$cache/debs"

deb_of() {
  # The newest .deb of a package in the cache, or nothing.
  ls -1 "$1"_*.deb 2>/dev/null | sort -V | tail -n 1
}

missing=()
for p in "${packages[@]}"; do
  [ -n "$(deb_of "$p")" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "downloading: ${missing[*]}"
  # Downloads land in a folder of their own first, so that an interrupted
  # run leaves no half-written .deb behind to be taken for a whole one.
  rm -rf partial && mkdir partial
  if ! (cd partial && apt-get download -q "${missing[@]}"); then
    # The package lists may be missing or stale: refresh them once.
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    (cd partial && apt-get download -q "${missing[@]}")
  fi
  mv partial/*.deb .
  rmdir partial
fi

for p in "${packages[@]}"; do
  deb=$(deb_of "$p")
  [ -n "$deb" ] || { echo "no .deb for $p" >&2; exit 1; }
  stamp="$cache/root/$p/.unpacked-from"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$deb" ]; then
    continue
  fi
  echo "unpacking $deb"
  rm -rf "$cache/root/$p" "$cache/root/$p.partial"
  dpkg-deb -x "$deb" "$cache/root/$p.partial"
  echo "$deb" > "$cache/root/$p.partial/.unpacked-from"
  mv "$cache/root/$p.partial" "$cache/root/$p"
done

echo "$cache/root"
