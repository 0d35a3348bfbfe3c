# Sourced by the test and fuzz scripts: each phase prints one summary line
# with its wall time and the CPU time its processes used, so that a run on a
# small machine shows where the time goes.
#
#   phase_begin
#   ... the phase's commands, run in the foreground ...
#   phase_end NAME
#
# The CPU time is that of the processes this shell has waited for (the
# kernel adds a process's usage to its parent's when the parent reaps it), so
# a phase must wait for everything it starts.

# The user and system CPU time, in clock ticks, of this shell and of every
# process it has waited for.
phase_cpu_ticks() {
  local stat
  read -r stat </proc/$$/stat
  # The fields after the command name (which may hold blanks) begin with the
  # state (3); utime, stime, cutime and cstime are fields 14 to 17.
  set -- ${stat##*) }
  echo "$((${12} + ${14})) $((${13} + ${15}))"
}

phase_begin() {
  phase_wall0=$EPOCHREALTIME
  phase_cpu0=$(phase_cpu_ticks)
}

phase_end() {
  local name=$1 wall1=$EPOCHREALTIME cpu1 hz
  cpu1=$(phase_cpu_ticks)
  hz=$(getconf CLK_TCK)
  awk -v name="$name" -v w0="$phase_wall0" -v w1="$wall1" -v c0="$phase_cpu0" -v c1="$cpu1" -v hz="$hz" '
    BEGIN {
      split(c0, a, " "); split(c1, b, " ")
      user = (b[1] - a[1]) / hz; sys = (b[2] - a[2]) / hz
      printf "time %-14s %7.0f s wall, %7.0f s CPU (%.0f user, %.0f system)\n", name ":", w1 - w0, user + sys, user, sys
    }'
}
