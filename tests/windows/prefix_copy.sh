# shellcheck shell=bash
# Sourced by the Wine checks that change the prefix (its registry, the user's folders): a copy of
# the shared prefix, its files hard links but for the registry and the settings files Wine rewrites,
# thrown away by the caller. It lies beside the shared prefix, not in the temporary folder: hard
# links cannot reach across file systems or mounts (a /tmp in memory). Copies a killed check left
# behind go at the next one.
#   copy_prefix <shared prefix> <name>   prints the copy's path
copy_prefix() {
  local shared=$1 name=$2 copy file
  find "$(dirname "$shared")" -maxdepth 1 -name ".$name-*" -mmin +60 -exec rm -rf {} + 2>/dev/null || true
  copy=$(mktemp -d "$(dirname "$shared")/.$name-XXXXXX")
  # All but the user's folders: tests that run in the shared prefix meanwhile make and remove
  # their temporary folders there, which a copy must neither follow nor trip over.
  find "$shared" -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -al {} "$copy/" \;
  mkdir "$copy/drive_c"
  find "$shared/drive_c" -mindepth 1 -maxdepth 1 ! -name users -exec cp -al {} "$copy/drive_c/" \;
  for file in "$copy"/*.reg; do cp --remove-destination "$shared/$(basename "$file")" "$file"; done
  find "$copy/drive_c/windows" -maxdepth 1 -name '*.ini' | while read -r file; do
    cp --remove-destination "$shared/drive_c/windows/$(basename "$file")" "$file"
  done
  # The user's folders are written by what runs in the copy: folders of its own, not links, with
  # empty temporary folders.
  tar -C "$shared/drive_c" --exclude='users/*/Temp/*' -cf - users | tar -C "$copy/drive_c" -xf -
  echo "$copy"
}
