#!/usr/bin/env bash
# scripts/fetch-protobuf-c-source on a cached source tree, offline: a source
# package of the installed name and version is made here with dpkg-source
# (a stand-in, never fetched), and apt-get is a stub that fails, so that any
# attempt to fetch shows. The cached tree is reused only when the files beside
# it match the .dsc's sums, and only as a fresh unpacking of them gives it.
#
#   fetch_source_cache.sh <repository root> <scratch directory>
set -euo pipefail
root=$1
work=$2
script="${root}/scripts/fetch-protobuf-c-source"

# (One line per installed architecture: the first, as the script reads it.)
installed=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' libprotobuf-c-dev 2>/dev/null) || {
  echo "libprotobuf-c-dev is not installed: nothing to test"
  exit 77
}
read -r name version <<<"${installed%%$'\n'*}"
version=${version#*:}
upstream=${version%-*}
case "${version}" in
  *-*) ;;
  *) echo "a native version (${version}): no orig tarball to test with"; exit 77 ;;
esac

rm -rf "${work}"
mkdir -p "${work}/make/${name}-${upstream}/protobuf-c" "${work}/stub"
src="${work}/make/${name}-${upstream}"
echo "/* stand-in */" >"${src}/protobuf-c/protobuf-c.c"
(cd "${work}/make" && tar -czf "${name}_${upstream}.orig.tar.gz" "${name}-${upstream}")
mkdir -p "${src}/debian/source"
echo "3.0 (quilt)" >"${src}/debian/source/format"
printf 'Source: %s\nMaintainer: Nobody <nobody@example.invalid>\n\nPackage: %s\nArchitecture: any\nDescription: stand-in\n' \
  "${name}" "${name}" >"${src}/debian/control"
printf '%s (%s) unstable; urgency=low\n\n  * Stand-in.\n\n -- Nobody <nobody@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
  "${name}" "${version}" >"${src}/debian/changelog"
(cd "${work}/make" && dpkg-source -b "${name}-${upstream}" >/dev/null 2>&1)
dsc="${name}_${version}.dsc"

printf '#!/bin/sh\necho "apt-get called: $*" >&2\nexit 3\n' >"${work}/stub/apt-get"
chmod +x "${work}/stub/apt-get"
export PATH="${work}/stub:${PATH}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A cache as the script leaves it: the .dsc, its files, the stamp, the tree.
fresh_cache() {
  rm -rf "${work}/dest"
  mkdir -p "${work}/dest"
  cp "${work}/make/${dsc}" "${work}/make/${name}_${upstream}.orig.tar.gz" \
    "${work}/make/${name}_${version}.debian.tar."* "${work}/dest/"
  dpkg-source --no-check -x "${work}/dest/${dsc}" "${work}/dest/${name}-${upstream}" >/dev/null 2>&1
  echo "${name} ${version}" >"${work}/dest/version"
}

tree="${work}/dest/${name}-${upstream}"
run() {
  set +e
  out=$("${script}" "${work}/dest" 2>"${work}/err")
  status=$?
  set -e
  err=$(cat "${work}/err")
}

# 1. An intact cache is reused as it is, without apt.
fresh_cache
touch -d 2001-01-01 "${tree}/protobuf-c/protobuf-c.c"
run
if [ "${status}" -ne 0 ] || [ "${out}" != "${tree}" ]; then
  fail "intact cache: ${status} '${out}' ${err}"
fi
[ "$(stat -c %Y "${tree}/protobuf-c/protobuf-c.c")" = "$(date -d 2001-01-01 +%s)" ] ||
  fail "intact cache: the tree was unpacked again"
[[ "${err}" != *"apt-get called"* ]] || fail "intact cache: apt-get was called"

# 2. A tree that was changed, or gained a file, is unpacked again from the verified files.
for change in edit add; do
  fresh_cache
  if [ "${change}" = edit ]; then
    echo "int injected;" >>"${tree}/protobuf-c/protobuf-c.c"
  else
    echo x >"${tree}/protobuf-c/extra.c"
  fi
  run
  if [ "${status}" -ne 0 ] || [ "${out}" != "${tree}" ]; then
    fail "${change}: ${status} '${out}' ${err}"
  fi
  [ "$(cat "${tree}/protobuf-c/protobuf-c.c")" = "/* stand-in */" ] || fail "${change}: not restored"
  [ ! -e "${tree}/protobuf-c/extra.c" ] || fail "${change}: extra file kept"
  [[ "${err}" == *"unpacked again"* ]] || fail "${change}: no note: ${err}"
done

# 3. Files that fail the .dsc's sums, or a missing .dsc, are never reused: the
# script goes to apt (the stub, which fails) and prints no tree.
for change in tarball dsc stamp; do
  fresh_cache
  case "${change}" in
    tarball) echo x >>"${work}/dest/${name}_${upstream}.orig.tar.gz" ;;
    dsc) rm "${work}/dest/${dsc}" ;;
    stamp) echo "${name} 0.0-0" >"${work}/dest/version" ;;
  esac
  run
  [ "${status}" -ne 0 ] || fail "${change}: status 0"
  [[ "${out}" != *"${tree}"* ]] || fail "${change}: the cached tree was printed"
  [[ "${err}" == *"apt-get called"* ]] || fail "${change}: apt-get not called: ${err}"
  if [ "${change}" = tarball ]; then
    [[ "${err}" == *"do not match"* ]] || fail "tarball: no note: ${err}"
  fi
done

if [ "${failures}" -ne 0 ]; then
  echo "${failures} check(s) failed" >&2
  exit 1
fi
echo "cache checks passed"
