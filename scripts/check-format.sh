#!/usr/bin/env bash
# Fails, naming the files, where a C++ source differs from what clang-format makes of it with the
# repository's .clang-format. Pass -i to reformat those files instead.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = -i ]; then
    "$format" -i "${files[@]}"
    exit 0
fi
drift=()
for file in "${files[@]}"; do
    "$format" "$file" | cmp -s - "$file" || drift+=("$file")
done
if [ ${#drift[@]} -gt 0 ]; then
    printf 'Not formatted with clang-format (run scripts/check-format.sh -i):\n' >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
