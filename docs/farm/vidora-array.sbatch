#!/usr/bin/env bash
# One Slurm array task converts one file of a list with vidora-cli.
#
#   ls /shared/in/*.avi > files.txt
#   sbatch --array=0-$(($(wc -l < files.txt) - 1))%16 vidora-array.sbatch files.txt /shared/out mp4
#
# Task N converts line N+1 of the list into the output folder, named after
# the input (vidora-cli -o).  The list and the folders must be on storage
# every node sees.  Exit status: vidora-cli's (0 finished, 1 failed, 2 usage,
# 130 interrupted), so `sacct` shows which files failed and
# `sbatch --array=<failed indexes> ...` converts them again.
#SBATCH --job-name=vidora
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --time=02:00:00
#SBATCH --output=vidora-%A_%a.log
set -euo pipefail

list="$1"
out="$2"
format="${3:-mp4}"
index="${SLURM_ARRAY_TASK_ID:?run as a Slurm array task (sbatch --array=...)}"

input="$(sed -n "$((index + 1))p" "$list")"
if [ -z "$input" ]; then
  echo "vidora-array: no line $((index + 1)) in $list" >&2
  exit 2
fi
mkdir -p "$out"
exec vidora-cli -q -f "$format" -o "$out" "$input"
