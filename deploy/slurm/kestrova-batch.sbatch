#!/bin/bash
# kestrova-batch as a Slurm job array: task I checks shard I of N of the site list and writes
# OUT/part-I (beside OUT/part-I.summary); once every task is whole, merge them.
#
#   sbatch --array=0-15 deploy/slurm/kestrova-batch.sbatch 16 sites.txt search.txt out
#   kestrova-batch merge --shards 16 --out out/rows.tsv out/part-*
#
# The count of shards is an argument: a task run again alone is told by Slurm that its array
# has one task. A task that failed: the merge refuses and prints the shards to run again, in
# Slurm's syntax, alone on standard output; submit those again (each goes on from its last
# whole site):
#
#   again=$(kestrova-batch merge --shards 16 --out out/rows.tsv out/part-* 2>/dev/null)
#   sbatch --array="$again" deploy/slurm/kestrova-batch.sbatch 16 sites.txt search.txt out
#
# Submitting the whole array again does the same: shards already whole end at once.
#
#SBATCH --job-name=kestrova
#SBATCH --cpus-per-task=2
# The engine keeps to half of the job's memory limit.
#SBATCH --mem=4G
#SBATCH --time=04:00:00
# A stop signal a minute before the time limit: the task ends in order (status 4), and the
# next submission goes on from there.
#SBATCH --signal=B:TERM@60
#SBATCH --output=%x-%A_%a.log
#SBATCH --requeue
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: sbatch --array=0-<N-1> $0 <N> <sites> <terms> <output folder>" >&2
    exit 2
fi
shards="$1" sites="$2" terms="$3" out="$4"
program="${KESTROVA_BATCH:-kestrova-batch}"
mkdir -p "$out"

# Each task on a virtual display of its own, whatever the submitting shell had.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

status=0
"$program" --resume --shards "$shards" --out "$out/part-$SLURM_ARRAY_TASK_ID" \
    "$sites" "$terms" || status=$?

# 3: the environment failed (no display could be had, the sandbox cannot start, the engine
# crashed). The task is queued again, once; it goes on from what it had done.
if [ "$status" -eq 3 ] && [ "${SLURM_RESTART_COUNT:-0}" -lt 1 ]; then
    scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
